// Mixer profile of the ICEnsemble ICE1232 (the VT82C686A board's codec).
#include "mixer/dvmixr.h"

const tMixrProfile mixrProfileICE1232 = {
    "ICE1232",
    {
        {0x02, 0, 0, 0, "Master Volume"},
        {0x04, 0, 1, 0, "Alt LineOut Volume"},
        {0x06, 0, 2, 0, "Master Volume Mono"},
        {0x08, 0, 3, 0, "Master Tone (R & L)"},
        {0x0A, 0, 4, 0, "PC_BEEP Volume"},
        {0x0C, 0, 5, 0, "Phone Volume"},
        {0x0E, 0, 6, 1, "Mic Volume"},
        {0x10, 0, 7, 0, "Line In Volume"},
        {0x12, 1, 0, 0, "CD Volume"},
        {0x14, 1, 1, 0, "Video Volume"},
        {0x16, 1, 2, 0, "Aux Volume"},
        {0x18, 1, 3, 0, "PCM Out Volume"},
        {0x1C, 1, 4, 0, "Record Gain"},
        {0x1E, 1, 5, 0, "Record Gain Mic"},
        {0x22, 1, 6, 0, "3D Control"},
        {0x38, 1, 7, 2, "Surround Volume"},
    },
    4,
    {
        {0x20, 0x0080, "Loopback ADC/DAC", "Disable", "Enable "},
        {0x20, 0x0100, "MIC select              MS", "MIC1/Center", "MIC2/LFE   "},
        {0x20, 0x0200, "Mono output select      MIX", "Mixer", "MIC  "},
        {0x20, 0x2000, "3D PHAT", "Off", "On "},
    },
    mixrAC97Sources,
    2,
    {{"SR0 ADC", 0x32}, {"SR1 DAC", 0x2C}},
    {{0x2C, false}, {0x32, true}, {0x7A, false}, {0x78, true}},
};
