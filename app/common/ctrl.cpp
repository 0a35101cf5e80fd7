#include "app/ctrl.h"

#include "framework/nibbo.h"
#include "platform/graph.h"

namespace {

const tCtrlButton kInitial[8] = {
    {"1\\t-", unMixr, 0, false, 0}, {"2\\tV", unMixr, 1, true, 0},  {"3\\tS", unMixr, 2, false, 0},
    {"4\\tO", unMixr, 3, false, 0}, {"6\\w-", unWvvw, 0, false, 0}, {"7\\w ", unWvvw, 1, true, 0},
    {"9\\c-", unEdit, 0, false, 0}, {"0\\c ", unEdit, 1, true, 0},
};
constexpr int16_t x0 = 990, y0 = 10, wd = 24, hg = 35, yG = 55;

int16_t top(int i) { return static_cast<int16_t>(y0 + yG * i); }

void draw(int i) {
    tCtrlButton& b = UnitsModes[i];
    int16_t y = top(i), d = b.Active ? 3 : 0;
    uint16_t colour = b.Active ? GetMaxColor() - 3 : GetMaxColor();
    SetMouseButton(static_cast<int16_t>(x0 + d), static_cast<int16_t>(y + d), static_cast<int16_t>(x0 + wd + d),
                   static_cast<int16_t>(y + hg + d), b.msEvent, static_cast<uint8_t>(colour), b.Name, ModeCurs);
}

// Frees the button's area, clears its rectangle and draws it in its new state.
void redraw(int i, bool active) {
    tCtrlButton& b = UnitsModes[i];
    ChangeMouseEvent(b.msEvent, sFree, 0, 0, 0, 0, nullptr);
    int16_t y = top(i), d = b.Active ? 3 : 0;
    SetFillStyle(SolidFill, 0);
    Bar(x0 + d, y + d, x0 + wd + d, y + hg + d);
    b.Active = active;
    draw(i);
}

}  // namespace

tCtrlButton UnitsModes[8];
FullingTimeType OldFullingTime = nullptr;

void BuildCtrl() {
    for (int i = 0; i < 8; ++i) {
        UnitsModes[i] = kInitial[i];
        draw(i);
    }
}

void BG() {
    OldFullingTime();
    for (int i = 0; i < 8; ++i) {
        tCtrlButton& b = UnitsModes[i];
        if (b.Active) continue;
        bool chosen = (MouseEvent(b.msEvent) && TestButton(1)) || KeyInRes[0] == b.Name[1];
        if (!chosen) continue;
        if (CtrlSelect[b.Un]) CtrlSelect[b.Un](b.Mode);
        MouseOff();
        for (int j = 0; j < 8; ++j)
            if (UnitsModes[j].Active && UnitsModes[j].Un == b.Un) redraw(j, false);
        redraw(i, true);
        MouseOn();
        KeyInResult = 0;
    }
}

void ModeCurs() {
    int X = MouseX, Y = MouseY;
    SetColor(GetMaxColor() - 5);
    Circle(X + 7, Y + 4, 4);
    Line(X, Y + 7, X + 15, Y + 15);
    Line(X, Y + 15, X + 15, Y + 7);
}
