#include "mixer/dvmixr.h"

#include "mixer/common/dvmixr_private.h"

#include <algorithm>
#include <string>

#include "framework/areas.h"
#include "framework/kesmora.h"
#include "framework/nibbo.h"
#include "framework/qor.h"
#include "framework/timer.h"
#include "hw/shared/ac97reg.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "wave/dvwvfm.h"

tMixrVolume mixrVolumes[mixrVolumeCount];
tMixrSwitch mixrSwitches[mixrMaxSwitches];
uint8_t mixrSwitchCount = 0;
tMixrSource mixrSources[8];
tMixrRate mixrRates[mixrMaxRates];
uint8_t mixrRateCount = 0;

uint8_t mixrMode = 1;
uint8_t mixrMicBoost = 0x40;
const uint8_t mixrBits[9] = {0, 1, 2, 4, 8, 16, 32, 64, 128};
int32_t mixrNextTick = 0;
uint16_t mixrDACf = 0;
uint16_t mixrADCf = 0;

tMixrUnit mixr;

namespace {

// v right-aligned in width w, wider when it needs more.
PString num(unsigned v, int w) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < w) s.insert(0, static_cast<size_t>(w) - s.size(), ' ');
    return PString::fromBytes(s);
}

// Moves one field by d steps, never past 0 or range - step.
uint8_t stepField(uint8_t value, uint8_t range, uint8_t step, int8_t d) {
    if (range == 0) return 0;
    int v = value, n = step * (d < 0 ? -d : d);
    int top = range - (step ? step : 1);
    if (d >= 0 && v < range - 1) v = std::min(v + n, top);
    else if (d < 0 && v > 0) v = std::max(v - n, 0);
    return static_cast<uint8_t>(v);
}


}  // namespace

void mixrUseProfile(const tMixrProfile& p) {
    mixr = tMixrUnit{};
    mixr.profile = &p;
    for (int i = 0; i < mixrVolumeCount; ++i) mixrVolumes[i] = p.volumes[i];
    mixrSwitchCount = p.switchCount;
    for (int i = 0; i < mixrMaxSwitches; ++i) mixrSwitches[i] = p.switches[i];
    for (int i = 0; i < 8; ++i) mixrSources[i] = p.sources[i];
    mixrRateCount = p.rateCount;
    for (int i = 0; i < mixrMaxRates; ++i) mixrRates[i] = p.rates[i];
    mixrMode = 1;
    mixrMicBoost = 0x40;
    mixrNextTick = 0;
    mixrDACf = 0;
    mixrADCf = 0;
}

void mixrChangeVolume(uint8_t index, int8_t dLeft, int8_t dRight) {
    tMixrVolume& c = mixrVolumes[index];
    uint16_t v = getAR(c.reg);
    uint8_t L = static_cast<uint8_t>((v >> 8) & (c.leftRange ? c.leftRange - 1 : 0));
    uint8_t R = static_cast<uint8_t>(v & (c.rightRange ? c.rightRange - 1 : 0));
    uint16_t mute = v & 0x8000;
    L = stepField(L, c.leftRange, c.leftStep, dLeft);
    R = stepField(R, c.rightRange, c.rightStep, dRight);
    setAR(c.reg, static_cast<uint16_t>(L << 8 | mute | R));
    if (mixrMode == 1) {
        MouseOff();
        showVolumes();
        MouseOn();
    }
}

void mixrNewFile() {
    for (auto& w : mixr.profile->newFile) setAR(w.reg, w.fromOutput ? wvWfreq : wvRfreq);
    mixrADCf = getAR(arLRADC);
    mixrDACf = getAR(arFrDAC);
    if (mixrMode == 3) {
        MouseOff();
        showOthers();
        MouseOn();
    }
}

void mixrResetCodec(bool vra) {
    bmReset();
    setAR(arReset, 0);
    setAR(arPower, 0);
    uint16_t v = getAR(arExtCt);
    setAR(arExtCt, vra ? static_cast<uint16_t>(v | 1) : static_cast<uint16_t>(v & 0xFFFE));
    mixrNewFile();
}

bool bitWorks(uint8_t reg, uint16_t mask) {
    setAR(reg, mask);
    bool set = (getAR(reg) & mask) != 0;
    setAR(reg, 0);
    return set && (getAR(reg) & mask) == 0;
}

void probeField(uint8_t reg, uint8_t shift, uint8_t& fieldRange, uint8_t& fieldStep) {
    fieldStep = 0;
    for (int i = 1; i <= 7; ++i) {
        auto mask = static_cast<uint16_t>(mixrBits[i] << shift);
        if (bitWorks(reg, mask)) {
            if (fieldStep == 0) fieldStep = mixrBits[i];
            fieldRange = mixrBits[i + 1];
        } else if (fieldStep != 0) {
            break;
        }
    }
}

void bitTest(uint8_t reg) {
    uint16_t orig = getAR(reg);
    uint16_t mask = 1;
    for (int bit = 0; bit <= 15; ++bit) {
        OutWrite("R:" + num(reg, 3) + ", Bit" + num(static_cast<unsigned>(bit), 2) + " \"" +
                 ((orig & mask) ? '1' : '0') + "\" ");
        setAR(reg, orig | mask);
        bool set = (getAR(reg) & mask) != 0;
        setAR(reg, static_cast<uint16_t>(orig & ~mask));
        bool cleared = (getAR(reg) & mask) == 0;
        if (set && cleared) OutWriteLn("работает");
        else if (cleared) OutWriteLn("постоянный 0");
        else if (set) OutWriteLn("постоянная 1");
        else OutWriteLn("косяк :((");
        mask = static_cast<uint16_t>(mask << 1);
    }
    setAR(reg, orig);
    OutWriteLn();
}

void mixrProbeCodec() {
    for (auto& c : mixrVolumes) {
        uint16_t saved = getAR(c.reg);
        probeField(c.reg, 0, c.rightRange, c.rightStep);
        probeField(c.reg, 8, c.leftRange, c.leftStep);
        setAR(c.reg, saved);
        OutWriteLn("R:" + num(c.reg, 3) + " L " + num(c.leftRange, 3) + num(c.leftStep, 3) + " R " +
                   num(c.rightRange, 3) + num(c.rightStep, 3) + " \"" + c.name + "\"");
    }
    bitTest(arGener);
    bitTest(arMsCtl);
    bitTest(arRecSl);
    for (int j = 0; j < mixrRateCount; ++j)
        OutWriteLn("R:" + num(mixrRates[j].reg, 3) + " " + num(getAR(mixrRates[j].reg), 5) + " \"" +
                   mixrRates[j].name + "\"");
}

void mixrBlockSelect(uint8_t mode) {
    if (mode == mixrMode) return;
    MouseOff();
    SetFillStyle(SolidFill, 0);
    if (mixrMode == 1) freeVolumes();
    else if (mixrMode == 2) freeSwitches();
    else if (mixrMode == 3) freeOthers();
    if (mode == 1) buildVolumes();
    else if (mode == 2) buildSwitches();
    else if (mode == 3) buildOthers();
    mixrMode = mode;
    MouseOn();
}

void mixrInit(const tMixrProfile& p) {
    mixrUseProfile(p);
    MouseOff();
    mixr.mixrOldIdle = FullingTime;
    FullingTime = mixrIdle;
    CtrlSelect[unMixr] = mixrBlockSelect;
    mixrProbeCodec();
    buildVolumes();
    // The codec's vendor ID in the information bar: three characters and the revision.
    uint16_t id1 = getAR(arVDid1), id2 = getAR(arVDid2);
    PString id = "\xFF" "5ID аудиочипа:\\  \"\xFF" "4";
    id += static_cast<char>(id1 >> 8);
    id += static_cast<char>(id1 & 0xFF);
    id += static_cast<char>(id2 >> 8);
    id = id + "\xFF" "1" + ValToStr(id2 & 0xFF, 0x58) + "\xFF" "5\"";
    TextOutIntroFontXYPS(static_cast<int16_t>(LibBarX + 5), static_cast<int16_t>(GetMaxX()),
                         static_cast<int16_t>(LibBarY + 2), id);
    LibBarX = static_cast<int16_t>(LibBarX + 117);
    SetColor(GetMaxColor() - 5);
    Line(LibBarX, LibBarY, LibBarX, GetMaxY() - 5);
    MouseOn();
}
