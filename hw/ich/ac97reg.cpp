#include "hw/ich/ac97reg.h"

#include "framework/hex.h"
#include "framework/kesmora.h"
#include "framework/timer.h"
#include "hw/shared/ac97pci.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "platform/runtime.h"

uint16_t AR_Alloc = 0;
uint16_t& BM_Alloc = ac97BMBase;

// i865: the codec's ready bit is that of the third AC-link input (AC_SDIN2); i810: the
// primary codec's, with a 10 us pause before each poll.
const IchConfiguration ichI865{"i865", true, 0x10000000, 0};
const IchConfiguration ichI810{"i810", false, 0x00000100, 10};
#if defined(DUVO_DELIVERABLE) && DUVO_DELIVERABLE == 2
const IchConfiguration* ichConfiguration = &ichI810;
#else
const IchConfiguration* ichConfiguration = &ichI865;
#endif

namespace {

auto& u = ac97Pci;
constexpr int kPolls = 1001;

void report() {
    bool i865 = ichConfiguration->setUp;
    pciShowIdentity("(280) PCI device status");
    pciShowReg(pciCfgDword(0x10), "[ports] Mixer base address (256 bytes) || (1)");
    pciShowReg(pciCfgDword(0x14), "[ports] Bus Mastering base address (64 bytes) || (1)");
    if (i865) {
        pciShowReg(pciCfgDword(0x18), "[mem`s] Mixer base address (512 bytes)");
        pciShowReg(pciCfgDword(0x1C), "[mem`s] Bus Mastering base address (256 bytes)");
        pciShowReg(u.pciCfg[0x34], "(50) Capabilities pointer");
        pciShowReg(u.pciCfg[0x41], "Configuration (port I/O space instead mem I/O space)");
        pciShowReg(u.pciCfg[0x40], "(09) Programmable codec ID");
        pciShowReg(pciCfgWord(0x50), "(0001) PCI Power management capability ID");
        pciShowReg(pciCfgWord(0x52), "(C9C2) PC-power management capability");
        pciShowReg(pciCfgWord(0x54), "Power management control and status");
    }
    pciShowReg(pciCfgWord(0x2C), "Subsystem vendor ID");
    pciShowReg(pciCfgWord(0x2E), "Subsystem ID");
    pciShowReg(u.pciCfg[0x3C], "Interrupt line");
    pciShowReg(u.pciCfg[0x3D], "Interrupt pin");
}

// Port I/O instead of the memory-mapped spaces, I/O and bus master on, the fixed bases.
void bmSetupPorts() {
    pciWriteByte(0x41, 0x01);
    pciWriteByte(0x04, 0x05);
    pciWriteDword(0x10, 0x0000A000);
    pciWriteDword(0x14, 0x0000A200);
}

// One status line per poll: GLOB_STA as read, a blank and the operation; the bit tested comes
// from a second read. Polls are bounded by count, so the wait ends as well across midnight.
void arWaitCodecReady(const PString& message) {
    for (int poll = 1;; ++poll) {
        if (ichConfiguration->pollPauseUs) delay(ichConfiguration->pollPauseUs);
        dwordout(getBM32(GLOB_STA));
        OutWriteLn(" " + message);
        if (static_cast<uint32_t>(getBM32(GLOB_STA)) & ichConfiguration->readyBit) return;
        delay(1000);
        if (poll == kPolls) AddLog("Time Out во время " + message + " кодека.");
    }
}

void bmInitGlobal() {
    if ((u.pciCfg[0x54] & 0x03) == 0x03) {  // D3hot, as the copy shows it
        pciWriteWord(0x54, 0x0000);
        bmSetupPorts();
        bmReset();
        AddLog(": Change power state D3hot -> D0");
    }
    // 16-bit samples and two channels for PCM out; AC-link on; no resume interrupts.
    setBM32(GLOB_CNT, static_cast<int32_t>(static_cast<uint32_t>(getBM32(GLOB_CNT)) & 0xFF0FFF87));
    // The audio power-down semaphore cleared; the write-1-to-clear bits found set are cleared too.
    auto s = static_cast<uint32_t>(getBM32(GLOB_STA)) & ~0x00010000u;
    setBM32(GLOB_STA, static_cast<int32_t>(s));
    OutWriteLn(PString("Sample capabilities: ") + ((s >> 22 & 3) == 1 ? PString("16 and 20 bit") : PString("reserved")));
    OutWriteLn(PString("Multichanel capabilities: ") + PString((s >> 21 & 1) ? '1' : '0') + PString((s >> 20 & 1) ? '1' : '0'));
}

// At the end of the program, by any path (Esc, Ctrl + Right Shift, a fatal log entry, a run-time
// error inside a transfer), PCM in and PCM out are halted, so the capture engine does not go on
// writing into memory the program gives up.
ExitProcType bmOldExit = nullptr;

void bmExitProc() {
    ExitProc = bmOldExit;
    PortWrite8(static_cast<uint16_t>(BM_Alloc + PI_CR), 0x00);
    PortWrite8(static_cast<uint16_t>(BM_Alloc + PO_CR), 0x00);
}

}  // namespace

void ac97regInit() {
    pciDiscover();
    if (ichConfiguration->setUp) bmSetupPorts();
    pciCopyConfig();
    report();
    AR_Alloc = static_cast<uint16_t>(pciCfgDword(0x10) & 0xFFFE);
    BM_Alloc = static_cast<uint16_t>(pciCfgDword(0x14) & 0xFFFE);
    if (ichConfiguration->setUp) bmInitGlobal();
    bmOldExit = ExitProc;
    ExitProc = bmExitProc;
}

void setAR(uint8_t reg, uint16_t value) {
    arWaitCodecReady("записи в порт");
    PortWrite16(static_cast<uint16_t>(AR_Alloc + reg), value);
}

uint16_t getAR(uint8_t reg) {
    arWaitCodecReady("чтения порта");
    return PortRead16(static_cast<uint16_t>(AR_Alloc + reg));
}

void bmReset() {
    auto g = static_cast<uint32_t>(getBM32(GLOB_CNT));
    setBM32(GLOB_CNT, static_cast<int32_t>(g & ~0x02u));
    delay(1000);
    setBM32(GLOB_CNT, static_cast<int32_t>(g | 0x02u));
    arWaitCodecReady("сброса");
}
