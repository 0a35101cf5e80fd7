// dvwvvw: the viewer's state, the per-file settings section, the time text and the public
// operations.
#include "viewer/dvwvvw.h"

#include <cmath>
#include <limits>

#include "framework/areas.h"
#include "framework/fkeys.h"
#include "framework/ini.h"
#include "viewer/dvwvvw_private.h"
#include "wave/dvwvfm.h"

int32_t wvvwPos = 0;
int32_t wvvwT1 = 0, wvvwT2 = 0;
int32_t wvvwM1 = 0, wvvwM2 = 0;
wvvwtBreakBuild wvvwBreakBuild = wvvwNoBreak;
bool wvvwWaveWasReBuild = false;

wvvwtState wvvw;

bool wvvwNoBreak() { return false; }

int64_t wvvwRound64(long double v) {
    if (std::isnan(v)) return 0;
    v = std::nearbyint(v);  // the default rounding: to nearest, ties to even
    if (v >= 0x1p63L) return std::numeric_limits<int64_t>::max();
    if (v < -0x1p63L) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t wvvwRound32(long double v) {
    int64_t r = wvvwRound64(v);
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
}

uint16_t wvvwRate() { return wvRfreq ? wvRfreq : 1; }

PString wvvwSec2Str(RealType seconds) {
    if (TestMLed(Scroll)) return "\xFF" "1" + ValToStr(seconds, 0x63);
    int64_t t = wvvwRound64(seconds);
    return "\xFF" "1" + ValToStr(static_cast<RealType>(t / 60), 0x60) + ":" +
           ValToStr(static_cast<RealType>(t % 60), 0x48);
}

// ---- the settings section ----

namespace {

uint32_t crc32(const PString& s) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 1; i <= Length(s); ++i) {
        c ^= s[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

}  // namespace

PString wvvwSectionName(const PString& fileName) {
    // A header holds 30 characters of a name and no empty one; a byte below 20h breaks its line
    // (1Ah ends the text, CR splits it); the program's own sections and the names made here
    // stay apart.
    bool keep = Length(fileName) > 0 && Length(fileName) <= ini_tBlkName::capacity() && !(fileName == "Editor") &&
                !(fileName == "KesmInfo") && !(Length(fileName) > 0 && fileName[1] == '~');
    for (size_t i = 1; keep && i <= Length(fileName); ++i) keep = fileName[i] >= 0x20;
    if (keep) return fileName;
    static const char digits[] = "0123456789ABCDEF";
    uint32_t crc = crc32(fileName);
    PString s = "~";
    for (int k = 7; k >= 0; --k) s += digits[(crc >> (4 * k)) & 15];
    s += '~';
    int from = static_cast<int>(Length(fileName)) - 19;
    PString tail = Copy(fileName, from < 1 ? 1 : from, 20);
    for (size_t i = 1; i <= Length(tail); ++i)
        if (tail[i] < 0x20) tail[i] = '_';
    return s + tail;
}

namespace {

// Zoom keys store pixels per frame times 1000.
float zoomFrom(const ini_tPrmName& key, long double byDefault) {
    int32_t v;
    if (!getL(key, v)) return static_cast<float>(v / 1000.0L);
    return static_cast<float>(byDefault);
}

int32_t numberFrom(const ini_tPrmName& key, int32_t byDefault) {
    int32_t v;
    return getL(key, v) ? byDefault : v;
}

void wvvwGetBool(const ini_tPrmName& key, bool& b) {
    int32_t v;
    if (!getL(key, v)) b = v != 0;
}

void wvvwPutBool(const ini_tPrmName& key, bool b) { putL(key, b ? 1 : 0); }

void putZoom(const ini_tPrmName& key, float zoom) { putL(key, wvvwRound32(static_cast<long double>(zoom) * 1000)); }

template <typename T>
T limited(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

void wvvwLoadIni() {
    const long double second = 565.0L / wvvwRate();  // a window of one second
    openI(wvvwSectionName(wvvw.FileName));
    wvvw.ScaleX = zoomFrom("Scale X", second);
    wvvw.PresetX[1] = zoomFrom("F 1 X", second * 2);
    wvvw.PresetX[2] = zoomFrom("F 2 X", second / 2);
    wvvw.PresetX[3] = zoomFrom("F 3 X", 5);
    wvvw.PresetX[4] = zoomFrom("F 4 X", 10);
    wvvw.ScaleY = numberFrom("Scale Y", 1);
    wvvw.PresetY[1] = numberFrom("F 1 Y", 1);
    wvvw.PresetY[2] = numberFrom("F 2 Y", 4);
    wvvw.PresetY[3] = numberFrom("F 3 Y", 16);
    wvvw.PresetY[4] = numberFrom("F 4 Y", 256);
    wvvwT1 = numberFrom("Pos 1", 0);
    wvvwT2 = numberFrom("Pos 2", INT32_MAX);
    wvvwM1 = numberFrom("Pos A", 0);
    wvvwM2 = numberFrom("Pos B", INT32_MAX);
    wvvwPos = numberFrom("Marker pos", 0);  // missing or not a number: the start
    wvvwGetBool("Show wave", wvvw.ShowWave);
    wvvwGetBool("Show all samples", wvvw.ShowAll);
    wvvwGetBool("Show left samples", wvvw.ShowLeft);
    wvvwGetBool("Show right samples", wvvw.ShowRight);
    wvvwGetBool("Show lines", wvvw.ShowLines);
    closeI();
    // A zoom of 0 or less, or no magnification, cannot be drawn: the input's limits hold
    // from the start.
    if (!(wvvw.ScaleX >= 0.001L)) wvvw.ScaleX = 0.001f;
    if (wvvw.ScaleX > 565.0f) wvvw.ScaleX = 565.0f;
    wvvw.ScaleY = limited<int32_t>(wvvw.ScaleY, 1, 65535);
}

void wvvwSaveIni() {
    if (Length(wvvw.FileName) == 0 || !wvvw.Saveable) return;
    openI(wvvwSectionName(wvvw.FileName));
    putZoom("Scale X", wvvw.ScaleX);
    putZoom("F 1 X", wvvw.PresetX[1]);
    putZoom("F 2 X", wvvw.PresetX[2]);
    putZoom("F 3 X", wvvw.PresetX[3]);
    putZoom("F 4 X", wvvw.PresetX[4]);
    putL("Scale Y", wvvw.ScaleY);
    putL("F 1 Y", wvvw.PresetY[1]);
    putL("F 2 Y", wvvw.PresetY[2]);
    putL("F 3 Y", wvvw.PresetY[3]);
    putL("F 4 Y", wvvw.PresetY[4]);
    putL("Pos 1", wvvwT1);
    putL("Pos 2", wvvwT2);
    putL("Pos A", wvvwM1);
    putL("Pos B", wvvwM2);
    putL("Marker pos", wvvwPos);
    wvvwPutBool("Show wave", wvvw.ShowWave);
    wvvwPutBool("Show all samples", wvvw.ShowAll);
    wvvwPutBool("Show left samples", wvvw.ShowLeft);
    wvvwPutBool("Show right samples", wvvw.ShowRight);
    wvvwPutBool("Show lines", wvvw.ShowLines);
    closeI();
}

void wvvwClampLen(int32_t& v) {
    if (v > wvRlen) v = wvRlen;
}

void wvvwExit() {
    ExitProc = wvvw.OldExit;
    wvvwSaveIni();
}

}  // namespace

// ---- public operations ----

void wvvwNewFile(const PString& name) {
    wvvwSaveIni();
    wvvw.FileName = name;
    // A file without frames shows nothing: its stored markers are not overwritten.
    wvvw.Saveable = wvRlen > 0;
    wvvwLoadIni();
    wvvwClampLen(wvvwT1);
    wvvwClampLen(wvvwT2);
    wvvwClampLen(wvvwM1);
    wvvwClampLen(wvvwM2);
    wvvwClampLen(wvvwPos);
    wvvwRedraw(true, true);
}

void wvvwNewPos(int32_t position, bool complete) {
    wvvwPos = position;
    wvvwRedraw(false, complete);
}

void wvvwBlockSelect(uint8_t mode) {
    if (mode == wvvw.Mode) return;
    MouseOff();
    if (wvvw.Mode == 1) wvvwClearScreen();
    wvvw.Mode = mode;
    if (mode == 1) wvvwBuildScreen();
    MouseOn();
}

void wvvwInit() {
    wvvw = wvvwtState{};
    wvvwPos = wvvwT1 = wvvwT2 = wvvwM1 = wvvwM2 = 0;
    wvvwWaveWasReBuild = false;
    wvvw.OldIdle = FullingTime;
    FullingTime = wvvwIdle;
    wvvw.OldExit = ExitProc;
    ExitProc = wvvwExit;
    wvvwBreakBuild = wvvwNoBreak;
    CtrlSelect[unWvvw] = wvvwBlockSelect;
    MouseOff();
    wvvwBuildScreen();
    MouseOn();
}
