// The wave window and the panel's redraws inside the real program: builds in dot mode against
// fresh builds, the break test, reviewed pictures, the hover cursors, the mouse cursor during
// redraws, the viewer switched off and on.
#include <gtest/gtest.h>

#include <set>

#include "app/ctrl.h"
#include "framework/qor.h"
#include "platform/bios.h"
#include "platform/graph.h"
#include "platform/runtime.h"
#include "tests/program/viewer_fixture.h"
#include "tests/support/golden.h"
#include "tests/support/shaped_wave.h"

namespace viewertest {
namespace {

Frame windowOf(const Frame& f) {
    Frame w;
    for (int y = wvvwWinY1; y <= wvvwWinY2; ++y)
        for (int x = wvvwWinX1; x <= wvvwWinX2; ++x) w.px.push_back(f.at(x, y));
    return w;
}

// The window built afresh for the state as it stands: cleared, same centre.
Frame freshBuild(ProgramTest& t) {
    wvvw.FullMode = true;
    wvvw.LastBreak = true;
    wvvwRedraw(false, true);
    return windowOf(t.frame());
}

TEST_F(ViewerTest, ScrollingInDotModeLeavesWhatAFreshBuildDraws) {
    writeWave("w.wav", shapedWave(kFrames));
    auto r = run([&] {
        open("w.wav");
        wvvwPos = 100000;
        wvvwRedraw(true, true);
        // Three steps of 10000 frames forwards and one back, the wave redrawn in dot mode each time.
        session("down lshift\n" + click(waScroll100, "right") + click(waScroll100, "right") +
                click(waScroll100, "right") + click(waScroll100) + "up lshift\nmouse 100 600\nwait 100ms\n");
        EXPECT_EQ(wvvwPos, 120000);
        EXPECT_FALSE(wvvw.FullMode);
        Frame scrolled = windowOf(frame());
        EXPECT_TRUE(scrolled.px == freshBuild(*this).px);
        // The right channel switched off: its dots of the picture before are gone, column 0 too.
        session(click(waRight, "right") + "mouse 100 600\nwait 100ms\n");
        Frame w = windowOf(frame());
        for (int y = 0; y < 204; ++y)
            for (int x = 0; x < 564; ++x) ASSERT_NE(w.px[y * 564 + x], C - 3) << x << "," << y;
        EXPECT_TRUE(w.px == freshBuild(*this).px);
    });
    EXPECT_EQ(r.code, 0);
}

// A break test of our own: true from its n-th call on.
struct Breaker {
    static inline int calls = 0, n = 0;
    static bool test() { return ++calls >= n; }
};

TEST_F(ViewerTest, ABuildStopsWhereTheBreakTestSaysAndACompleteRedrawFinishesIt) {
    writeFixture("a.wav");
    presetSection("a.wav", "Scale X=1000\r\nMarker pos=" + std::to_string(kLoud) + "\r\n\r\n");
    auto r = run([&] {
        open("a.wav");
        const int loudColumn = 281;
        Frame before = frame();
        EXPECT_EQ(win(before, loudColumn, 102 - 93), C - 4);
        // The position moves out of the window's band: the window pages and rebuilds, cut
        // short after 150 frames, that is 150 columns at one pixel a frame.
        const int32_t pos = kLoud + 400;
        const int32_t start = pos + 239 - 281;  // the new centre is the position + the margin
        Breaker::calls = 0;
        Breaker::n = 150;
        wvvwBreakBuild = Breaker::test;
        wvvwNewPos(pos, false);
        EXPECT_EQ(Breaker::calls, 150);
        EXPECT_EQ(wvPosS, start + 150);
        EXPECT_TRUE(wvvw.LastBreak);
        Frame cut = frame();
        // Left of the cut the silence's dots; right of it the zero line alone, the old dots erased.
        for (int c = 0; c <= 147; ++c) EXPECT_EQ(win(cut, c, 102), C - 3) << c;
        for (int c = 150; c < 564; ++c) {
            EXPECT_EQ(win(cut, c, 102), C) << c;
            for (int y = 0; y < 102; ++y) ASSERT_EQ(win(cut, c, y), 0) << c << "," << y;
        }
        // Outside the window nothing but the texts and the bar changed.
        for (int y = 148; y <= 440; ++y)
            for (int x = 405; x <= 980; ++x)
                if ((x < wvvwWinX1 || x > wvvwWinX2 || y < wvvwWinY1 || y > wvvwWinY2) && (y < 416 || y > 434)) {
                    ASSERT_EQ(cut.at(x, y), before.at(x, y)) << x << "," << y;
                }
        // A redraw that need not be complete does not rebuild; a complete one does, to the end.
        Breaker::calls = 0;
        wvvwNewPos(pos, false);
        EXPECT_EQ(Breaker::calls, 0);
        wvvwBreakBuild = wvvwNoBreak;
        wvvwNewPos(pos, true);
        EXPECT_FALSE(wvvw.LastBreak);
        Frame done = windowOf(frame());
        EXPECT_TRUE(done.px == freshBuild(*this).px);
    });
    EXPECT_EQ(r.code, 0);
}

// The window's rectangle of a screenshot.
testpng::Image windowShot(ProgramTest& t, const std::string& file) {
    t.session("mouse 100 600\nwait 50ms\nscreenshot " + file + "\n");
    return testpng::crop(t.shot(file), wvvwWinX1, wvvwWinY1, wvvwWinX2 - wvvwWinX1 + 1, wvvwWinY2 - wvvwWinY1 + 1);
}

TEST_F(ViewerTest, ReviewedPicturesOfTheWindow) {
    writeWave("w.wav", shapedWave(kFrames));
    auto r = run([&] {
        open("w.wav");
        // Peaks: one second in the window, the position at five seconds.
        wvvwPos = 5 * 44100;
        wvvwRedraw(true, true);
        golden::expectPng(windowShot(*this, "peaks.png"), "viewer-window-peaks");
        // Crossed out over it.
        wvvw.ShowWave = false;
        wvvwRedraw(true, true);
        golden::expectPng(windowShot(*this, "crossed.png"), "viewer-window-crossed");
        // All samples at one pixel a frame, magnification 2.
        wvvw.ShowWave = wvvw.ShowAll = true;
        wvvw.ScaleX = 1;
        wvvw.ScaleY = 2;
        wvvwRedraw(true, true);
        golden::expectPng(windowShot(*this, "all.png"), "viewer-window-all");
        // Lines at five pixels a frame, with the four markers' lines in view.
        wvvw.ShowAll = false;
        wvvw.ScaleX = 5;
        wvvw.ScaleY = 1;
        wvvwT1 = wvvwPos - 20;
        wvvwT2 = wvvwPos + 10;
        wvvwM1 = wvvwPos - 40;
        wvvwM2 = wvvwPos + 30;
        wvvwRedraw(true, true);
        Frame f = frame();
        const int32_t markers[4] = {wvvwT1, wvvwT2, wvvwM1, wvvwM2};
        for (int k = 0; k < 4; ++k) {
            int col = wvvw.CentreX + (markers[k] - wvvwPos) * 5;
            EXPECT_EQ(win(f, col, 0), C - 1 - k) << k;
            EXPECT_EQ(win(f, col, 204), C - 1 - k) << k;
        }
        EXPECT_EQ(wvvw.CentreX, 280);  // 281 / 5 rounds to 56 frames left of the centre
        golden::expectPng(windowShot(*this, "lines.png"), "viewer-window-lines");
        // Exactly two pixels a frame: no lines mode.
        wvvw.ScaleX = 2;
        wvvwRedraw(true, true);
        EXPECT_FALSE(wvvw.FullMode);
    });
    EXPECT_EQ(r.code, 0);
}

// Whether any pixel of the window's rows 0..204 at column c has the colour.
bool columnHas(const Frame& f, int c, uint8_t colour) {
    for (int y = 0; y <= 204; ++y)
        if (win(f, c, y) == colour) return true;
    return false;
}

TEST_F(ViewerTest, MarkerLinesOnlyInBuildsThatClearTheWindowAndTheClearingCarriesOver) {
    writeWave("w.wav", shapedWave(kFrames));
    auto r = run([&] {
        open("w.wav");
        wvvwPos = 5 * 44100;
        wvvw.ScaleX = 1;
        wvvwT1 = wvvwPos - 20;
        wvvwT2 = wvvwPos + 30;
        wvvwRedraw(true, true);
        // Dot mode: the markers show on the bar only.
        Frame f = frame();
        EXPECT_FALSE(wvvw.FullMode);
        EXPECT_FALSE(columnHas(f, 281 - 20, C - 1));
        EXPECT_FALSE(columnHas(f, 281 + 30, C - 2));
        // Lines at five pixels a frame: the marker lines.
        wvvw.ScaleX = 5;
        wvvwRedraw(true, true);
        f = frame();
        EXPECT_TRUE(wvvw.FullMode);
        EXPECT_TRUE(columnHas(f, wvvw.CentreX - 100, C - 1));
        EXPECT_TRUE(columnHas(f, wvvw.CentreX + 150, C - 2));
        // Back to dots at two pixels a frame: the build after a lines build clears the window,
        // so neither the grey lines nor the marker lines stay.
        wvvw.ScaleX = 2;
        wvvwRedraw(true, true);
        f = frame();
        EXPECT_FALSE(wvvw.FullMode);
        for (int c = 0; c < 564; ++c) {
            ASSERT_FALSE(columnHas(f, c, C - 1)) << c;
            ASSERT_FALSE(columnHas(f, c, C / 3)) << c;
        }
        EXPECT_TRUE(windowOf(f).px == freshBuild(*this).px);
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(ViewerTest, WhereBuildsBeginAndEnd) {
    writeFixture("a.wav", 600000);
    auto r = run([&] {
        open("a.wav");
        // The widest zoom from the start of the file: the 32-bit accumulator gains 0.001 in
        // steps of 2^-14 beyond 512 pixels, so the build reaches column 563 after 561584
        // frames, not the 563000 of exact arithmetic.
        wvvw.ScaleX = 0.001f;
        wvvwPos = 281000;  // 281 / 0.001f rounds to 281000: the build starts at frame 0
        wvvwRedraw(true, true);
        EXPECT_EQ(wvPosS, 561584);
        // The window centre at frame 10, one pixel a frame: frame 0 lies at column 271, the first
        // dot drawn one column left of it, the columns before it empty; the build ends as column
        // 563 begins, with the point of column 562 still pending.
        wvvw.ScaleX = 1;
        wvvwPos = 10;
        wvvwRedraw(true, true);
        Frame f = frame();
        EXPECT_EQ(wvvw.CentreX, 281);
        for (int c = 0; c < 564; ++c) ASSERT_EQ(win(f, c, 102), c >= 270 && c <= 561 ? C - 3 : C) << c;
        // Magnification 1024: the loud frame (30000 / (321.25 / 1024) = 95626 rows) ends the
        // build where it is read, whatever the channel switches; the point pending from the
        // column before is not drawn, the columns to the right keep only the zero line.
        for (bool shown : {true, false}) {
            wvvw.ShowLeft = wvvw.ShowRight = shown;
            wvvw.ScaleY = 1024;
            wvvwPos = kLoud;
            wvvwRedraw(true, true);
            EXPECT_EQ(wvPosS, kLoud + 1) << shown;
            if (shown) {
                f = frame();
                EXPECT_EQ(win(f, 279, 102), C - 3);
                for (int c = 280; c < 564; ++c)
                    for (int y = 0; y <= 102; ++y) ASSERT_EQ(win(f, c, y), y == 102 ? C : 0) << c << "," << y;
            }
        }
    });
    EXPECT_EQ(r.code, 0);
}

// ---- hover cursors ----

using Pixels = std::set<std::pair<int, int>>;

// Draws the shape with the box at (100, 500) on black and gives its lit pixels (box-relative),
// checking they all have the colour and nothing outside the box changed.
Pixels drawn(void (*shape)(), uint16_t colour) {
    SetFillStyle(SolidFill, 0);
    Bar(60, 460, 160, 560);
    MouseX = 100;
    MouseY = 500;
    shape();
    Pixels lit;
    for (int y = 460; y <= 560; ++y)
        for (int x = 60; x <= 160; ++x)
            if (GetPixel(x, y) != 0) {
                EXPECT_EQ(GetPixel(x, y), colour) << x << "," << y;
                EXPECT_TRUE(x >= 100 && x <= 116 && y >= 500 && y <= 516) << x << "," << y;
                lit.insert({x - 100, y - 500});
            }
    return lit;
}
void addLine(Pixels& p, int x1, int y1, int x2, int y2) {  // horizontal, vertical or 45 degrees
    int n = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    for (int i = 0; i <= n; ++i) p.insert({x1 + (x2 - x1) * i / n, y1 + (y2 - y1) * i / n});
}
void addRect(Pixels& p, int x1, int y1, int x2, int y2) {
    addLine(p, x1, y1, x2, y1), addLine(p, x1, y2, x2, y2), addLine(p, x1, y1, x1, y2), addLine(p, x2, y1, x2, y2);
}
// Waits on the machine's clock until the BIOS tick count satisfies the test.
void untilTick(bool (*ok)(uint32_t)) {
    while (!ok(BiosTicks())) BiosWait(0, 1000);
}

TEST_F(ViewerTest, TheHoverCursorsByPixel) {
    auto r = run([&] {
        MouseOff();
        Pixels want;
        addRect(want, 0, 13, 3, 15);
        addRect(want, 9, 0, 15, 7);
        EXPECT_EQ(drawn(wvvwCurPreset, C - 5), want);

        want.clear();
        addLine(want, 0, 7, 15, 7);
        addLine(want, 3, 4, 0, 7);
        addLine(want, 3, 10, 0, 7);
        addLine(want, 12, 4, 15, 7);
        addLine(want, 12, 10, 15, 7);
        EXPECT_EQ(drawn(wvvwCurScroll, C - 4), want);

        // The zoom circle's radius: bits 2-4 of the tick count.
        untilTick([](uint32_t t) { return ((t >> 2) & 7) == 0; });
        EXPECT_EQ(drawn(wvvwCurZoom, C - 5), (Pixels{{7, 7}}));
        untilTick([](uint32_t t) { return ((t >> 2) & 7) == 7; });
        Pixels circle = drawn(wvvwCurZoom, C - 5);
        for (auto p : {std::pair{14, 7}, {0, 7}, {7, 0}, {7, 14}}) EXPECT_TRUE(circle.count(p)) << p.first << "," << p.second;
        EXPECT_FALSE(circle.count({7, 7}));

        // The channel switch's arm follows bit 4 of the tick count.
        untilTick([](uint32_t t) { return (t & 0x10) == 0; });
        Pixels left = drawn(wvvwCurChannel, C - 3);
        untilTick([](uint32_t t) { return (t & 0x10) != 0; });
        Pixels right = drawn(wvvwCurChannel, C - 3);
        for (Pixels* p : {&left, &right}) {
            for (int y = 0; y <= 5; ++y) EXPECT_TRUE(p->count({8, y}));
            for (int y = 11; y <= 16; ++y) EXPECT_TRUE(p->count({4, y}) && p->count({12, y}));
        }
        EXPECT_TRUE(left.count({6, 8}) && !left.count({10, 8}));
        EXPECT_TRUE(right.count({10, 8}) && !right.count({6, 8}));

        Pixels peaks = drawn(wvvwCurLines, C - 5);
        for (int i = 0; i < 3; ++i)
            for (auto p : {std::pair{5 * i, 12}, {5 * i + 2, 3}, {5 * i + 4, 12}})
                EXPECT_TRUE(peaks.count(p)) << p.first << "," << p.second;
        EXPECT_FALSE(peaks.count({2, 12}));

        // The marker arrow in lines 3 pixels wide; the width is 1 again afterwards.
        Pixels arrow = drawn(wvvwCurMarker, C - 3);
        for (int y = 0; y <= 15; ++y) EXPECT_TRUE(arrow.count({6, y}) && arrow.count({7, y}) && arrow.count({8, y})) << y;
        EXPECT_TRUE(arrow.count({2, 7}) && arrow.count({12, 7}));
        SetColor(1);
        Line(200, 600, 300, 600);
        EXPECT_EQ(GetPixel(250, 599), 0);

        // Random offsets: 21 pixels, or 21 + 0..199 while all samples are shown.
        for (bool all : {false, true}) {
            wvvw.ShowAll = all;
            RandSeed = 4321;
            Pixels dots = drawn(wvvwCurAll, C - 5);
            RandSeed = 4321;
            Pixels expect;
            int n = 20 + (all ? Random(200) : 0);
            for (int i = 0; i <= n; ++i) {
                int x = Random(15);
                expect.insert({x, Random(15)});
            }
            EXPECT_EQ(dots, expect) << all;
        }
    });
    EXPECT_EQ(r.code, 0);
}

// ---- the mouse cursor during redraws ----

TEST_F(ViewerTest, RedrawsHideTheCursorWhereTheyDrawAndLeaveNoTraceOfIt) {
    writeFixture("a.wav");
    auto r = run([&] {
        open("a.wav");
        auto positionLine = [] {
            return "\xFF" "2" "Позиция окна: " "\xFF" "3" + ValToStr(wvvwPos, 0x78) + "\xFF" "2 / " +
                   wvvwSec2Str(wvvwPos / 44100.0L);
        };
        // Over the position's digits: the redraw changes them under the cursor.
        session("mouse 836 16\nwait 50ms\n");
        ASSERT_TRUE(NoMouse);
        wvvwNewPos(123456, false);
        EXPECT_TRUE(NoMouse);  // drawn again afterwards
        session("mouse 100 600\nwait 50ms\n");
        EXPECT_TRUE(fontTextAt(frame(), 692, 15, positionLine(), 0));
        // Over the window: hidden while it is rebuilt, then drawn again; the window is the fresh one.
        session("mouse 700 250\nwait 50ms\n");
        wvvwNewPos(300000, true);
        EXPECT_TRUE(NoMouse);
        session("mouse 100 600\nwait 50ms\n");
        Frame after = windowOf(frame());
        EXPECT_TRUE(after.px == freshBuild(*this).px);
        // Over a button: the redraw leaves the cursor as it is.
        session("mouse 435 370\nwait 50ms\n");
        Frame over = frame();
        wvvwNewPos(300001, false);
        Frame still = frame();
        for (int y = 370; y <= 386; ++y)
            for (int x = 435; x <= 451; ++x) ASSERT_EQ(still.at(x, y), over.at(x, y)) << x << "," << y;
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(ViewerTest, AShorterTextBlanksWhatTheLongerOneLeft) {
    const std::string longName = std::string(90, 'n') + ".wav";
    writeFixture(longName);
    writeFixture("a.wav");
    auto r = run([&] {
        open(longName);
        Frame f = frame();
        // The long name's line stops inside the panel: its frame at x 980 and the gap before the
        // control panel stay as they were.
        for (int y = 15; y <= 30; ++y) {
            ASSERT_EQ(f.at(980, y), C) << y;
            for (int x = 981; x < 990; ++x) ASSERT_EQ(f.at(x, y), 0) << x << "," << y;
        }
        EXPECT_NE(f.at(960 + 3, 22), 0);  // its tail behind column 2's first line
        open("a.wav");
        f = frame();
        const int end = 410 + 8 * 13;  // 'Файл: "a.wav"'
        for (int y = 15; y <= 30; ++y) {
            for (int x = end; x < 692; ++x) ASSERT_EQ(f.at(x, y), 0) << x << "," << y;
            for (int x = 957; x < 980; ++x) ASSERT_EQ(f.at(x, y), 0) << x << "," << y;
        }
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(ViewerTest, SwitchedOffAndOnThePanelComesBackRecentred) {
    writeFixture("a.wav");
    auto r = run([&] {
        open("a.wav");
        wvvwWaveWasReBuild = false;
        wvvwBlockSelect(1);  // the mode in force: nothing drawn
        EXPECT_FALSE(wvvwWaveWasReBuild);
        session("mouse 100 600\nwait 50ms\n");
        Frame shown = frame();
        wvvwBlockSelect(0);
        Frame off = frame();
        for (int y = 10; y <= 440; ++y)
            for (int x = 405; x <= 980; ++x) ASSERT_EQ(off.at(x, y), 0) << x << "," << y;
        for (int i = 0; i < waCount; ++i) EXPECT_EQ(MouseAreas[wvvw.Areas[i]].Status, sFree) << i;
        // Hidden: the position moves, nothing is drawn, the input is off.
        wvvwNewPos(250000, false);
        EXPECT_FALSE(wvvwWaveWasReBuild);
        session(click(waScroll1) + "mouse 100 600\nwait 50ms\n");
        EXPECT_EQ(wvvwPos, 250000);
        EXPECT_TRUE(frame().px == off.px);
        wvvwBlockSelect(1);
        EXPECT_TRUE(wvvwWaveWasReBuild);
        EXPECT_EQ(wvvw.WinCentre, 250000);
        for (int i = 0; i < waCount; ++i) EXPECT_EQ(MouseAreas[wvvw.Areas[i]].Status, sActive) << i;
        // Frames and buttons as before.
        Frame on = frame();
        for (int y = 364; y <= 440; ++y)
            for (int x = 405; x <= 980; ++x)
                if (y < 416 || y > 434) {
                    ASSERT_EQ(on.at(x, y), shown.at(x, y)) << x << "," << y;
                }
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(ViewerTest, TheControlPanelsViewerButtonsHideAndShowIt) {
    writeFixture("a.wav");
    auto r = run([&] {
        open("a.wav");
        EXPECT_EQ(CtrlSelect[unWvvw], wvvwBlockSelect);
        session("mouse 100 600\nwait 50ms\n");
        Frame shown = frame();
        // The pressed button's own key: nothing, the key stays.
        session("key 7\nwait 100ms\n");
        EXPECT_EQ(KeyInRes[0], '7');
        EXPECT_EQ(wvvw.Mode, 1);
        session("key 6\nwait 100ms\n");
        EXPECT_EQ(wvvw.Mode, 0);
        EXPECT_TRUE(UnitsModes[umWvvwOff].Active);
        for (int y = 10; y <= 440; ++y)
            for (int x = 405; x <= 980; ++x) ASSERT_EQ(GetPixel(x, y), 0) << x << "," << y;
        // No live area of the viewer is left (the panel's buttons take the freed entries again).
        for (auto& a : MouseAreas) EXPECT_FALSE(a.Status == sActive && a.x1 >= 405 && a.x2 <= 980 && a.y2 <= 440);
        // Shown again by a click on "7": the same panel, the file recentred on its position.
        session("mouse 995 " + std::to_string(10 + 55 * umWvvwOn + 10) +
                "\nwait 50ms\nbutton left down\nwait 50ms\nbutton left up\nwait 100ms\nmouse 100 600\nwait 50ms\n");
        EXPECT_EQ(wvvw.Mode, 1);
        EXPECT_TRUE(UnitsModes[umWvvwOn].Active);
        Frame again = frame();
        for (int y = 10; y <= 440; ++y)
            for (int x = 405; x <= 980; ++x) ASSERT_EQ(again.at(x, y), shown.at(x, y)) << x << "," << y;
    });
    EXPECT_EQ(r.code, 0);
}

}  // namespace
}  // namespace viewertest
