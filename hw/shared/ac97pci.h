// The PCI side that both back-ends of ac97reg share: the discovery of the first audio-class
// function through the PCI BIOS with its three lines and two fatal messages, configuration
// accesses on the function found, and the copy of its configuration space.
#pragma once
#include <cstdint>

#include "platform/shortstr.h"

struct Ac97Pci {
    uint8_t pciStatus = 0;  // AH of the last call that stores it
    char pciSign[2] = {0, 0};
    uint16_t pciBusDevFn = 0;
    uint8_t pciDevice = 0, pciFunction = 0, pciBus = 0;
    uint8_t pciCfg[256] = {};  // copy of the configuration space
};
extern Ac97Pci ac97Pci;

// "PCI BIOS search...", the installation check, the class request line, the class search and
// the device line; a failure is a fatal log entry.
void pciDiscover();
// Configuration accesses on pciBusDevFn (B108h, B10Bh, B10Ch, B10Dh); no result is examined.
uint8_t pciReadByte(uint8_t reg, uint8_t* status = nullptr);
void pciWriteByte(uint8_t reg, uint8_t value);
void pciWriteWord(uint8_t reg, uint16_t value);
void pciWriteDword(uint8_t reg, uint32_t value);
// Bytes 0 to 255 into pciCfg; pciStatus takes AH of the last read.
void pciCopyConfig();
// Fields of the copy, little-endian.
uint16_t pciCfgWord(uint8_t reg);
int32_t pciCfgDword(uint8_t reg);
// The report's first nine lines, from the copy: identifiers, command, status (with the label
// the build gives it), revision, class bytes and header type.
void pciShowIdentity(const PString& statusLabel);
// A number in decimal without leading blanks or zeros.
PString pciDec(unsigned v);
