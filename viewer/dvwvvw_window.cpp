// dvwvvw: the wave window, 564 x 215 pixels at (411,149)-(974,363). One peak per column or
// every frame, optionally joined by lines, marker lines in the builds that clear the window,
// the zero line and the position triangle; the window pages to keep the position in view.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/timer.h"
#include "platform/graph.h"
#include "viewer/dvwvvw_private.h"
#include "wave/dvwvfm.h"

namespace {

int16_t to16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
int32_t to32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// One build of the picture, in window coordinates. The zoom, the accumulator and the vertical
// divisor are 32-bit reals, as the picture depends on their precision.
void wvvwBuildWave(bool complete) {
    const uint16_t C = GetMaxColor();
    const float sx = wvvw.ScaleX;
    const bool lines = wvvw.ShowLines && 565.0L / sx * 2 < 565;
    if (wvvw.ShowAll || lines || wvvw.FullMode) {
        SetFillStyle(SolidFill, 0);
        Bar(0, 0, 563, 214);
        std::fill(std::begin(wvvw.DotL), std::end(wvvw.DotL), INT16_MAX);
        std::fill(std::begin(wvvw.DotR), std::end(wvvw.DotR), INT16_MIN);
    } else {
        for (int col = 0; col < wvvwDotCols; ++col) {
            PutPixel(col, wvvw.DotL[col], 0);
            PutPixel(col, wvvw.DotR[col], 0);
        }
    }
    wvvw.FullMode = wvvw.ShowAll || lines;
    SetColor(C);
    Line(0, 102, 563, 102);

    int64_t start = int64_t(wvvw.WinCentre) - wvvwRound64(281.0L / sx);
    float x = 0;
    if (start < 0) {
        x = static_cast<float>(static_cast<long double>(-start) * sx);
        start = 0;
    }
    wvPosS = static_cast<int32_t>(start);
    int32_t prevCol = wvvwRoundF(x) - 1;
    int32_t prevRowL = 102, prevRowR = 102;
    int32_t peakL = 0, peakR = 0;
    const float d = static_cast<float>(321.25L / wvvw.ScaleY);
    const bool stereo = wvRchanels == 2;
    for (;;) {
        const int32_t col = wvvwRoundF(x);
        if (wvPosS == wvvw.WinCentre) wvvw.CentreX = to16(col);
        if (wvvw.FullMode) {
            uint16_t colour = 0;
            if (wvPosS == wvvwT1) colour = C - 1;
            if (wvPosS == wvvwT2) colour = C - 2;
            if (wvPosS == wvvwM1) colour = C - 3;
            if (wvPosS == wvvwM2) colour = C - 4;
            if (colour != 0) {
                SetColor(colour);
                Line(col, 0, col, 204);
            }
        }
        int16_t L, R;
        getSample(L, R);
        if (!wvvw.ShowAll) {
            peakL = std::max(peakL, std::abs(std::max<int32_t>(L, -32767)));
            peakR = std::max(peakR, std::abs(std::max<int32_t>(R, -32767)));
        }
        if (col != prevCol || wvvw.ShowAll) {
            // Divided in extended precision, then held as 32-bit reals.
            const float yL = static_cast<float>((wvvw.ShowAll ? L : peakL) / static_cast<long double>(d));
            const float yR = static_cast<float>((wvvw.ShowAll ? R : peakR) / static_cast<long double>(d));
            if (!wvvw.ShowAll) peakL = peakR = 0;
            if (std::fabs(yL) > 32767 || std::fabs(yR) > 32767) return;
            const int32_t rowL = 102 - wvvwRoundF(yL), rowR = 102 - wvvwRoundF(yR);
            // Each point is drawn one pass late: the one pending from the previous column.
            auto point = [&](int16_t* dots, int32_t row, int32_t prevRow, uint16_t colour) {
                if (lines) {
                    SetColor(C / 3);
                    Line(prevCol, prevRow, col, row);
                } else if (prevCol >= 0 && prevCol < wvvwDotCols) {
                    dots[prevCol] = to16(prevRow);
                }
                PutPixel(prevCol, prevRow, colour);
            };
            if (wvvw.ShowLeft) point(wvvw.DotL, rowL, prevRowL, C - 4);
            if (stereo && wvvw.ShowRight) point(wvvw.DotR, rowR, prevRowR, C - 3);
            prevCol = col;
            prevRowL = rowL;
            prevRowR = rowR;
        }
        x = x + sx;  // a 32-bit sum
        wvvw.LastBreak = wvvwBreakBuild();
        if (x >= 563 || (wvvw.LastBreak && !complete) || wvPosS > wvRlen) return;
    }
}

}  // namespace

void wvvwPosTriangle(uint16_t colour) {
    const int x = wvvw.PosX;
    SetColor(colour);
    Line(x, 204, x + 10, 213);
    Line(x, 204, x - 10, 213);
    Line(x + 10, 213, x - 10, 213);
    SetFillStyle(SolidFill, colour);
    FloodFill(x, 209, colour);
}

void wvvwDrawWindow(bool recentre, bool complete) {
    if (!wvvw.ShowWave) {
        SetColor(GetMaxColor() - 2);
        Line(wvvwWinX1, wvvwWinY1, wvvwWinX2, wvvwWinY2);
        Line(wvvwWinX1, wvvwWinY2, wvvwWinX2, wvvwWinY1);
        return;
    }
    // The position stays within the window centre +- margin; outside it the window pages.
    const int64_t margin = wvvwRound64(239.275L / wvvw.ScaleX);
    bool need = complete && wvvw.LastBreak;
    int64_t centre = wvvw.WinCentre;
    if (centre - margin > wvvwPos) {
        centre = wvvwPos - margin;
        need = true;
    }
    if (centre + margin < wvvwPos) {
        centre = wvvwPos + margin;
        need = true;
    }
    if (recentre) {
        centre = wvvwPos;
        need = true;
    }
    wvvw.WinCentre = to32(centre);
    WaitVSync();
    SetViewPort(wvvwWinX1, wvvwWinY1, wvvwWinX2, wvvwWinY2, ClipOn);
    if (need) wvvwBuildWave(complete);
    wvvwPosTriangle(0);
    wvvw.PosX = to16(wvvwRound64(wvvw.CentreX + static_cast<long double>(int64_t(wvvwPos) - wvvw.WinCentre) * wvvw.ScaleX));
    wvvwPosTriangle(GetMaxColor() - 3);
    SetViewPort(0, 0, GetMaxX(), GetMaxY(), ClipOff);
}
