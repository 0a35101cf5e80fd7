#include "hw/shared/ac97pci.h"

#include <string>

#include "framework/hex.h"
#include "framework/kesmora.h"
#include "hw/shared/ac97reg.h"
#include "platform/dos.h"
#include "platform/pcibios.h"

Ac97Pci ac97Pci;

namespace {
constexpr uint32_t kAudioClass = 0x00040100;

void configWrite(uint8_t function, uint8_t reg, uint32_t value) {
    PciRegs r;
    r.eax = 0xB100u | function;
    r.ebx = ac97Pci.pciBusDevFn;
    r.di = reg;
    r.ecx = value;
    PciBiosInt(r);
}
}  // namespace

PString pciDec(unsigned v) { return PString::fromBytes(std::to_string(v)); }

void pciDiscover() {
    auto& u = ac97Pci;
    OutWriteLn("PCI BIOS search...");
    PciRegs r;
    r.eax = 0xB101;
    PciBiosInt(r);
    u.pciStatus = r.ah();
    u.pciSign[0] = static_cast<char>(r.edx & 0xFF);
    u.pciSign[1] = static_cast<char>(r.edx >> 8 & 0xFF);
    if (u.pciStatus != 0 || u.pciSign[0] != 'P' || u.pciSign[1] != 'C') AddLog("PCI BIOS не найден нифига");

    OutWrite("Request device class = $");
    dwordout(static_cast<int32_t>(kAudioClass));
    OutWriteLn("...");
    r = PciRegs();
    r.eax = 0xB103;
    r.ecx = kAudioClass;
    r.si = 0;
    PciBiosInt(r);
    u.pciStatus = r.ah();
    u.pciBusDevFn = r.bx();
    u.pciFunction = u.pciBusDevFn & 7;
    u.pciDevice = (u.pciBusDevFn & 0xFF) >> 3;
    u.pciBus = u.pciBusDevFn >> 8;
    if (u.pciStatus != 0) AddLog("Аудио устройство не найдено");
    OutWriteLn("Device number " + pciDec(u.pciDevice) + ", function " + pciDec(u.pciFunction) + ", bus " +
               pciDec(u.pciBus));
}

uint8_t pciReadByte(uint8_t reg, uint8_t* status) {
    PciRegs r;
    r.eax = 0xB108;
    r.ebx = ac97Pci.pciBusDevFn;
    r.di = reg;
    PciBiosInt(r);
    if (status) *status = r.ah();
    return static_cast<uint8_t>(r.ecx);
}

void pciWriteByte(uint8_t reg, uint8_t value) { configWrite(0x0B, reg, value); }
void pciWriteWord(uint8_t reg, uint16_t value) { configWrite(0x0C, reg, value); }
void pciWriteDword(uint8_t reg, uint32_t value) { configWrite(0x0D, reg, value); }

void pciCopyConfig() {
    for (int reg = 0; reg < 256; ++reg)
        ac97Pci.pciCfg[reg] = pciReadByte(static_cast<uint8_t>(reg), &ac97Pci.pciStatus);
}

uint16_t pciCfgWord(uint8_t reg) {
    return static_cast<uint16_t>(ac97Pci.pciCfg[reg] | ac97Pci.pciCfg[static_cast<uint8_t>(reg + 1)] << 8);
}

int32_t pciCfgDword(uint8_t reg) {
    return static_cast<int32_t>(pciCfgWord(reg) | static_cast<uint32_t>(pciCfgWord(static_cast<uint8_t>(reg + 2))) << 16);
}

void pciShowIdentity(const PString& statusLabel) {
    auto& c = ac97Pci.pciCfg;
    pciShowReg(pciCfgWord(0x00), "Vendor Identifier");
    pciShowReg(pciCfgWord(0x02), "Device Identifier");
    pciShowReg(pciCfgWord(0x04), "(and 5 = 5) PCI command");
    pciShowReg(pciCfgWord(0x06), statusLabel);
    pciShowReg(c[0x08], "Revision identification");
    pciShowReg(c[0x09], "(0) Programming interface register");
    pciShowReg(c[0x0A], "(1) Sub class code");
    pciShowReg(c[0x0B], "(4) Base class code");
    pciShowReg(c[0x0E], "(0) Header type");
}
