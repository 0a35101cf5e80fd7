#include "framework/kesmora.h"

#include "framework/error.h"
#include "framework/kesminfo.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "platform/multiplex.h"
#include "platform/ports.h"
#include "platform/runtime.h"

FullingTimeType FullingTime = KesmoraBG;

namespace {
union {
    uint16_t word;
    uint8_t bytes[2];
} gKeyIn = {0};

ExitProcType gOldExitProc = nullptr;  // the exit procedure before ours
int gDriver = 0, gMode = 0;           // handed to the graphics library
bool gGraphOn = false;                // graphics mode is on: the error screen may draw
uint16_t gErrColor = 0;               // frame colour of the error screen

void leaveGraph() {
    gGraphOn = false;
    CloseGraph();
}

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
int16_t PhysicMaxX = 0;
int16_t PhysicMaxY = 0;
int16_t LibBarY = 0;
int16_t LibBarX = 0;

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
    // The log's own I/O always stops on failure, whatever the caller's check setting.
    IOChecksOn checksOn;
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
        leaveGraph();
        OutWrite("\r\n\r\nError # " + PString::fromBytes(std::to_string(r)) + " at time open log file...\r\n");
        Halt(255);
    }
    // One piece at a time: the clock is read in this order, and a text of 255 characters
    // stays whole behind its time stamp.
    Write(f, two(GetCMOS(7)) + ".");
    Write(f, two(GetCMOS(8)) + " ");
    Write(f, two(GetCMOS(4)) + ":");
    Write(f, two(GetCMOS(2)) + ":");
    Write(f, two(GetCMOS(0)) + " ");
    WriteLn(f, s);
    if (s[1] == '.') WriteLn(f);
    Close(f);
    if (s[1] == ':') return;
    leaveGraph();
    OutWrite("\r\n\r\nAddLog: ");
    OutWrite(s);
    OutWrite("\r\n");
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

namespace {

PString num(long v) { return PString::fromBytes(std::to_string(v)); }

PString hex4(uint16_t v) {
    static const char* d = "0123456789ABCDEF";
    PString s;
    for (int sh = 12; sh >= 0; sh -= 4) s += d[(v >> sh) & 15];
    return s;
}

void SetDacRGB(uint8_t r, uint8_t g, uint8_t b) {
    PortWrite8(0x3C9, r);
    PortWrite8(0x3C9, g);
    PortWrite8(0x3C9, b);
}

void DrawScreenFrame(uint8_t c) {
    SetColor(c);
    Rectangle(0, 0, GetMaxX(), GetMaxY());
    Line(0, LibBarY - 5, GetMaxX(), LibBarY - 5);
}

bool DetectWindows() {
    if (Multiplex(0x4680) == 0) return true;
    uint8_t al = Multiplex(0x1600) & 0xFF;
    return !(al == 0x00 || al == 0x01 || al == 0x80 || al == 0xFF);
}

bool haltKeysHeld() { return (BiosKbdFlags() & 0x05) == 0x05; }

void ErrorScreen(uint8_t code) {
    KesmoraSetPalette();
    for (int i = 0; i <= 5; ++i) {
        SetColor(static_cast<uint16_t>(GetMaxColor() - i));
        Circle(0, 0, static_cast<uint16_t>(2 * (i + 1)));
    }
    SetViewPort(0, 0, GetMaxX(), GetMaxY(), ClipOn);
    SetTextStyle(DefaultFont, HorizDir, 1);
    SetTextJustify(LeftText, TopText);
    SetColor(static_cast<uint16_t>(GetMaxColor() - 5));
    OutTextXY(15, 2, ErrMsg(code));
    gErrColor = 5;
    do {
        if (gErrColor > GetMaxColor()) gErrColor = 0;
        DrawScreenFrame(static_cast<uint8_t>(gErrColor));
        ++gErrColor;
    } while (!haltKeysHeld());
}

void KesmoraExit() {
    ExitProc = gOldExitProc;
    auto code = static_cast<uint8_t>(ExitCode);
    // Once graphics mode has been left there is nothing to draw on: the error text still
    // reaches the log and standard output below.
    if (code != 0 && gGraphOn) ErrorScreen(code);
    SetKeyBoardLight(0, 0, 0);
    uint8_t tick = BiosTicks() & 0xFF;
    while ((BiosTicks() & 0xFF) == tick) {
    }
    while (BiosKeyCheck(false)) BiosKeyRead(false);
    if (code == 0) AddLog(". Kesmora: Halt. Zero ExitCode.");
    AddLog(". Kesmora: " + ErrMsg(code) + " at $" + hex4(static_cast<uint16_t>(ErrorAddr >> 16)) + ":" +
           hex4(static_cast<uint16_t>(ErrorAddr & 0xFFFF)) + ".");
}

#if defined(__clang__)
#define KESMORA_COMPILER "clang " __clang_version__
#elif defined(__GNUC__)
#define KESMORA_COMPILER "GCC " __VERSION__
#else
#define KESMORA_COMPILER "a C++ compiler"
#endif

}  // namespace

void SetPalette(uint8_t index, uint8_t value) {
    DisableInterrupts();
    PortRead8(0x3DA);
    PortWrite8(0x3C0, index);
    PortWrite8(0x3C0, value);
    PortWrite8(0x3C0, 0x20);
    EnableInterrupts();
}

void KesmoraSetPalette() {
    struct Rgb {
        uint8_t r, g, b;
    };
    // The five signal colours, GetMaxColor - 4 .. GetMaxColor.
    static constexpr Rgb kSignal[5] = {{63, 63, 0}, {0, 63, 63}, {63, 20, 20}, {0, 63, 0}, {15, 15, 63}};
    const int max = GetMaxColor();
    PortWrite8(0x3C8, 0);
    int x = 100;
    for (int i = 0; i <= max; ++i) {
        if (i < 16) SetPalette(static_cast<uint8_t>(i), static_cast<uint8_t>(i));
        if (i > max - 5) {
            const Rgb& c = kSignal[i - (max - 4)];
            SetDacRGB(c.r, c.g, c.b);
            SetFillStyle(SolidFill, static_cast<uint16_t>(i));
            Bar(x, LibBarY, x + 10, LibBarY + 25);
            x += 10;
        } else {
            auto v = static_cast<uint8_t>(i * 63 / (max - 5));
            SetDacRGB(v, v, v);
            SetColor(static_cast<uint16_t>(i));
            Line(x, LibBarY, x, LibBarY + 25);
            if (max != 255 || i % 4 == 0) ++x;
        }
    }
}

void KesmoraInit() {
    gOldExitProc = ExitProc;
    ExitProc = KesmoraExit;
    WinMode = DetectWindows();

    gDriver = InstallUserDriver(GrDriver, nullptr);
    int err = gDriver < 0 ? gDriver : GraphResult();
    if (err != grOk) AddLog("Kesmora: InstallUserDriver: Graphics error: " + GraphErrorMsg(err) + ".");
    gMode = GrMode;
    InitGraph(gDriver, gMode, GrPath);
    err = GraphResult();
    if (err != grOk) AddLog("Kesmora: InitGraph: Graphics error: " + GraphErrorMsg(err) + ".");
    gGraphOn = true;

    PhysicMaxX = static_cast<int16_t>(GetMaxX());
    PhysicMaxY = static_cast<int16_t>(GetMaxY());
    LibBarY = static_cast<int16_t>(GetMaxY() - 40);
    LibBarX = GetMaxColor() == 255 ? 224 : 176;
    DrawScreenFrame(static_cast<uint8_t>(GetMaxColor() - 5));
    PString path = ParamStr(0);
    OutTextXY(10, LibBarY, num(GetMaxX() + 1) + " x " + num(GetMaxY() + 1));
    OutTextXY(10, LibBarY + 15, num(GetMaxColor() + 1) + " colors");
    OutTextXY(10, LibBarY + 30, path);
    if (TextWidth(path) + 20 > LibBarX) LibBarX = static_cast<int16_t>(TextWidth(path) + 20);
    Line(LibBarX, LibBarY, LibBarX, GetMaxY() - 5);
    KesmoraSetPalette();

    AddLog(": Kesmora: Program file " + path);
    AddLog(": Kesmora: Library initialized in real mode.");
    AddLog(": Kesmora: Compiled by " KESMORA_COMPILER ".");
}

void VirtualTopLf(int16_t) {}
void VirtualTopRg(int16_t) {}
void VirtualTopUp(int16_t) {}
void VirtualTopDn(int16_t) {}
