// Analog Devices AD1881 (SoundMAX): AC'97 2.1, 6-bit master, no headphone output, no tone
// control, variable rate through two sample-rate generators of its own (78h SR0, 7Ah SR1) that
// the standard rate registers alias while VRA is on. The AD1881 data sheet text was not at
// hand: the vendor registers follow its sisters' sheets (AD1819A/B, AD1886A), the masks
// 86Box's AD1881 table.
#include "machine/ac97_codec.h"

namespace machine {

namespace {
using namespace codecflag;
}  // namespace

const CodecModel& ad1881Model() {
    static const CodecModel m{
        .name = "AD1881",
        .rows =
            {
                {0x00, 0x0400, 0x0000},           // 3D technique 1 (Analog Devices) [86Box]
                {0x02, 0x8000, 0xBF3F},           // master: full 6-bit fields [86Box]
                {0x06, 0x8000, 0x803F, kClampRight},  // master mono: 5 bits [86Box]
                {0x0A, 0x0000, 0x801E},           // PC beep [86Box]
                {0x0C, 0x8008, 0x801F},           // phone
                {0x0E, 0x8008, 0x805F},           // mic, +20 dB boost
                {0x10, 0x8808, 0x9F1F},           // line in
                {0x12, 0x8808, 0x9F1F},           // CD
                {0x14, 0x8808, 0x9F1F},           // video
                {0x16, 0x8808, 0x9F1F},           // aux
                {0x18, 0x8808, 0x9F1F},           // PCM out
                {0x1A, 0x0000, 0x0707},           // record select
                {0x1C, 0x8000, 0x8F0F},           // record gain (no dedicated mic ADC: 1Eh absent)
                {0x20, 0x0000, 0xA380},           // general purpose: POP, 3D, MIX, MS, LPBK [86Box]
                {0x22, 0x0000, 0x000F},           // 3D depth [86Box]
                {0x26, 0x000F, 0xBF00, kPowerdown},  // no headphone amplifier to power down: PR6 fixed [86Box]
                {0x28, 0x0001, 0x0000},           // extended ID: VRA only [86Box]
                {0x2A, 0x0000, 0x0001, kExtCtl},  // VRA, off at power-up
                // 2Ch is an alias of 7Ah and 32h of 78h while VRA is on [AD1886A p.19]
                {0x2C, 0xBB80, 0xFFFF, kRate, 0x7A},
                {0x32, 0xBB80, 0xFFFF, kRate, 0x78},
                // Serial configuration: SLOT16, the three register masks, DRQEN; the DAC
                // request bits are left at 0 [AD1819B p.17]
                {0x74, 0x7000, 0xF800},
                // Miscellaneous control: DACZ, CD to line out, DAC direct, digital mono, the
                // generator choice of each converter (the DACs on SR1 at reset), modem filter
                // and the SR1 multipliers [AD1819B p.17; reset and mask from 86Box]
                {0x76, 0x0404, 0xDDE5},
                {0x78, 0xBB80, 0xFFFF, kRateGenerator},  // SR0 [AD1819B p.18]
                {0x7A, 0xBB80, 0xFFFF, kRateGenerator},  // SR1
                {0x7C, 0x4144, 0x0000},  // "AD"
                {0x7E, 0x5340, 0x0000},  // "S", 40h: AD1881 (48h would be the AD1881A) [Linux ac97 ID table]
            },
        .minRate = 7000,  // 7 kHz to 48 kHz in 1 Hz steps, saturating outside [AD1886A p.19]
        .maxRate = 48000,
        .generators = {.sr0 = 0x78,
                       .sr1 = 0x7A,
                       .select = 0x76,
                       .dacLeft = 0x0400,
                       .dacRight = 0x0004,
                       .adcLeft = 0x0100,
                       .adcRight = 0x0001,
                       .times8by7 = 0x0020,
                       .times10by7 = 0x0040},
    };
    return m;
}

}  // namespace machine
