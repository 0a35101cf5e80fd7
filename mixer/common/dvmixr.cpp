#include "mixer/dvmixr.h"

#include <string>

#include "framework/kesmora.h"
#include "framework/nibbo.h"
#include "hw/shared/ac97reg.h"
#include "platform/dos.h"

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

namespace {

struct Mixr {
    const tMixrProfile* profile = nullptr;
    FullingTimeType mixrOldIdle = nullptr;
    int16_t mixrResetBtn = 0;
};
Mixr u;

// v right-aligned in width w, wider when it needs more.
PString num(unsigned v, int w) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < w) s.insert(0, static_cast<size_t>(w) - s.size(), ' ');
    return PString::fromBytes(s);
}

void mixrIdle() { u.mixrOldIdle(); }

}  // namespace

void mixrUseProfile(const tMixrProfile& p) {
    u = Mixr{};
    u.profile = &p;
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

void mixrInit(const tMixrProfile& p) {
    mixrUseProfile(p);
    MouseOff();
    u.mixrOldIdle = FullingTime;
    FullingTime = mixrIdle;
    mixrProbeCodec();
    MouseOn();
}
