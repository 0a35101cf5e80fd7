// Analog Devices AD1985 (SoundMAX): AC'97 2.3, six 20-bit DACs (front, surround, center/LFE),
// S/PDIF out, headphone amplifier, variable rate 7-48 kHz with double rate, no tone control and
// no video input. Only its feature pages are public: what they do not say is built from the
// AC'97 2.3 register map and its sister codecs' sheets (AD1888, AD1981B) and the Linux driver's
// use of the vendor bits; such values are marked "chosen".
#include "machine/ac97_codec.h"

namespace machine {

namespace {
using namespace codecflag;
constexpr uint16_t kClamp = kClampLeft | kClampRight;
}  // namespace

const CodecModel& ad1985Model() {
    static const CodecModel m{
        .name = "AD1985",
        .rows =
            {
                {0x00, 0x0090, 0x0000},  // chosen: 20-bit DACs (ID7) and headphone out (ID4), 16-bit ADCs
                // 5-bit attenuators in 6-bit fields read back 01 1111 for 1x xxxx; bit 7 mutes the
                // right channel only with MSPLT [AD1888 p.11]
                {0x02, 0x8000, 0xBFBF, kClamp | kSplitMute},  // master
                {0x04, 0x8000, 0xBFBF, kClamp | kSplitMute},  // headphone
                {0x06, 0x8000, 0x803F, kClampRight},          // master mono [AD1888 p.11]
                {0x0A, 0x0000, 0x801E},                       // PC beep, 3 dB steps (chosen: no beep generator)
                {0x0C, 0x8008, 0x801F},                       // phone
                {0x0E, 0x8008, 0x805F},                       // mic: boost bit 6, its gain picked in 76h
                // input gains: bit 7 mutes the right channel only with MSPLT [AD1981B p.17]
                {0x10, 0x8808, 0x9F9F, kSplitMute},  // line in
                {0x12, 0x8808, 0x9F9F, kSplitMute},  // CD
                {0x16, 0x8808, 0x9F9F, kSplitMute},  // aux
                {0x18, 0x8808, 0x9F9F, kSplitMute},  // PCM out
                {0x1A, 0x0000, 0x0707},              // record select
                {0x1C, 0x8000, 0x8F8F, kSplitMute},  // record gain (chosen: split like the inputs)
                {0x20, 0x0000, 0x0380},              // general purpose: MIX, MS, LPBK (chosen: no 3D, no POP)
                {0x24, 0x0000, 0x000F},              // page select of 60h-6Eh [AC'97 2.3 p.55]
                {0x26, 0x000F, 0xFF00, kPowerdown},
                // VRA, DRA, S/PDIF, center, surround and LFE DACs, AMAP; revision bits 00 as
                // revision-3 parts read [Linux ac97_patch]; DSA writable
                {0x28, 0x03C7, 0x0030},
                // VRA, DRA, S/PDIF, SPSA, and the power-down bits of the three extra DAC pairs,
                // whose ready bits 8-6 follow them [AC'97 2.3 p.57]
                {0x2A, 0x01C0, 0x3837, kExtCtl},
                {0x2C, 0xBB80, 0xFFFF, kRate},               // front DAC
                {0x2E, 0xBB80, 0xFFFF, kRate},               // surround DAC
                {0x30, 0xBB80, 0xFFFF, kRate | kLockedRate},  // center/LFE DAC: locked to 2Ch until SRU [AD1888 p.20]
                {0x32, 0xBB80, 0xFFFF, kRate},               // L/R ADC
                {0x36, 0x8080, 0xBFBF, kClamp},              // center/LFE: two fields, two mutes [AC'97 2.3 p.57]
                {0x38, 0x8080, 0xBFBF, kClamp},              // surround
                {0x3A, 0x2000, 0xCFFF},                      // S/PDIF control: 48 kHz only (chosen: SPSR fixed)
                // page 01h [AC'97 2.3 p.63]; chosen: class, IDs and sense read 0, the slot maps
                // their defaults read-only
                {0x60, 0x0000, 0x0000, 0, 0, 1},  // codec class/revision
                {0x62, 0x0000, 0x0000, 0, 0, 1},  // PCI subsystem vendor ID
                {0x64, 0x0000, 0x0000, 0, 0, 1},  // PCI subsystem ID
                {0x66, 0x0000, 0x003F, 0, 0, 1},  // function select
                {0x68, 0x0000, 0xFFF1, 0, 0, 1},  // function information
                {0x6A, 0x0000, 0x0000, 0, 0, 1},  // sense details
                {0x6C, 0x3760, 0x0000, 0, 0, 1},  // DAC slot mapping
                {0x6E, 0x3600, 0x0000, 0, 0, 1},  // ADC slot mapping
                // serial configuration: SLOT16 and the register masks (chosen as on the AD1819B),
                // OMS, the two loop-back paths, CSWP and the S/PDIF source [Linux ac97_patch]
                {0x74, 0x7000, 0xF26C},
                // miscellaneous: mic boost gain, VREF, SRU, LOSEL, 2CMIC, SPRD, down-mix, HPSEL,
                // CLDIS, LODIS, MSPLT, AC97NC, DACZ; all clear at reset [Linux ac97_patch]
                {0x76, 0x0000, 0xFFFF},
                {0x7C, 0x4144, 0x0000},  // "AD"
                {0x7E, 0x5375, 0x0000},  // "S", 75h: AD1985 [Linux ac97 ID table]
            },
        .minRate = 7000,
        .maxRate = 48000,
        .muteSplit = {0x76, 0x2000},   // MSPLT
        .rateUnlock = {0x76, 0x0010},  // SRU
        .pages = true,
        .analog = {.micBoostDb = 20.0,
                   // 76h bits 1-0: 00 +20 dB, 01 +10 dB, 10 +30 dB [Linux ac97_patch]; 11 chosen as +30
                   .boostSelect = {0x76, 0x0003},
                   .boostDb = {20.0, 10.0, 30.0, 30.0},
                   // 76h LODIS: line out high-Z; LOSEL: line out from the surround DACs [Linux ac97_patch]
                   .lineOutOff = {0x76, 0x1000},
                   .lineOutSurround = {0x76, 0x0020}},
    };
    return m;
}

}  // namespace machine
