// ac97reg of the ICH build: discovery of the AC'97 function of the Intel I/O controller hub
// through the PCI BIOS, in the i865 configuration also the I/O set-up, power state and global
// set-up; the configuration report; codec access through the native audio mixer space with the
// codec-ready wait; the AC'97 cold reset through GLOB_CNT.
#pragma once
#include <cstdint>

#include "hw/shared/ac97reg.h"

// I/O base of the native audio mixer space: codec register i is the word port AR_Alloc + i.
extern uint16_t AR_Alloc;
// I/O base of the native audio bus-master space, the base of setBM32 and getBM32.
extern uint16_t& BM_Alloc;

// Bus-master registers (offsets from BM_Alloc, Intel's names): PCM in, PCM out, global.
constexpr uint8_t PI_BDBAR = 0x00, PI_CIV = 0x04, PI_LVI = 0x05, PI_PICB = 0x08, PI_CR = 0x0B;
constexpr uint8_t PO_BDBAR = 0x10, PO_CIV = 0x14, PO_LVI = 0x15, PO_SR = 0x16, PO_PICB = 0x18, PO_CR = 0x1B;
constexpr uint8_t GLOB_CNT = 0x2C, GLOB_STA = 0x30;

// The build's two configurations.
struct IchConfiguration {
    const char* name;
    // i865: the I/O set-up before the copy, the eight extra report lines, the power state,
    // global set-up and capability lines after the report.
    bool setUp;
    uint32_t readyBit;     // the GLOB_STA bit the codec-ready wait tests
    int32_t pollPauseUs;   // pause before each poll of the wait
};
extern const IchConfiguration ichI865, ichI810;
// The configuration this build was made for; chosen when the program is built.
extern const IchConfiguration* ichConfiguration;
