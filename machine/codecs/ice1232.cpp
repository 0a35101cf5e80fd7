// ICEnsemble ICE1232 (also sold as VIA VT1611A): AC'97 2.1, 18-bit converters, 5-bit master,
// headphone and mono attenuators, variable rate on the front DAC and the L/R ADC.
#include "machine/ac97_codec.h"

namespace machine {

namespace {
using namespace codecflag;
constexpr uint8_t kClamp = kClampLeft | kClampRight;
}  // namespace

const CodecModel& ice1232Model() {
    static const CodecModel m{
        "ICE1232",
        {
            {0x00, 0x6D50, 0x0000},          // 3D technique 27, 18-bit ADC and DAC, headphone out
            {0x02, 0x8000, 0xBF3F, kClamp},  // master
            {0x04, 0x8000, 0xBF3F, kClamp},  // headphone
            {0x06, 0x8000, 0x803F, kClampRight},  // master mono
            {0x0A, 0x0000, 0x801E},          // PC beep (no tone control: 08h is absent)
            {0x0C, 0x8008, 0x801F},          // phone
            {0x0E, 0x8008, 0x805F},          // mic, with the +20 dB boost
            {0x10, 0x8808, 0x9F1F},          // line in
            {0x12, 0x8808, 0x9F1F},          // CD
            {0x14, 0x8808, 0x9F1F},          // video
            {0x16, 0x8808, 0x9F1F},          // aux
            {0x18, 0x8808, 0x9F1F},          // PCM out
            {0x1A, 0x0000, 0x0707},          // record select
            {0x1C, 0x8000, 0x8F0F},          // record gain (no dedicated mic ADC: 1Eh absent)
            {0x20, 0x0000, 0x2380},          // general purpose: 3D, MIX, MS, LPBK
            {0x22, 0x0000, 0x000F},          // 3D control
            {0x26, 0x000F, 0xFF00, kPowerdown},
            {0x28, 0x0201, 0x0000},          // extended ID: AMAP, VRA
            {0x2A, 0x0000, 0x0001, kExtCtl}, // VRA, off at power-up
            // AC'97 2.3 (register 32h) puts the ADC rate under VRA; 86Box gates it by VRM instead.
            {0x2C, 0xBB80, 0xFFFF, kRate},
            {0x32, 0xBB80, 0xFFFF, kRate},
            {0x5A, 0x0021, 0x00FD},          // vendor register
            {0x7C, 0x4943, 0x0000},          // "IC"
            {0x7E, 0x4511, 0x0000},          // "E", device 11h
        },
        // No published range; the VT1612A derived from it has 1 Hz steps, AD parts 7-48 kHz.
        7000,
        48000,
    };
    return m;
}

}  // namespace machine
