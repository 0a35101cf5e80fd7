// The record sources of register 1Ah, the same in every codec profile.
#include "mixer/dvmixr.h"

const tMixrSource mixrAC97Sources[8] = {
    {"MIC/other"}, {"CD"},         {"VIDEO/mute"}, {"AUX"},
    {"LINE_IN"},   {"Stereo Mix"}, {"Mono Mix"},   {"PHONE_IN"},
};
