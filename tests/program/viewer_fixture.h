// The viewer inside the real program: a 44.1 kHz stereo fixture, files opened as the editor
// opens them, settings sections written ahead, and clicks on the panel.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_fixture.h"
#include "tests/wave/wave_fixture.h"
#include "viewer/dvwvvw.h"
#include "viewer/dvwvvw_private.h"
#include "wave/dvwvfm.h"

namespace viewertest {

constexpr uint16_t C = 255;  // GetMaxColor of the 256-colour mode
constexpr int kFrames = 441000;  // ten seconds
constexpr int kLoud = 100002;    // the one loud frame of the fixture: left 30000, right -20000

struct Rect {
    int x1, y1, x2, y2;
};
// The 19 areas in the order the panel allocates them.
const Rect kAreas[19] = {
    {411, 149, 974, 363},                                                                     // wave window
    {410, 369, 475, 387}, {480, 369, 545, 387}, {550, 369, 615, 387}, {620, 369, 685, 387},  // row 1
    {690, 369, 755, 387}, {760, 369, 825, 387}, {830, 369, 895, 387}, {900, 369, 965, 387},
    {410, 392, 475, 410}, {480, 392, 545, 410}, {550, 392, 615, 410}, {620, 392, 685, 410},  // row 2
    {690, 392, 755, 410}, {760, 392, 825, 410}, {830, 392, 895, 410}, {900, 392, 965, 410},
    {410, 415, 975, 435},                                                                     // overview bar
    {405, 10, 980, 440},                                                                      // panel
};

// The window's pixel at column c and row r.
inline uint8_t win(const Frame& f, int c, int r) { return f.at(wvvwWinX1 + c, wvvwWinY1 + r); }

// Stereo 16-bit frames as file bytes.
inline std::string stereo(const std::vector<wvtFrame>& f) {
    std::string s;
    for (auto& fr : f) s += wavetest::le16(uint16_t(fr.L)) + wavetest::le16(uint16_t(fr.R));
    return s;
}

struct ViewerTest : ProgramTest {
    // The fixture: ten seconds of silence at 44.1 kHz, 16-bit stereo, with one loud frame.
    void writeFixture(const std::string& file, int frames = kFrames) {
        std::vector<wvtFrame> f(frames);
        if (kLoud < frames) f[kLoud] = {30000, -20000};
        writeWave(file, f);
    }
    void writeWave(const std::string& file, const std::vector<wvtFrame>& f, uint32_t rate = 44100) {
        wavetest::Wav w;
        w.freq = rate;
        w.data = stereo(f);
        put(file, w.build());
    }
    // A settings file holding the viewer's section of the file with these lines.
    void presetSection(const std::string& file, const std::string& lines) {
        put(DUVO_NAME ".ini", "[" + wvvwSectionName(PString::fromBytes(file)).str() + "]\r\n" + lines);
    }
    // Opens the file as the editor does, by its name in the test's directory (the current one).
    void open(const std::string& file) { openName(PString::fromBytes(file)); }
    void openName(const PString& n) {
        wvfmNewFile(n, PString());
        wvvwNewFile(n);
        wvvwBlockSelect(1);
    }
    // A click with one button on a point of an area: the cursor's inner square lies inside it.
    static std::string click(int area, const std::string& button = "left", int dx = 25) {
        const Rect& r = kAreas[area];
        int x = r.x1 + dx, y = area == waWindow ? 250 : r.y1 + 1;
        return "mouse " + std::to_string(x) + " " + std::to_string(y) + "\nwait 20ms\nbutton " + button +
               " down\nwait 30ms\nbutton " + button + " up\nwait 150ms\n";
    }
};

}  // namespace viewertest
