#include "hw/via686a/ac97reg.h"

#include "framework/hex.h"
#include "framework/kesmora.h"
#include "framework/timer.h"
#include "hw/shared/ac97pci.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "platform/runtime.h"

uint16_t& SGD_Alloc = ac97BMBase;

namespace {

constexpr int32_t kTicksPerDay = 1573040;  // 0040:006Ch runs 0..1573039, then restarts at 0

auto& u = ac97Pci;
int32_t arStartTick = 0;

void showBits(uint8_t reg, std::initializer_list<std::pair<uint8_t, const char*>> bits) {
    for (auto& [mask, label] : bits) pciShowBit(u.pciCfg[reg], mask, PString::fromUtf8(label));
}

void report() {
    pciShowIdentity("(210) PCI device status");
    pciShowReg(pciCfgDword(0x10), "Base Address 0 - SGD Control / Status (256 bytes) || (1)");
    pciShowReg(pciCfgDword(0x14), "Base Address 1 - FM NMI Status (4 bytes) || (1)");
    pciShowReg(pciCfgDword(0x18), "Base Address 2 - MIDI Port (4 bytes) || (1)");
    pciShowReg(u.pciCfg[0x34], "(C0) Capture Pointer");
    pciShowReg(pciCfgWord(0x2C), "Subsystem vendor ID");
    pciShowReg(pciCfgWord(0x2E), "Subsystem ID");
    pciShowReg(u.pciCfg[0x3C], "Interrupt line");
    pciShowReg(u.pciCfg[0x3D], "Interrupt pin");
    showBits(0x40, {{0x04, "Secondary Codec Ready"},
                    {0x02, "AC97 Codec in low-power mode"},
                    {0x01, "(?first?) Codec Ready"}});
    showBits(0x41, {{0x80, "AC-Link Interface Enable"},
                    {0x40, "De-assert AC-Link Reset"},
                    {0x20, "Force SYNC High"},
                    {0x10, "Force SDO High"},
                    {0x08, "Variable-Sample-Rate On-Demand Mode"},
                    {0x04, "AC Link SGD Read Channel PCM Data Output"},
                    {0x02, "AC Link FM Channel PCM Data Out (SELFM)"},
                    {0x01, "AC Link SB PCM Data Output (SELSB)"}});
    showBits(0x42, {{0x80, "MIDI Port Address Selected by IOBase2 (not MIDIBASE)"},
                    {0x40, "Mask MIDI IRQ"},
                    {0x20, "Function 5 Config Reg Rx2C Writable"},
                    {0x10, "Gate SoundBlaster PCM When FIFO Empty"},
                    {0x08, "Game Port Enable (ENGAME) (200-207h)"},
                    {0x04, "FM Enable (ENFM) (388-38B)"},
                    {0x02, "MIDI Enable (ENMIDI)"},
                    {0x01, "SoundBlaster Enable (ENSB)"}});
    uint8_t pnp = u.pciCfg[0x43];
    static const char* const irq[4] = {"IRQ5", "IRQ7", "IRQ9", "IRQ10"};
    OutWriteLn(PString("SoundBlaster IRQ Select: ") + PString::fromBytes(irq[pnp >> 6]));
    OutWriteLn("SoundBlaster DRQ Select: DMA Channel " + pciDec(pnp >> 4 & 3));
    OutWriteLn("MIDI Decode Select (MIDIBASE): 3" + pciDec(pnp >> 2 & 3) + "0h..");
    OutWriteLn("SoundBlaster Decode Select (SBBASE): 2" + pciDec(2 * (pnp & 3) + 2) + "0h..");
    showBits(0x44, {{0x80, "AC-Link Interface for Slot-5"},
                    {0x40, "Secondary Codec Support"},
                    {0x20, "Function 6 Config Reg Rx9-B Writable"},
                    {0x10, "Function 6 Config Reg 2Ch Writable"}});
    showBits(0x48, {{0x04, "Route FM Trap interrupt to SMI (not NMI)"},
                    {0x02, "FM SGD Data for SoundBlaster Mixing"},
                    {0x01, "FM Trap Interrupt"}});
    pciShowReg(pciCfgWord(0x4A), "Game Port Base Address");
}

// Fatal once the tick count has passed the start of the access by more than 18. The count
// restarts at midnight, so the elapsed ticks are taken modulo one day.
void arTimeOut(const PString& message) {
    int32_t elapsed = static_cast<int32_t>(BiosTicks()) - arStartTick;
    if (elapsed < 0) elapsed += kTicksPerDay;
    if (elapsed > 18) AddLog(message);
}

void waitNotBusy() {
    while (PortRead8(static_cast<uint16_t>(SGD_Alloc + 0x83)) & 0x01) arTimeOut("Нет готовности AC link");
}

// The controller interrupt, hooked from the end of ac97regInit until the program ends.
uint8_t sgdVector = 0;       // line + 68h: 70h-77h
IntVec sgdOldVector;         // what the vector held before
uint8_t sgdOldMask = 0;      // the slave PIC's mask as read at the hook
ExitProcType sgdOldExit = nullptr;
constexpr uint16_t IrqBit[8] = {1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80};

uint16_t sgdPort(uint8_t r) { return static_cast<uint16_t>(SGD_Alloc + r); }

// A channel that shows FLAG or STOP is terminated, its two bits cleared, and started again at
// the first entry of its table.
void sgdRestart(uint8_t stat, uint8_t ctrl) {
    if (PortRead8(sgdPort(stat)) & 0x05) {
        PortWrite8(sgdPort(ctrl), 0x40);
        PortWrite8(sgdPort(stat), 0x05);
        PortWrite8(sgdPort(ctrl), 0x80);
    }
}

void sgdInterrupt() {
    sgdRestart(sgdR_Stat, sgdR_Ctrl);
    sgdRestart(sgdW_Stat, sgdW_Ctrl);
    PortWrite8(0xA0, 0x20);  // non-specific EOI: slave, then master
    PortWrite8(0x20, 0x20);
}

// At the end of the program, by any path: first both channels are terminated (a halt in the
// middle of a transfer must not leave capture writing into memory the program gives up) and
// their FLAG and STOP cleared, so nothing restarts them and their interrupt falls; then the
// chain, the slave mask and the vector as they were.
void sgdExitProc() {
    DisableInterrupts();
    PortWrite8(sgdPort(sgdR_Ctrl), 0x40);
    PortWrite8(sgdPort(sgdW_Ctrl), 0x40);
    PortWrite8(sgdPort(sgdR_Stat), 0x05);
    PortWrite8(sgdPort(sgdW_Stat), 0x05);
    EnableInterrupts();
    ExitProc = sgdOldExit;
    PortWrite8(0xA1, sgdOldMask);
    SetIntVec(sgdVector, sgdOldVector);
}

void sgdHook() {
    uint8_t line = u.pciCfg[0x3C];
    if (line < 8 || line > 15) AddLog("Косой номер прерывания.");
    sgdVector = static_cast<uint8_t>(line + 0x68);
    GetIntVec(sgdVector, sgdOldVector);
    sgdOldMask = PortRead8(0xA1);
    sgdOldExit = ExitProc;
    ExitProc = sgdExitProc;
    SetIntVec(sgdVector, IntVec(sgdInterrupt));
    PortWrite8(0xA1, static_cast<uint8_t>(sgdOldMask & ~IrqBit[sgdVector - 0x70]));
}

}  // namespace

void ac97regInit() {
    pciDiscover();

    // Link on, reset de-asserted, SGD read channel to the link; no SYNC or SDO forcing.
    uint8_t link = pciReadByte(0x41);
    pciWriteByte(0x41, static_cast<uint8_t>((link | 0xC4) & 0xCF));

    pciCopyConfig();
    report();
    // An x86 I/O address has 16 bits; the 686A hardwires the BAR's upper half to 0.
    SGD_Alloc = static_cast<uint16_t>(pciCfgDword(0x10) & 0xFFFE);
    sgdHook();
}

void setAR(uint8_t reg, uint16_t value) {
    arStartTick = static_cast<int32_t>(BiosTicks());
    PortWrite8(static_cast<uint16_t>(SGD_Alloc + 0x83), 0x00);
    waitNotBusy();
    PortWrite16(static_cast<uint16_t>(SGD_Alloc + 0x80), value);
    PortWrite8(static_cast<uint16_t>(SGD_Alloc + 0x82), reg & 0x7F);
}

uint16_t getAR(uint8_t reg) {
    arStartTick = static_cast<int32_t>(BiosTicks());
    PortWrite8(static_cast<uint16_t>(SGD_Alloc + 0x83), 0x00);
    waitNotBusy();
    PortWrite8(static_cast<uint16_t>(SGD_Alloc + 0x82), (reg & 0x7F) | 0x80);
    delay(1000);
    while (!(PortRead8(static_cast<uint16_t>(SGD_Alloc + 0x83)) & 0x02)) arTimeOut("Нет готовности primary codec");
    return PortRead16(static_cast<uint16_t>(SGD_Alloc + 0x80));
}

void bmReset() {
    uint8_t v = pciReadByte(0x41);
    pciWriteByte(0x41, v & 0xBF);
    delay(1000);
    pciWriteByte(0x41, v);
    delay(200000);
}
