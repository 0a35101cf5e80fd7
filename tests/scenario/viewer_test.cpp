// The viewer as a user meets it in duvo686: the panel's frames, buttons and bar at start-up,
// the hover cursors, and the time box opened from the bar.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenario/run_test.h"
#include "tests/support/png_image.h"

namespace {

using testpng::Image;
using testpng::Rgb;

constexpr Rgb kBlue{15, 15, 63}, kLightRed{63, 20, 20}, kYellow{63, 63, 0}, kWhite{63, 63, 63};

int count(const Image& img, int x1, int y1, int x2, int y2, Rgb c) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += img.dac(x, y) == c;
    return n;
}

TEST(ViewerScenario, ThePanelAtStartUpItsHoverCursorsAndTheTimeBoxFromTheBar) {
    scenario::Run r;
    auto res = r.run(
        "wait 1s\nmouse 100 600\nwait 100ms\nscreenshot start.png\n"
        "mouse 850 370\nwait 100ms\nscreenshot preset.png\n"
        "mouse 435 370\nwait 100ms\nscreenshot scroll.png\n"
        "mouse 435 416\nwait 50ms\nbutton right down\nwait 50ms\nbutton right up\nwait 100ms\nscreenshot box.png\n"
        "key esc\nwait 100ms\nmouse 100 600\nwait 100ms\nscreenshot after.png\nkey esc\n",
        {}, "[clock]\nstart = 2026-03-05 09:07:03\n");
    ASSERT_EQ(res.exitCode, 0) << res.err;
    Image start = testpng::read(r.path("start.png")), preset = testpng::read(r.path("preset.png")),
          scroll = testpng::read(r.path("scroll.png")), box = testpng::read(r.path("box.png")),
          after = testpng::read(r.path("after.png"));
    for (auto* i : {&start, &preset, &scroll, &box, &after}) ASSERT_FALSE(i->empty());
    // The panel's frame, the window's, the buttons' and the bar's.
    EXPECT_EQ(count(start, 405, 10, 980, 10, kBlue), 576);
    EXPECT_EQ(count(start, 410, 148, 410, 364, kYellow), 217);
    EXPECT_EQ(start.dac(410, 378), (Rgb{0, 63, 0}));  // "< >" in green
    EXPECT_EQ(start.dac(830, 378), kYellow);         // "F 1"
    EXPECT_EQ(count(start, 410, 415, 975, 415, kYellow), 566);
    // Over "F 1" the small and the large frame, over "< >" the double arrow.
    EXPECT_EQ(count(preset, 859, 370, 865, 370, kWhite), 7);
    EXPECT_EQ(count(preset, 850, 383, 853, 383, kWhite), 4);
    EXPECT_EQ(count(scroll, 435, 377, 450, 377, kYellow), 16);
    // The time box at the cursor: its prompt in light red, the time in yellow.
    EXPECT_GT(count(box, 435, 416, 435 + 8 * 29 - 1, 431, kLightRed), 300);
    EXPECT_GT(count(box, 435 + 8 * 29, 416, 435 + 8 * 37 - 1, 431, kYellow), 40);
    // Closed with Esc: the screen under it is back, and the program went on to the second Esc.
    EXPECT_EQ(count(after, 430, 410, 950, 440, kLightRed), count(start, 430, 410, 950, 440, kLightRed));
}

}  // namespace
