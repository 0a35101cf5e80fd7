// dvwvvw: the viewer panel. Two columns of information texts, the wave window's frame, two
// rows of eight buttons and the overview bar; building and removing the panel with its 19
// mouse areas; and wvvwRedraw, through which everything of the viewer reaches the screen.
#include <algorithm>

#include "framework/qor.h"
#include "platform/graph.h"
#include "viewer/dvwvvw_private.h"
#include "wave/dvwvfm.h"

// The colour escape of the bitmap font: colour GetMaxColor - d.
#define ESC(d) "\xFF" #d

namespace {

uint16_t C() { return GetMaxColor(); }

PString N(long double v) { return ValToStr(v, 0x78); }
PString T(long double seconds) { return wvvwSec2Str(seconds); }
long double secs(int64_t frames) { return static_cast<long double>(frames) / wvvwRate(); }
// n frames in kilobytes (64-bit: marker differences taken from a hand-edited file may be large).
long double K(int64_t n) { return static_cast<long double>(n * wvRrate * wvRchanels) / 1024; }

// The first characters of s that take at most cells cells of the font (escapes take none).
PString cutToCells(const PString& s, int cells) {
    int used = 0;
    bool pending = false;
    for (size_t i = 1; i <= Length(s); ++i) {
        uint8_t c = s[i];
        if (c == 0x08) --used;
        else if (pending) pending = false;
        else if (c == 0xFF) pending = true;
        else if (++used > cells) return Copy(s, 1, static_cast<int>(i) - 1);
    }
    return s;
}

// The last x of each column: column 1 ends where column 2 begins, column 2 inside the frame.
constexpr int16_t kColumnEnd[2] = {691, 979};
constexpr int16_t kColumnX[2] = {410, 692};

// Draws one information line (the first of a column at x, y; the others below the last), cut
// where it would leave its column (`end`: the last x it may use), and blanks what the line's
// previous text drew beyond the new one, never outside the column.
void infoLine(int col, int line, int16_t x, int16_t y, const PString& s, int16_t end = -1) {
    if (end < 0) end = kColumnEnd[col];
    const PString shown = cutToCells(s, (end - kColumnX[col] + 1) / 8);
    if (line == 0) TextOutIntroFontXY(x, y, shown);
    else jkl(shown);
    int16_t& drawn = wvvw.LineEnd[col][line];
    const int16_t to = std::min<int16_t>(drawn, end + 1);
    if (XCoordIntroFont < to) {
        SetFillStyle(SolidFill, 0);
        Bar(XCoordIntroFont, YCoordIntroFont, to - 1, YCoordIntroFont + YSizeIntroFont);
    }
    drawn = XCoordIntroFont;
}

void drawColumn1() {
    const uint16_t rate = wvRfreq;
    // The file name may be long: its line runs to the frame (column 2's first line is drawn
    // over it afterwards).
    infoLine(0, 0, 410, 15, ESC(0) "Файл: \"" ESC(2) + wvvw.FileName + ESC(0) "\"", kColumnEnd[1]);
    infoLine(0, 1, 0, 0, ESC(0) "Размер       : " + N(wvRlen) + " / " + ValToStr(secs(wvRlen), 0x63));
    infoLine(0, 2, 0, 0, ESC(0) "Частота      : " + N(rate));
    infoLine(0, 3, 0, 0, ESC(0) "Число каналов: " + N(wvRchanels));
    infoLine(0, 4, 0, 0, ESC(0) "Бит / канал  : " + N(8 * wvRrate));
    const long double span = 565.0L / wvvw.ScaleX;
    infoLine(0, 5, 0, 0, ESC(2) "Объем окна X : " ESC(3) + N(span) + ESC(2) " / " + T(span / wvvwRate()));
    infoLine(0, 6, 0, 0, ESC(2) "Увеличение Y : " ESC(5) + N(wvvw.ScaleY));
    infoLine(0, 7, 0, 0,
             ESC(0) "[" ESC(0) "Неизм " ESC(2) "Изм   : " ESC(1) "Сек " ESC(3) "Семплы " ESC(4) "Кб " ESC(5) "Абс" ESC(0) "]");
}

void drawColumn2() {
    auto mark = [](int64_t v) { return N(static_cast<long double>(v)) + ESC(2) " / " + T(secs(v)); };
    auto interval = [](int64_t d) { return N(K(d)) + ESC(2) " / " + T(secs(d)); };
    infoLine(1, 0, 692, 15, ESC(2) "Позиция окна: " ESC(3) + mark(wvvwPos));
    infoLine(1, 1, 0, 0, ESC(2) "Маркер " ESC(1) "1    " ESC(2) ": " ESC(3) + mark(wvvwT1));
    infoLine(1, 2, 0, 0, ESC(2) "Маркер " ESC(2) "2    " ESC(2) ": " ESC(3) + mark(wvvwT2));
    infoLine(1, 3, 0, 0, ESC(2) "Интервал 1-2: " ESC(4) + interval(int64_t(wvvwT2) - wvvwT1));
    infoLine(1, 4, 0, 0, ESC(2) "Маркер " ESC(3) "A    " ESC(2) ": " ESC(3) + mark(wvvwM1));
    infoLine(1, 5, 0, 0, ESC(2) "Маркер " ESC(4) "B    " ESC(2) ": " ESC(3) + mark(wvvwM2));
    infoLine(1, 6, 0, 0, ESC(2) "Интервал A-B: " ESC(4) + interval(int64_t(wvvwM2) - wvvwM1));
    infoLine(1, 7, 0, 0, ESC(2) "Интервал 1-B: " ESC(4) + interval(int64_t(wvvwM2) - wvvwT1));
}

// Whether the cursor box meets the rectangle.
bool cursorOver(int x1, int y1, int x2, int y2) {
    return MouseX <= x2 && MouseX + MouseSizeX >= x1 && MouseY <= y2 && MouseY + MouseSizeY >= y1;
}

int saturated(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767)); }

struct tButton {
    int16_t x1, y1;
    uint8_t colourK;  // colour GetMaxColor - k
    const char* label;
    MouseCursorType cursor;
};

// In the order of their areas: row 1, then row 2, each from left to right.
const tButton kButtons[16] = {
    {410, 369, 1, "< >", wvvwCurScroll},
    {480, 369, 1, "<< >>", wvvwCurScroll},
    {550, 369, 2, "Zoom \x1B\x1A", wvvwCurZoom},
    {620, 369, 0, "Zoom \x12", wvvwCurZoom},
    {690, 369, 3, ESC(1) "M 1", wvvwCurMarker},
    {760, 369, 3, ESC(3) "M A", wvvwCurMarker},
    {830, 369, 4, "F 1", wvvwCurPreset},
    {900, 369, 4, "F 2", wvvwCurPreset},
    {410, 392, 3, "All", wvvwCurAll},
    {480, 392, 2, ESC(4) "Left", wvvwCurChannel},
    {550, 392, 2, ESC(3) "Right", wvvwCurChannel},
    {620, 392, 1, "Lines", wvvwCurLines},
    {690, 392, 3, ESC(2) "M 2", wvvwCurMarker},
    {760, 392, 3, ESC(4) "M B", wvvwCurMarker},
    {830, 392, 4, "F 3", wvvwCurPreset},
    {900, 392, 4, "F 4", wvvwCurPreset},
};

void areaOf(int16_t& n, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    NewMouseEvent(n);
    ChangeMouseEvent(n, sActive, x1, y1, x2, y2, StandartMouseCursor);
}

}  // namespace

void wvvwDrawBar() {
    SetFillStyle(SolidFill, 0);
    Bar(416, 416, 969, 434);
    SetColor(C() / 2);
    Line(416, 425, 969, 425);
    // Values outside the file stay inside the bar.
    SetViewPort(416, 416, 969, 434, ClipOn);
    auto barX = [](int32_t v) {
        return saturated(418 - 416 + wvvwRound64(static_cast<long double>(v) / wvRlen * 549));
    };
    int x = barX(wvvwPos);
    SetFillStyle(SolidFill, C() - 5);
    Bar(x - 2, 0, x + 2, 434 - 416);
    auto barMark = [&](int32_t v, uint16_t colour) {
        SetColor(colour);
        Line(barX(v), 0, barX(v), 434 - 416);
    };
    barMark(wvvwT1, C() - 1);
    barMark(wvvwT2, C() - 2);
    barMark(wvvwM1, C() - 3);
    barMark(wvvwM2, C() - 4);
    SetViewPort(0, 0, GetMaxX(), GetMaxY(), ClipOff);
}

void wvvwRedraw(bool recentre, bool complete) {
    if (wvvw.Mode != 1 || wvRlen == 0) return;
    // The cursor is hidden wherever the redraw draws under its box (the texts, the bar, the
    // window); over the buttons it stays.
    if (cursorOver(410, 15, 979, 15 + 8 * 16 - 1) || cursorOver(wvvwWinX1, wvvwWinY1, wvvwWinX2, wvvwWinY2) ||
        cursorOver(416, 416, 969, 434))
        MouseOff();
    drawColumn1();
    wvvwDrawBar();
    wvvwDrawWindow(recentre, complete);
    drawColumn2();
    wvvwWaveWasReBuild = true;
    MouseOn();
}

void wvvwBuildScreen() {
    SetLineStyle(SolidLn, 0, NormWidth);
    SetColor(C());
    Rectangle(405, 10, 980, 440);
    SetColor(C() - 4);
    Rectangle(410, 148, 975, 364);
    areaOf(wvvw.Areas[waWindow], wvvwWinX1, wvvwWinY1, wvvwWinX2, wvvwWinY2);
    for (int i = 0; i < 16; ++i) {
        const tButton& b = kButtons[i];
        SetMouseButton(b.x1, b.y1, b.x1 + 65, b.y1 + 18, wvvw.Areas[waScroll1 + i], static_cast<uint8_t>(C() - b.colourK),
                       PString::fromBytes(b.label), b.cursor);
    }
    SetMouseButton(410, 415, 975, 435, wvvw.Areas[waBar], static_cast<uint8_t>(C() - 4), PString(), wvvwCurScroll);
    areaOf(wvvw.Areas[waPanel], 405, 10, 980, 440);
    for (auto& line : wvvw.LineEnd)
        for (int16_t& end : line) end = 0;  // the panel is blank: nothing to cover
    wvvwRedraw(true, true);
}

void wvvwClearScreen() {
    SetFillStyle(SolidFill, 0);
    Bar(405, 10, 980, 440);
    for (int16_t n : wvvw.Areas) ChangeMouseEvent(n, sFree, 0, 0, 0, 0, nullptr);
}
