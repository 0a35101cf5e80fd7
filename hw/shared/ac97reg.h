// ac97reg: the interface both back-ends give the rest of the program. Codec register names,
// the controller's register offsets, codec access (each back-end's own), 32-bit access to the
// DMA registers and the lines of the configuration report (shared).
#pragma once
#include <cstdint>

#include "platform/shortstr.h"

// Codec registers (AC'97 register map).
constexpr uint8_t arReset = 0x00, arMasVl = 0x02, arHphVl = 0x04, arMmnVl = 0x06, arMtone = 0x08,
                  arBepVl = 0x0A, arPhnVl = 0x0C, arMicVl = 0x0E, arLinVl = 0x10, arCDpVl = 0x12,
                  arVidVl = 0x14, arAuxVl = 0x16, arWouVl = 0x18, arRecSl = 0x1A, arRecGn = 0x1C,
                  arRcmGn = 0x1E, arGener = 0x20, ar3DCtl = 0x22, arRes24 = 0x24, arPower = 0x26,
                  arExten = 0x28, arExtCt = 0x2A, arFrDAC = 0x2C, arSrDAC = 0x2E, arLFDAC = 0x30,
                  arLRADC = 0x32, arMCADC = 0x34, arSurVl = 0x38, arMsCtl = 0x76, arRaADC = 0x78,
                  arRaDAC = 0x7A, arVDid1 = 0x7C, arVDid2 = 0x7E;

// VT82C686A register block: read (playback), write (recording) and FM scatter-gather channels,
// and the AC'97 controller registers.
constexpr uint8_t sgdR_Stat = 0x00, sgdR_Ctrl = 0x01, sgdR_Type = 0x02, sgdR_Tabl = 0x04, sgdR_Curr = 0x0C,
                  sgdW_Stat = 0x10, sgdW_Ctrl = 0x11, sgdW_Type = 0x12, sgdW_Tabl = 0x14, sgdW_Curr = 0x1C,
                  sgdF_Stat = 0x20, sgdF_Ctrl = 0x21, sgdF_Type = 0x22, sgdF_Tabl = 0x24, sgdF_Curr = 0x2C,
                  sgd_ac97_com_sta = 0x80, sgd_sta_shadow = 0x84, sgd_GPI_int_sta = 0x88, sgd_GPI_int_en = 0x8C;

// The unit initialisation: discovery, the configuration report and the register bases; each
// back-end has its own.
void ac97regInit();

// Codec access; each back-end has its own.
void setAR(uint8_t reg, uint16_t value);
uint16_t getAR(uint8_t reg);
void bmReset();

// The I/O base of the DMA registers (SGD_Alloc of the VIA build, BM_Alloc of the ICH build).
extern uint16_t ac97BMBase;
// One 32-bit port access at the base + reg; nothing is waited for or checked.
void setBM32(uint8_t reg, int32_t value);
int32_t getBM32(uint8_t reg);

// Report lines: value in 8 hexadecimal digits, " - ", label; the whole register in 4 digits,
// then "Yes" or "No " for the masked bits, " - ", label.
void pciShowReg(int32_t value, const PString& label);
void pciShowBit(uint16_t value, uint16_t mask, const PString& label);
