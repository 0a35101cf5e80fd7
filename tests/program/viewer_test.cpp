// The wave viewer inside the real program.
#include <gtest/gtest.h>

#include "platform/graph.h"
#include "tests/support/program_fixture.h"
#include "tests/wave/wave_fixture.h"
#include "viewer/dvwvvw.h"
#include "viewer/dvwvvw_private.h"
#include "wave/dvwvfm.h"

namespace {

struct ViewerTest : ProgramTest {
    // Opens the file as the editor does.
    void open(const std::string& file) {
        wvfmNewFile(name(file), PString());
        wvvwNewFile(name(file));
        wvvwBlockSelect(1);
    }
};

struct Rect {
    int x1, y1, x2, y2;
};
// The 19 areas in the order the panel allocates them.
const Rect kAreas[19] = {
    {411, 149, 974, 363},                                                              // wave window
    {410, 369, 475, 387}, {480, 369, 545, 387}, {550, 369, 615, 387}, {620, 369, 685, 387},  // row 1
    {690, 369, 755, 387}, {760, 369, 825, 387}, {830, 369, 895, 387}, {900, 369, 965, 387},
    {410, 392, 475, 410}, {480, 392, 545, 410}, {550, 392, 615, 410}, {620, 392, 685, 410},  // row 2
    {690, 392, 755, 410}, {760, 392, 825, 410}, {830, 392, 895, 410}, {900, 392, 965, 410},
    {410, 415, 975, 435},                                                              // overview bar
    {405, 10, 980, 440},                                                               // panel
};

TEST_F(ViewerTest, AtStartUpThePanelShowsItsFramesAndButtonsWithoutTexts) {
    auto r = run([&] {
        const uint16_t C = GetMaxColor();
        for (int i = 0; i < 19; ++i) {
            const TMouseAreaRec& a = MouseAreas[wvvw.Areas[i]];
            EXPECT_EQ(wvvw.Areas[i], i);
            EXPECT_EQ(a.Status, sActive);
            EXPECT_EQ(a.x1, kAreas[i].x1) << i;
            EXPECT_EQ(a.y1, kAreas[i].y1) << i;
            EXPECT_EQ(a.x2, kAreas[i].x2) << i;
            EXPECT_EQ(a.y2, kAreas[i].y2) << i;
        }
        EXPECT_EQ(MouseAreas[wvvw.Areas[waWindow]].curs, StandartMouseCursor);
        EXPECT_EQ(MouseAreas[wvvw.Areas[waPanel]].curs, StandartMouseCursor);
        EXPECT_EQ(MouseAreas[wvvw.Areas[waBar]].curs, wvvwCurScroll);
        // Frames: the panel in blue, the window in yellow; the button frames in their colours.
        for (int x = 405; x <= 980; ++x) ASSERT_EQ(GetPixel(x, 10), C) << x;
        for (int y = 148; y <= 364; ++y) ASSERT_EQ(GetPixel(410, y), C - 4) << y;
        const int k[16] = {1, 1, 2, 0, 3, 3, 4, 4, 3, 2, 2, 1, 3, 3, 4, 4};
        for (int i = 0; i < 16; ++i) EXPECT_EQ(GetPixel(kAreas[1 + i].x1, kAreas[1 + i].y1 + 9), C - k[i]) << i;
        EXPECT_EQ(GetPixel(410, 425), C - 4);
        // No file: no texts, an empty window.
        for (int y = 15; y < 143; ++y)
            for (int x = 406; x < 980; ++x) ASSERT_EQ(GetPixel(x, y), 0) << x << "," << y;
        for (int y = 149; y <= 363; ++y)
            for (int x = 411; x <= 974; ++x) ASSERT_EQ(GetPixel(x, y), 0) << x << "," << y;
        EXPECT_FALSE(wvvwWaveWasReBuild);
    });
    EXPECT_EQ(r.code, 0);
    // No file shown: nothing is written to the settings file at exit.
    EXPECT_EQ(settings(), "[KesmInfo]\r\n");
}

}  // namespace
