// dvwvvw: state and routines shared by the viewer's source files.
#pragma once
#include <cstdint>

#include "framework/kesmora.h"
#include "framework/nibbo.h"
#include "platform/runtime.h"
#include "viewer/dvwvvw.h"

// Window geometry (screen): the wave window and the columns of its picture.
constexpr int wvvwWinX1 = 411, wvvwWinY1 = 149, wvvwWinX2 = 974, wvvwWinY2 = 363;
constexpr int wvvwDotCols = 566;  // dot records: columns 0..565

// The viewer's mouse areas, in the order they are allocated.
enum wvvwtArea : uint8_t {
    waWindow, waScroll1, waScroll100, waZoomX, waZoomY, waM1, waMA, waF1, waF2,
    waAll, waLeft, waRight, waLines, waM2, waMB, waF3, waF4, waBar, waPanel, waCount
};

struct wvvwtState {
    uint8_t Mode = 1;  // 1: the viewer area is shown
    bool ShowWave = true, ShowAll = false, ShowLeft = true, ShowRight = true, ShowLines = true;
    PString FileName;      // the shown file, as given to wvvwNewFile
    bool Saveable = false;  // the shown file had frames when it was loaded: its settings are saved
    float ScaleX = 0;       // pixels per frame
    int32_t ScaleY = 0;     // magnification
    float PresetX[5] = {};  // [1..4]
    int32_t PresetY[5] = {};
    int32_t WinCentre = 0;  // frame drawn at the reference column
    int16_t CentreX = 0;    // column where WinCentre was last drawn
    int16_t PosX = 0;       // column of the position triangle
    bool LastBreak = true;
    bool FullMode = true;   // the last build cleared the window: so does the next
    int32_t NextTick = 0;   // tick count before which the mouse input takes no new action
    int16_t DotL[wvvwDotCols] = {}, DotR[wvvwDotCols] = {};
    int16_t Areas[waCount] = {};
    FullingTimeType OldIdle = nullptr;
    ExitProcType OldExit = nullptr;
    // Right end of the text each information line drew last, so a shorter text can blank
    // what the longer one left (columns 1 and 2, lines 1..8).
    int16_t LineEnd[2][8] = {};
};
extern wvvwtState wvvw;

// Nearest integer, ties to even, held within the 32-bit range (NaN gives 0).
int32_t wvvwRound32(long double v);
int64_t wvvwRound64(long double v);
// The same for a 32-bit real, without a library call (the wave build rounds once a frame).
inline int32_t wvvwRoundF(float v) {
    if (!(v < 0x1p23f && v > -0x1p23f)) return wvvwRound32(v);  // already whole, large, or NaN
    // Adding and taking away 2^23 leaves the nearest whole number, ties to even.
    float r = v >= 0 ? (v + 0x1p23f) - 0x1p23f : -((-v + 0x1p23f) - 0x1p23f);
    return static_cast<int32_t>(r);
}
// The sample rate that times are divided by (a rate of 0 counts as 1).
uint16_t wvvwRate();

// Panel: information, bar and window for the current state; the frames, buttons and areas.
void wvvwRedraw(bool recentre, bool complete);
void wvvwBuildScreen();
void wvvwClearScreen();
void wvvwDrawBar();
// Wave window.
void wvvwDrawWindow(bool recentre, bool complete);
void wvvwPosTriangle(uint16_t colour);
// Input: the idle procedure, the time entry and the hover cursors.
void wvvwIdle();
int64_t wvvwEnterTime(int64_t position);
void wvvwCurPreset();
void wvvwCurZoom();
void wvvwCurMarker();
void wvvwCurScroll();
void wvvwCurAll();
void wvvwCurChannel();
void wvvwCurLines();
// The settings section of a file name: the name itself when a section header can hold it,
// otherwise a stable name of its own.
PString wvvwSectionName(const PString& fileName);
