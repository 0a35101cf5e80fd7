#include "framework/kesmora.h"

#include "framework/kesminfo.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "platform/ports.h"
#include "platform/runtime.h"

FullingTimeType FullingTime = KesmoraBG;

namespace {
union {
    uint16_t word;
    uint8_t bytes[2];
} gKeyIn = {0};

// Two columns, a leading blank for one digit.
PString two(uint8_t v) {
    PString s;
    if (v < 10) s += ' ';
    return s + PString::fromBytes(std::to_string(v));
}
}  // namespace

uint16_t& KeyInResult = gKeyIn.word;
uint8_t (&KeyInRes)[2] = gKeyIn.bytes;

bool WinMode = false;

uint8_t GetCMOS(uint8_t index) {
    if (index == 4 || index == 2 || index == 0) {
        uint32_t t = BiosTicks();
        uint32_t r = t % 65543;
        if (index == 4) return static_cast<uint8_t>(t / 65543);
        if (index == 2) return static_cast<uint8_t>(r / 1092);
        return static_cast<uint8_t>(r % 1092 / 18);
    }
    DisableInterrupts();
    PortWrite8(0x70, index);
    uint8_t v = PortRead8(0x71);
    EnableInterrupts();
    if (v > 0x60) v = 0x60;
    return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F));
}

void AddLog(const PString& s) {
    IOResult();
    Text f;
    Assign(f, LogName);
    int r;
    {
        IOChecksOff off;
        Append(f);
        r = IOResult();
    }
    if (r == 2) {
        Rewrite(f);
    } else if (r != 0) {
        CloseGraph();
        OutWrite("\r\n\r\nError # " + PString::fromBytes(std::to_string(r)) + " at time open log file...\r\n");
        Halt(255);
    }
    Write(f, two(GetCMOS(7)) + "." + two(GetCMOS(8)) + " " + two(GetCMOS(4)) + ":" + two(GetCMOS(2)) + ":" +
                 two(GetCMOS(0)) + " " + s);
    WriteLn(f);
    if (s[1] == '.') WriteLn(f);
    Close(f);
    if (s[1] == ':') return;
    CloseGraph();
    OutWrite("\r\n\r\nAddLog: " + s + "\r\n");
    if (ExitCode == 0) Halt(0);
}

void KeyIn() {
    if (!BiosKeyCheck(true)) return;
    KeyInResult = BiosKeyRead(true);
}

void KesmoraBG() {
    KeyIn();
    DosIdle();
    if ((BiosKbdFlags() & 0x05) == 0x05) AddLog("Kesmora: User-halt signal detected...");
}

namespace {
// Keyboard controller handshake: input buffer empty before a byte, acknowledge after it.
// Both waits are bounded so a missing controller cannot hang the exit.
void kbcSend(uint8_t v) {
    for (int i = 0; i < 1000 && (PortRead8(0x64) & 0x02); ++i) {
    }
    PortWrite8(0x60, v);
    for (int i = 0; i < 1000; ++i)
        if (PortRead8(0x64) & 0x01) {
            PortRead8(0x60);
            break;
        }
}
}  // namespace

void SetKeyBoardLight(uint8_t andMask, uint8_t orMask, uint8_t xorMask) {
    if (WinMode) return;
    kbcSend(0xED);
    uint8_t low = static_cast<uint8_t>(((BiosKbdFlags() & 0xFF & andMask) | orMask) ^ xorMask);
    BiosSetKbdFlagsLow(low);
    kbcSend(static_cast<uint8_t>(low >> 4));
}
