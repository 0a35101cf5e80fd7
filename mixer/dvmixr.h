// dvmixr: the codec mixer. Volume, switch and others panels over the codec registers, the
// writable-bit probe with its register report, the codec ID in the information bar, record-gain
// stepping for the level control, and the codec rates from the current files. One engine for
// every codec; what belongs to a codec is its profile (mixer/profiles/, one per codec).
#pragma once
#include <cstdint>

#include "platform/shortstr.h"

// A volume register is two 7-bit fields, left in bits 8-14 and right in bits 0-6, with the mute
// bit 15 (and bit 7 as the right mute of kind 2). Range and step are found by the probe.
struct tMixrVolume {
    uint8_t reg;
    uint8_t col;   // panel column 0 or 1
    uint8_t row;   // panel row 0..7
    uint8_t kind;  // 0 one mute bit; 1 microphone (bit 6 boost); 2 two mute bits (15 left, 7 right)
    ShortString<22> name;
    int16_t btnLeftDec = 0, btnLeftInc = 0;    // -1 for a one-channel control
    int16_t btnRightDec = 0, btnRightInc = 0;  // the only buttons of a one-channel control
    uint8_t leftRange = 0, rightRange = 0;
    uint8_t leftStep = 0, rightStep = 0;
};

struct tMixrSwitch {
    uint8_t reg;
    uint16_t mask;  // the one bit shown and toggled
    ShortString<32> name;
    ShortString<16> offText, onText;  // of equal length: one is drawn over the other
    int16_t btn = 0;
};

struct tMixrSource {  // the index is the record-select code of register 1Ah
    ShortString<12> name;
    int16_t btnLeft = 0, btnRight = 0;
};

struct tMixrRate {
    ShortString<9> name;
    uint8_t reg;
    int16_t btnDec = 0, btnInc = 0;
};

constexpr int mixrVolumeCount = 16;
constexpr int mixrMaxSwitches = 18;
constexpr int mixrMaxRates = 4;
constexpr int mixrRecordGain = 12;  // index of Record Gain (1Ch) in every profile

// What a codec profile holds: the fixed columns of the four tables and the rate registers
// that mixrNewFile programs, in order, each from the current file's rate (wvRfreq) or the
// output format's (wvWfreq).
struct tMixrRateWrite {
    uint8_t reg;
    bool fromOutput;
};
struct tMixrProfile {
    const char* codec;
    tMixrVolume volumes[mixrVolumeCount];
    uint8_t switchCount;
    tMixrSwitch switches[mixrMaxSwitches];
    const tMixrSource* sources;  // 8 entries
    uint8_t rateCount;
    tMixrRate rates[mixrMaxRates];
    tMixrRateWrite newFile[4];
};

extern const tMixrSource mixrAC97Sources[8];  // the same in every profile
extern const tMixrProfile mixrProfileICE1232, mixrProfileAD1881, mixrProfileAD1985;

// The unit's tables, filled from the build's profile at start-up.
extern tMixrVolume mixrVolumes[mixrVolumeCount];
extern tMixrSwitch mixrSwitches[mixrMaxSwitches];
extern uint8_t mixrSwitchCount;
extern tMixrSource mixrSources[8];
extern tMixrRate mixrRates[mixrMaxRates];
extern uint8_t mixrRateCount;

extern uint8_t mixrMode;      // panel shown: 0 none, 1 volumes, 2 switches, 3 sources, rates and reset
extern uint8_t mixrMicBoost;  // 40h boost on, 0 off: bit 6 of the Mic control
extern const uint8_t mixrBits[9];  // [1..8] = 1, 2, 4 ... 128
extern int32_t mixrNextTick;  // BIOS tick count before which the mouse is ignored
// Rates the codec reports, read back by mixrNewFile and the rate buttons; 0 until the first
// of them runs, so a caller that divides by them checks for 0 first.
extern uint16_t mixrDACf;  // from 2Ch
extern uint16_t mixrADCf;  // from 32h

// Shows mixer panel mode: 0 none, 1 volumes, 2 switches, 3 record sources, rates and reset.
// The mode already shown draws nothing.
void mixrBlockSelect(uint8_t mode);

// Hover cursors of the mixer's areas.
void mixrCursorSwitch();  // switch rows and source boxes: a lever flipping every 16 ticks
void mixrCursorLeft();    // decrease buttons
void mixrCursorRight();   // increase buttons
void mixrCursorCross();   // RESET

// Loads a profile's tables with handles, ranges and steps at 0 and the unit's state as built.
void mixrUseProfile(const tMixrProfile& p);

// The unit's initialisation with the build's profile: idle hook, probe and register report,
// volume panel, codec ID in the information bar.
void mixrInit(const tMixrProfile& p);

// Steps both fields of volume control index by whole probed steps (dLeft, dRight: -1, 0, +1
// in use) and writes the register with its fields and bit 15 only; redraws the volume values
// while that panel is shown. A field stays within 0 .. range - step; a field of range 0 stays 0.
void mixrChangeVolume(uint8_t index, int8_t dLeft, int8_t dRight);
// Programs the profile's rate registers from wvRfreq and wvWfreq, reads back mixrADCf and
// mixrDACf, and redraws the others panel's values while it is shown.
void mixrNewFile();
// AC-link cold reset, codec reset, all sections powered up, variable rate on or off, then
// mixrNewFile.
void mixrResetCodec(bool vra);

// Value redraws of the volume and others panels (the callers hide the mouse cursor).
void showVolumes();
void showOthers();
// A check mark in the current colour: (x, y + 6)-(x + 2, y + 11)-(x + 5, y + 4).
void drawCheckMark(int16_t x, int16_t y);

// Probe of every volume control's writable bits, with the register report on standard output.
void mixrProbeCodec();
// Its parts, public for tests.
bool bitWorks(uint8_t reg, uint16_t mask);
void probeField(uint8_t reg, uint8_t shift, uint8_t& fieldRange, uint8_t& fieldStep);
void bitTest(uint8_t reg);
