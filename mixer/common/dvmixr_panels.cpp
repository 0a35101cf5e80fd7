// The mixer's three panels in the mixer area: volumes, switches, and record sources with the
// rates and RESET. Frames, captions and buttons are drawn when a panel is built; the values
// are read from the codec and redrawn by the show operations.
#include "framework/nibbo.h"
#include "framework/qor.h"
#include "framework/timer.h"
#include "hw/shared/ac97reg.h"
#include "mixer/common/dvmixr_private.h"
#include "platform/graph.h"

namespace {

uint16_t MC() { return mixrMC(); }

void setLevelColours(bool on) {
    // Line and Bar take their colours from different settings, so both are set.
    SetColor(on ? MC() - 5 : MC() / 2);
    SetFillStyle(SolidFill, on ? MC() - 2 : MC() / 2);
}

// One half's scale line and marker. A field without writable bits (range 0) gets its line
// only; a value at or above the range puts the marker beyond the half, clipped by the library.
void drawLevel(int16_t x0, int16_t y, int16_t w, uint8_t val, uint8_t range, uint8_t kind) {
    // Dotted while the Mic boost is on; the solid style returns before the early exit, as the
    // style stays set for later drawing.
    if (kind == 1 && mixrMicBoost != 0) SetLineStyle(DottedLn, 0, NormWidth);
    Line(x0, y + 21, x0 + w, y + 21);
    SetLineStyle(SolidLn, 0, NormWidth);
    if (range == 0) return;
    // Value 31 of 32 on a width of 85 gives 82, so the marker's 3 pixels just fit the half.
    int m = x0 + val * w / range;
    Bar(m, y + 16, m + 2, y + 27);
}

void freeArea(int16_t n) { ChangeMouseEvent(n, sFree, 0, 0, 0, 0, nullptr); }

// Used to draw the frame and to wipe it, so both agree. Five switches give 135, just under the
// last row's box, which ends at 133.
int16_t switchesBottom() { return static_cast<int16_t>(24 * mixrSwitchCount + 15); }
int16_t othersBottom() { return static_cast<int16_t>(204 + 21 * mixrRateCount); }

// A small box of the others panel at (x, y): its area and its frame in the current colour.
void addSmallBox(int16_t x, int16_t y, int16_t& handle, MouseCursorType curs) {
    NewMouseEvent(handle);
    ChangeMouseEvent(handle, sActive, x, y, static_cast<int16_t>(x + 10), static_cast<int16_t>(y + 15), curs);
    Rectangle(x, y, x + 10, y + 15);
}

}  // namespace

void drawCheckMark(int16_t x, int16_t y) {
    Line(x, y + 6, x + 2, y + 11);
    Line(x + 2, y + 11, x + 5, y + 4);
}

// ---- volumes ----

void buildVolumes() {
    SetColor(MC() - 4);
    Rectangle(10, 10, 395, 439);
    for (auto& c : mixrVolumes) {
        int16_t x = mixrOriginX(c), y = mixrOriginY(c);
        SetColor(MC() / 3);
        Rectangle(x - 4, y - 4, x + 178, y + 41);
        // A dead control keeps a dim frame and name but gets no buttons; freeVolumes skips it by
        // the same test, as its handles were never set here.
        SetColor(mixrLive(c) ? MC() - 3 : MC() / 3);
        MessageMode = true;
        TextOutIntroFontXYPS(x, static_cast<int16_t>(x + 175), y, c.name);
        MessageMode = false;
        if (!mixrLive(c)) continue;
        auto button = [&](int x1, int x2, int16_t& handle, MouseCursorType curs) {
            SetMouseButton(static_cast<int16_t>(x + x1), static_cast<int16_t>(y + 28), static_cast<int16_t>(x + x2),
                           static_cast<int16_t>(y + 38), handle, static_cast<uint8_t>(MC()), "", curs);
        };
        // With two fields the left buttons take 0 to 85 and the right ones 90 to 175, under their
        // strips; a single field spreads its pair over the whole width.
        if (c.leftStep != 0) {
            button(45, 85, c.btnLeftInc, mixrCursorRight);
            button(0, 40, c.btnLeftDec, mixrCursorLeft);
            button(135, 175, c.btnRightInc, mixrCursorRight);
            button(90, 130, c.btnRightDec, mixrCursorLeft);
        } else {
            button(90, 175, c.btnRightInc, mixrCursorRight);
            button(0, 85, c.btnRightDec, mixrCursorLeft);
            // Tells freeVolumes that there is nothing to free.
            c.btnLeftInc = c.btnLeftDec = -1;
        }
    }
    showVolumes();
}

// A redraw reads the live controls' registers (the dead ones have no strip).
void showVolumes() {
    // One wait for the retrace, then the whole pass, which keeps flicker low.
    WaitVSync();
    for (auto& c : mixrVolumes) {
        if (!mixrLive(c)) continue;
        int16_t x = mixrOriginX(c), y = mixrOriginY(c);
        uint16_t v = getAR(c.reg);
        // The mute bits are read before the mask takes them off. For kind 1, bit 6, the boost,
        // goes too: 8048h leaves the value 8.
        bool mute = v & 0x8000, rightMute = v & 0x0080;
        v &= c.kind == 1 ? 0x7F3F : 0x7F7F;
        SetFillStyle(SolidFill, 0);
        Bar(x, y + 16, x + 175, y + 27);
        setLevelColours(!mute);
        if (c.leftStep == 0) {
            drawLevel(x, y, 175, static_cast<uint8_t>(v), c.rightRange, c.kind);
        } else {
            drawLevel(x, y, 85, static_cast<uint8_t>(v >> 8), c.leftRange, c.kind);
            // For kind 2 the right half has its own mute: 8000h dims the left half and leaves the
            // right one lit.
            if (c.kind == 2) setLevelColours(!rightMute);
            drawLevel(static_cast<int16_t>(x + 90), y, 85, static_cast<uint8_t>(v), c.rightRange, c.kind);
        }
    }
}

void freeVolumes() {
    // Wipes with the fill its caller has set to black, over the same box that buildVolumes frames.
    Bar(10, 10, 395, 439);
    for (auto& c : mixrVolumes) {
        if (!mixrLive(c)) continue;
        freeArea(c.btnRightDec);
        freeArea(c.btnRightInc);
        if (c.btnLeftDec != -1) freeArea(c.btnLeftDec);
        if (c.btnLeftInc != -1) freeArea(c.btnLeftInc);
    }
}

// ---- switches ----

void buildSwitches() {
    SetColor(MC() - 2);
    Rectangle(10, 10, 397, switchesBottom());
    for (int i = 0; i < mixrSwitchCount; ++i) {
        tMixrSwitch& s = mixrSwitches[i];
        // Rows are 24 pixels apart; showSwitches works out the same y.
        auto y = static_cast<int16_t>(24 * i + 20);
        SetColor(MC() / 3);
        Rectangle(16, y - 4, 393, y + 17);
        NewMouseEvent(s.btn);
        ChangeMouseEvent(s.btn, sActive, 20, y, 390, static_cast<int16_t>(y + 14), mixrCursorSwitch);
        TextOutIntroFontXY(20, y, "\xFF" "3" + s.name);
        // The leader, in the colour the caption left current.
        Line(XCoordIntroFont + 3, y + 15, 266, y + 15);
    }
    showSwitches();
}

void showSwitches() {
    for (int i = 0; i < mixrSwitchCount; ++i) {
        const tMixrSwitch& s = mixrSwitches[i];
        auto y = static_cast<int16_t>(24 * i + 20);
        bool on = (getAR(s.reg) & s.mask) != 0;
        // An off switch has its check mark drawn in colour 0, which wipes the one from before.
        SetColor(on ? MC() - 2 : 0);
        drawCheckMark(270, y);
        TextOutIntroFontXY(276, y, "\xFF" "1" + (on ? s.onText : s.offText));
    }
}

void freeSwitches() {
    Bar(10, 10, 397, switchesBottom());
    // Each area made in buildSwitches is given back, or it would stay active under the next panel.
    for (int i = 0; i < mixrSwitchCount; ++i) freeArea(mixrSwitches[i].btn);
}

// ---- record sources, rates and RESET ----

void buildOthers() {
    SetColor(MC() - 1);
    Rectangle(10, 10, 155, othersBottom());
    MessageMode = true;
    for (int i = 0; i < 8; ++i) {
        // Rows are 21 apart through the whole panel: 15 + 21 * 8 = 183 is where the rates start,
        // with RESET in the row after the last.
        auto y = static_cast<int16_t>(15 + 21 * i);
        SetColor(MC() / 2);
        addSmallBox(15, y, mixrSources[i].btnLeft, mixrCursorSwitch);
        addSmallBox(140, y, mixrSources[i].btnRight, mixrCursorSwitch);
        SetColor(MC() - 1);
        TextOutIntroFontXYPS(30, 135, y, mixrSources[i].name);
    }
    MessageMode = false;
    for (int j = 0; j < mixrRateCount; ++j) {
        auto y = static_cast<int16_t>(183 + 21 * j);
        SetColor(MC());
        addSmallBox(15, y, mixrRates[j].btnDec, mixrCursorLeft);
        addSmallBox(140, y, mixrRates[j].btnInc, mixrCursorRight);
        SetColor(MC() - 3);
        TextOutIntroFontXYPS(30, 30, y, mixrRates[j].name);
    }
    auto y = static_cast<int16_t>(183 + 21 * mixrRateCount);
    NewMouseEvent(mixr.mixrResetBtn);
    ChangeMouseEvent(mixr.mixrResetBtn, sActive, 15, y, 150, static_cast<int16_t>(y + 15), mixrCursorCross);
    MessageMode = true;
    TextOutIntroFontXYPS(15, 150, y, "\xFF" "2R  E  S  E  T");
    MessageMode = false;
    showOthers();
}

void showOthers() {
    uint16_t v = getAR(arRecSl);
    for (int i = 0; i < 8; ++i) {
        auto y = static_cast<int16_t>(15 + 21 * i);
        // Both marks are drawn in each row, lit or in colour 0, so the old choice goes without a
        // separate wipe. 0500h lights row 5 on the left and row 0 on the right.
        SetColor(((v >> 8) & 7) == i ? MC() - 2 : 0);
        drawCheckMark(18, y);
        SetColor((v & 7) == i ? MC() - 2 : 0);
        drawCheckMark(143, y);
    }
    // The colour of the rates tells whether VRA, bit 0, is on.
    SetColor(getAR(arExtCt) & 1 ? MC() - 4 : MC() - 2);
    for (int j = 0; j < mixrRateCount; ++j)
        TextOutIntroFontXY(86, static_cast<int16_t>(183 + 21 * j), ValToStr(getAR(mixrRates[j].reg), 0x68));
}

void freeOthers() {
    Bar(10, 10, 155, othersBottom());
    // Mirrors buildOthers: two areas for a source, two for a rate and one for RESET.
    for (auto& s : mixrSources) {
        freeArea(s.btnLeft);
        freeArea(s.btnRight);
    }
    for (int j = 0; j < mixrRateCount; ++j) {
        freeArea(mixrRates[j].btnDec);
        freeArea(mixrRates[j].btnInc);
    }
    freeArea(mixr.mixrResetBtn);
}
