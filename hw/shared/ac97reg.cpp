#include "hw/shared/ac97reg.h"

#include "framework/hex.h"
#include "platform/dos.h"
#include "platform/ports.h"

uint16_t ac97BMBase = 0;

void setBM32(uint8_t reg, int32_t value) {
    PortWrite32(static_cast<uint16_t>(ac97BMBase + reg), static_cast<uint32_t>(value));
}

int32_t getBM32(uint8_t reg) { return static_cast<int32_t>(PortRead32(static_cast<uint16_t>(ac97BMBase + reg))); }

void pciShowReg(int32_t value, const PString& label) {
    dwordout(value);
    OutWriteLn(" - " + label);
}

void pciShowBit(uint16_t value, uint16_t mask, const PString& label) {
    wordout(value);
    OutWriteLn(PString((value & mask) ? " Yes" : " No ") + " - " + label);
}
