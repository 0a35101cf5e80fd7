// The mixer's mouse input: clicks on the shown panel become codec register writes, repeated
// while a button is held (every 2 ticks for value and rate steps, every 6 for toggles), and the
// hover cursors of its areas.
#include "framework/fkeys.h"
#include "framework/nibbo.h"
#include "hw/shared/ac97reg.h"
#include "mixer/common/dvmixr_private.h"
#include "platform/bios.h"
#include "platform/graph.h"

namespace {

constexpr int32_t kTicksPerDay = 1573040;  // 0040:006Ch runs 0..1573039, then restarts at 0

int32_t ticks() { return static_cast<int32_t>(BiosTicks()); }

// The gate holds from the action that armed it until its ticks have passed; the count of ticks
// since then is taken modulo the day, so a gate armed before midnight expires after it.
bool gateClosed() {
    // Armed at tick 1573038 and asked at tick 1, elapsed is -1573037 + 1573040 = 3, and a wait of
    // 2 is over.
    int32_t elapsed = ticks() - mixr.armedTick;
    if (elapsed < 0) elapsed += kTicksPerDay;
    return elapsed < mixrNextTick - mixr.armedTick;
}

void refresh(bool longWait) {
    mixr.armedTick = ticks();
    // Not wrapped at midnight: only its distance from armedTick is used.
    mixrNextTick = mixr.armedTick + (longWait ? 6 : 2);
    MouseOff();
    if (mixrMode == 1) showVolumes();
    else if (mixrMode == 2) showSwitches();
    else if (mixrMode == 3) showOthers();
    MouseOn();
}

// One operation on volume control i: 0/1 left field down/up, 2/3 right field down/up (the
// bytes wrap), 4 toggle bit 15, 5 toggle the Mic boost, 6 toggle bit 7.
void step(tMixrVolume& c, int op) {
    uint16_t v = getAR(c.reg);
    // Bits 15 and 7 are set aside, so a carry or borrow in a field can't change them; the toggles
    // flip them here and the last write puts them back.
    uint16_t keep = v & 0x8080;
    auto hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
    switch (op) {
        case 0: hi = static_cast<uint8_t>(hi - c.leftStep); break;
        case 1: hi = static_cast<uint8_t>(hi + c.leftStep); break;
        case 2: lo = static_cast<uint8_t>(lo - c.rightStep); break;
        case 3: lo = static_cast<uint8_t>(lo + c.rightStep); break;
        case 4: keep ^= 0x8000; break;
        case 5: mixrMicBoost = mixrMicBoost ? 0 : 0x40; break;
        case 6: keep ^= 0x0080; break;
    }
    v = static_cast<uint16_t>(hi << 8 | lo);
    // For kind 1, bit 6 comes from mixrMicBoost on each write, whatever the register held.
    if (c.kind == 1) v = static_cast<uint16_t>((v & ~0x0040) | mixrMicBoost);
    // A field at 0 stepped down by 1 is FFh and goes out as 7Fh after the mask.
    setAR(c.reg, static_cast<uint16_t>((v & 0x7F7F) | keep));
    // Operations 4 to 6 are toggles and wait longer, so that a held button does not flip them back
    // at once.
    refresh(op >= 4);
}

void rateStep(uint8_t reg, int d) {
    // Steps of 1 and 100 become 10 and 1000.
    if (TestMKey(LShift)) d *= 10;
    setAR(reg, static_cast<uint16_t>(getAR(reg) + d));
    refresh(false);
    // The kept rates follow what the codec now reads back.
    mixrADCf = getAR(arLRADC);
    mixrDACf = getAR(arFrDAC);
}

void volumesRight() {
    for (auto& c : mixrVolumes) {
        if (c.leftStep != 0) {
            if (MouseEvent(c.btnLeftDec)) {
                step(c, 0);
                // Both halves move in one pass, since the gate is tested in mixrIdle only: the
                // wait armed by the first step does not stop the second.
                if (c.rightStep != 0) step(c, 2);
            }
            if (MouseEvent(c.btnLeftInc)) {
                step(c, 1);
                if (c.rightStep != 0) step(c, 3);
            }
        }
        if (c.rightStep != 0) {
            if (MouseEvent(c.btnRightDec)) step(c, 4);
            // The kind picks the toggle: 0 gives operation 4 again, 1 the Mic boost, 2 bit 7, the
            // right half's own mute.
            if (MouseEvent(c.btnRightInc)) step(c, 4 + c.kind);
        }
    }
}

void volumesLeft() {
    for (auto& c : mixrVolumes) {
        // Here each arrow moves its own half, where the right mouse button moves both.
        if (c.rightStep != 0) {
            if (MouseEvent(c.btnRightDec)) step(c, 2);
            if (MouseEvent(c.btnRightInc)) step(c, 3);
        }
        if (c.leftStep != 0) {
            if (MouseEvent(c.btnLeftDec)) step(c, 0);
            if (MouseEvent(c.btnLeftInc)) step(c, 1);
        }
    }
}

void switchesLeft() {
    for (int i = 0; i < mixrSwitchCount; ++i) {
        tMixrSwitch& s = mixrSwitches[i];
        if (!MouseEvent(s.btn)) continue;
        setAR(s.reg, static_cast<uint16_t>(getAR(s.reg) ^ s.mask));
        refresh(true);
    }
}

void othersLeft() {
    if (MouseEvent(mixr.mixrResetBtn)) {
        // The left button resets with VRA on, the right one with it off.
        mixrResetCodec(true);
        refresh(true);
    }
    for (uint16_t i = 0; i < 8; ++i) {
        if (MouseEvent(mixrSources[i].btnLeft)) {
            // Bits 10-8 choose the left source and 2-0 the right: box 3 turns 0000h into 0300h and
            // leaves the right one.
            setAR(arRecSl, static_cast<uint16_t>((getAR(arRecSl) & 0xF8FF) | i << 8));
            refresh(true);
        }
        if (MouseEvent(mixrSources[i].btnRight)) {
            setAR(arRecSl, static_cast<uint16_t>((getAR(arRecSl) & 0xFFF8) | i));
            refresh(true);
        }
    }
    for (int j = 0; j < mixrRateCount; ++j) {
        if (MouseEvent(mixrRates[j].btnDec)) rateStep(mixrRates[j].reg, -1);
        if (MouseEvent(mixrRates[j].btnInc)) rateStep(mixrRates[j].reg, +1);
    }
}

void othersRight() {
    for (int j = 0; j < mixrRateCount; ++j) {
        if (MouseEvent(mixrRates[j].btnDec)) rateStep(mixrRates[j].reg, -100);
        if (MouseEvent(mixrRates[j].btnInc)) rateStep(mixrRates[j].reg, +100);
    }
    if (MouseEvent(mixr.mixrResetBtn)) {
        mixrResetCodec(false);
        refresh(true);
    }
}

}  // namespace

void mixrIdle() {
    // The saved handler runs on each pass, before the gate can return.
    mixr.mixrOldIdle();
    if (gateClosed()) return;
    if (TestButton(2)) {
        if (mixrMode == 1) volumesRight();
        else if (mixrMode == 3) othersRight();
    }
    if (TestButton(1)) {
        if (mixrMode == 1) volumesLeft();
        else if (mixrMode == 2) switchesLeft();
        else if (mixrMode == 3) othersLeft();
    }
}

void mixrCursorSwitch() {
    int X = MouseX, Y = MouseY;
    // Bit 4 of the tick count changes every 16 ticks, so the lever swings between the contacts at
    // Y + 4 and Y + 12.
    int k = (BiosTicks() & 0x10) ? 8 : 0;
    SetColor(mixrMC() - 1);
    Line(X, Y + 8, X + 5, Y + 8);
    Line(X + 11, Y + 4, X + 16, Y + 4);
    Line(X + 11, Y + 12, X + 16, Y + 12);
    Line(X + 5, Y + 8, X + 11, Y + 4 + k);
}

void mixrCursorLeft() {
    int X = MouseX, Y = MouseY;
    SetColor(mixrMC() - 4);
    Line(X, Y + 7, X + 15, Y + 7);
    Line(X + 3, Y + 4, X, Y + 7);
    Line(X + 3, Y + 10, X, Y + 7);
}

void mixrCursorRight() {
    int X = MouseX, Y = MouseY;
    SetColor(mixrMC() - 4);
    Line(X, Y + 7, X + 15, Y + 7);
    Line(X + 12, Y + 4, X + 15, Y + 7);
    Line(X + 12, Y + 10, X + 15, Y + 7);
}

void mixrCursorCross() {
    int X = MouseX, Y = MouseY;
    SetColor(mixrMC() - 3);
    Line(X, Y, X + 15, Y + 15);
    Line(X + 15, Y, X, Y + 15);
}
