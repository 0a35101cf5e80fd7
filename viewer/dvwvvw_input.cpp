// dvwvvw: mouse input. The idle procedure acts on the buttons, the wave window and the
// overview bar, once per BIOS tick while a button is held; the time entry; the hover cursors.
#include <algorithm>

#include "framework/fkeys.h"
#include "framework/qor.h"
#include "platform/bios.h"
#include "platform/graph.h"
#include "platform/runtime.h"
#include "viewer/dvwvvw_private.h"
#include "wave/dvwvfm.h"

namespace {

bool over(wvvwtArea a) { return MouseEvent(wvvw.Areas[a]); }

int32_t to32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The marker buttons keep 1 <= 2 and A <= B when they set a marker.
void setLow(int32_t& low, int32_t& high, int32_t pos) {
    if (pos > high) {
        low = high;
        high = pos;
    } else {
        low = pos;
    }
}
void setHigh(int32_t& low, int32_t& high, int32_t pos) {
    if (low > pos) {
        high = low;
        low = pos;
    } else {
        high = pos;
    }
}

// Held until the tick count reaches NextTick; a count that went back (midnight) acts at once.
bool waiting(uint32_t now) { return static_cast<int64_t>(wvvw.NextTick) - 1 == static_cast<int64_t>(now); }

}  // namespace

int64_t wvvwEnterTime(int64_t position) {
    const int64_t old = position;
    TStr text;
    {
        PString s = wvvwSec2Str(static_cast<long double>(position) / wvvwRate());
        s = Copy(s, 3, 255);
        int dot = Pos('.', s);
        if (dot > 0) s = Copy(s, 1, dot - 1);
        text = s;
    }
    if (EnterString(text, "СЕКУНДЫ или МИНУТЫ:СЕКУНДЫ - ", static_cast<int16_t>(MouseX), static_cast<int16_t>(MouseY)))
        return position;
    char sign = 0;
    if (Length(text) > 0 && (text[1] == '+' || text[1] == '-')) {
        sign = static_cast<char>(text[1]);
        StrDelete(text, 1, 1);
    }
    // Each part converts as a whole or counts as 0.
    auto part = [](const PString& s) {
        int32_t v = 0;
        return ValLong(s, v) ? int64_t(v) : int64_t(0);
    };
    int64_t entry;
    int colon = Pos(':', text);
    if (colon > 0) entry = part(Copy(text, 1, colon - 1)) * 60 + part(Copy(text, colon + 1, 255));
    else entry = part(text);
    const int64_t frames = entry * wvRfreq;
    if (sign == '+') return old + frames;
    if (sign == '-') return old - frames;
    return frames;
}

void wvvwIdle() {
    wvvw.OldIdle();
    if (waiting(BiosTicks()) || wvvw.Mode != 1) return;
    bool force = false;
    // The position and magnification in 64 bits until the limits.
    int64_t pos = wvvwPos;
    int64_t scaleY = wvvw.ScaleY;
    float& scaleX = wvvw.ScaleX;
    const bool big = TestMKey(LShift);
    if (TestButton(1)) {
        if (over(waScroll1)) pos -= 1;
        if (over(waScroll100)) pos -= big ? 10000 : 100;
        if (over(waZoomX)) scaleX = scaleX * 2;
        if (over(waM1)) setLow(wvvwT1, wvvwT2, to32(pos));
        if (over(waM2)) setHigh(wvvwT1, wvvwT2, to32(pos));
        if (over(waMA)) setLow(wvvwM1, wvvwM2, to32(pos));
        if (over(waMB)) setHigh(wvvwM1, wvvwM2, to32(pos));
        if (over(waWindow) && MouseX > 410) {
            // The new position as a whole is rounded (ties to even).
            pos = wvvwRound64(static_cast<long double>(pos) - (static_cast<long double>(wvvw.PosX) + 410 - MouseX) / scaleX);
            wvvw.ShowWave = true;
        }
        if (over(waBar) && MouseX > 416 && wvRlen != 0)
            pos = wvvwRound64((MouseX - 416) / 553.0L * wvRlen);
        if (over(waAll)) wvvw.ShowAll = true;
        if (over(waLeft)) wvvw.ShowLeft = true;
        if (over(waRight)) wvvw.ShowRight = true;
        if (over(waLines)) wvvw.ShowLines = true;
        if (over(waZoomY)) scaleY *= 2;
        for (int n = 1; n <= 4; ++n)
            if (over(static_cast<wvvwtArea>(n <= 2 ? waF1 + n - 1 : waF3 + n - 3))) {
                wvvw.PresetX[n] = scaleX;
                wvvw.PresetY[n] = static_cast<int32_t>(std::clamp<int64_t>(scaleY, INT32_MIN, INT32_MAX));
            }
    }
    if (TestButton(2)) {
        if (over(waScroll1)) pos += 1;
        if (over(waScroll100)) pos += big ? 10000 : 100;
        if (over(waZoomX)) scaleX = scaleX / 2;
        if (over(waM1)) pos = wvvwT1;
        if (over(waM2)) pos = wvvwT2;
        if (over(waMA)) pos = wvvwM1;
        if (over(waMB)) pos = wvvwM2;
        if (over(waWindow)) wvvw.ShowWave = false;
        if (over(waAll)) wvvw.ShowAll = false;
        if (over(waLeft)) wvvw.ShowLeft = false;
        if (over(waRight)) wvvw.ShowRight = false;
        if (over(waLines)) wvvw.ShowLines = false;
        if (over(waZoomY)) scaleY /= 2;
        if (over(waBar)) {
            pos = wvvwEnterTime(pos);
            force = true;
        }
        for (int n = 1; n <= 4; ++n)
            if (over(static_cast<wvvwtArea>(n <= 2 ? waF1 + n - 1 : waF3 + n - 3))) {
                scaleX = wvvw.PresetX[n];
                scaleY = wvvw.PresetY[n];
            }
    }
    if (!((TestButton(3) && over(waPanel)) || force)) {
        wvvw.ScaleY = static_cast<int32_t>(std::clamp<int64_t>(scaleY, INT32_MIN, INT32_MAX));
        wvvwPos = to32(pos);
        return;
    }
    wvvw.NextTick = static_cast<int32_t>(BiosTicks() + 1);
    if (!(scaleX >= 0.001L)) scaleX = 0.001f;
    if (scaleX > 565.0f) scaleX = 565.0f;
    wvvw.ScaleY = static_cast<int32_t>(std::clamp<int64_t>(scaleY, 1, 65535));
    wvvwPos = static_cast<int32_t>(std::clamp<int64_t>(pos, 0, wvRlen));
    wvvwRedraw(!over(waWindow), false);
}

// ---- hover cursors: shapes in the 17 x 17 box at (MouseX, MouseY) ----

namespace {
int X() { return MouseX; }
int Y() { return MouseY; }
uint16_t C() { return GetMaxColor(); }
}  // namespace

void wvvwCurPreset() {
    SetColor(C() - 5);
    Rectangle(X(), Y() + 13, X() + 3, Y() + 15);
    Rectangle(X() + 9, Y(), X() + 15, Y() + 7);
}

void wvvwCurZoom() {
    SetColor(C() - 5);
    Circle(X() + 7, Y() + 7, static_cast<uint16_t>(((BiosTicks() & 0xFF) >> 2) & 7));
}

void wvvwCurMarker() {
    SetColor(C() - 3);
    SetLineStyle(SolidLn, 0, ThickWidth);
    Line(X() + 7, Y(), X() + 7, Y() + 15);
    Line(X() + 2, Y() + 7, X() + 7, Y());
    Line(X() + 12, Y() + 7, X() + 7, Y());
    SetLineStyle(SolidLn, 0, NormWidth);
}

void wvvwCurScroll() {
    SetColor(C() - 4);
    Line(X(), Y() + 7, X() + 15, Y() + 7);
    Line(X() + 3, Y() + 4, X(), Y() + 7);
    Line(X() + 3, Y() + 10, X(), Y() + 7);
    Line(X() + 12, Y() + 4, X() + 15, Y() + 7);
    Line(X() + 12, Y() + 10, X() + 15, Y() + 7);
}

void wvvwCurAll() {
    int n = 20;
    if (wvvw.ShowAll) n += Random(200);
    for (int i = 0; i <= n; ++i) {
        int dx = Random(15);
        int dy = Random(15);
        PutPixel(X() + dx, Y() + dy, C() - 5);
    }
}

void wvvwCurChannel() {
    SetColor(C() - 3);
    Line(X() + 8, Y(), X() + 8, Y() + 5);
    Line(X() + 4, Y() + 11, X() + 4, Y() + 16);
    Line(X() + 12, Y() + 11, X() + 12, Y() + 16);
    if (BiosTicks() & 0x10) Line(X() + 8, Y() + 5, X() + 12, Y() + 11);
    else Line(X() + 8, Y() + 5, X() + 4, Y() + 11);
}

void wvvwCurLines() {
    SetColor(C() - 5);
    for (int i = 0; i < 3; ++i) {
        Line(X() + 5 * i, Y() + 12, X() + 5 * i + 2, Y() + 3);
        Line(X() + 5 * i + 4, Y() + 12, X() + 5 * i + 2, Y() + 3);
    }
}
