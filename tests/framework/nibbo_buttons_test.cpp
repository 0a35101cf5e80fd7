// Drawn buttons and the hover cursor, in a scripted session on the headless machine.
#include <gtest/gtest.h>

#include <optional>

#include "framework/kesmora.h"
#include "framework/kesminfo.h"
#include "framework/nibbo.h"
#include "framework/qor.h"
#include "host/script.h"
#include "platform/graph.h"
#include "platform/runtime.h"
#include "tests/support/graphics.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_image.h"

namespace {

// A hover shape easy to find: a green square in the middle of the box.
void handCursor() {
    for (int y = 4; y <= 12; ++y)
        for (int x = 4; x <= 12; ++x) PutPixel(MouseX + x, MouseY + y, GetMaxColor() - 1);
}

struct ButtonTest : MachineDirTest {
    FullingTimeType savedIdle = FullingTime;
    ExitProcType savedExit = ExitProc;
    int16_t one = -1, two = -1;
    std::optional<testfiles::WorkingDir> cwd;

    void SetUp() override {
        MachineDirTest::SetUp();
        ASSERT_EQ(testgraph::openProgramScreen(), grOk);
        cwd.emplace(DUVO_BIN_DIR);
        FullingTime = KesmoraBG;
        MouseInit();
        MouseOff();
        SetMouseButton(300, 200, 400, 240, one, static_cast<uint8_t>(GetMaxColor() - 2), "1\\t-", handCursor);
        SetMouseButton(300, 300, 400, 340, two, static_cast<uint8_t>(GetMaxColor() - 3), "Два", handCursor);
        MouseOn();
    }
    void TearDown() override {
        cwd.reset();
        FullingTime = savedIdle;
        ExitProc = savedExit;
        MachineDirTest::TearDown();
    }
    // Runs the idle chain until the script has run out.
    void session(const std::string& script) {
        std::string text;
        for (size_t a = 0, b; a < script.size(); a = b + 1) {
            b = script.find('\n', a);
            std::string line = script.substr(a, b - a);
            if (line.rfind("screenshot ", 0) == 0) line = "screenshot " + (dir / line.substr(11)).string();
            text += line + "\n";
        }
        host::ScriptRunner run(*m, host::parseScript(text, "session"));
        run.start();
        while (!run.done()) FullingTime();
    }
    testpng::Image shot(const std::string& name) { return testpng::read((dir / name).string()); }
};

using testpng::differences;

bool handAt(const testpng::Image& img, int X, int Y) {
    for (int y = 4; y <= 12; ++y)
        for (int x = 4; x <= 12; ++x)
            if (!(img.dac(X + x, Y + y) == testpng::Rgb{0, 63, 0})) return false;
    return true;
}

TEST_F(ButtonTest, ButtonIsAFramedInterleavedBarWithItsLabelCentred) {
    EXPECT_EQ(one, 0);
    EXPECT_EQ(two, 1);
    const TMouseAreaRec& a = MouseAreas[one];
    EXPECT_EQ(a.Status, sActive);
    EXPECT_EQ(a.x1, 300);
    EXPECT_EQ(a.y1, 200);
    EXPECT_EQ(a.x2, 400);
    EXPECT_EQ(a.y2, 240);
    EXPECT_EQ(a.curs, handCursor);
    const uint16_t frame = GetMaxColor() - 2, fill = GetMaxColor() / 2;
    for (int x = 300; x <= 400; ++x) {
        EXPECT_EQ(GetPixel(x, 200), frame) << x;
        EXPECT_EQ(GetPixel(x, 240), frame) << x;
    }
    for (int y = 200; y <= 240; ++y) {
        EXPECT_EQ(GetPixel(300, y), frame) << y;
        EXPECT_EQ(GetPixel(400, y), frame) << y;
    }
    // Below the two label lines only the fill pattern: its colour and the background.
    int filled = 0;
    for (int y = 234; y <= 239; ++y)
        for (int x = 301; x <= 399; ++x) {
            uint16_t c = GetPixel(x, y);
            ASSERT_TRUE(c == fill || c == GetBkColor()) << x << "," << y << " " << c;
            filled += c == fill;
        }
    EXPECT_GT(filled, 99 * 6 / 4);
    EXPECT_LT(filled, 99 * 6 * 3 / 4);
    // Inside the frame: the interleave pattern (CCh and 33h on alternate screen rows), except in
    // the label's opaque cells, "1" at (346, 202) and "t-" at (342, 218), 16 rows each.
    auto inCell = [](int x, int y) {
        return (y >= 202 && y <= 217 && x >= 346 && x <= 353) || (y >= 218 && y <= 233 && x >= 342 && x <= 357);
    };
    for (int y = 201; y <= 239; ++y)
        for (int x = 301; x <= 399; ++x) {
            uint16_t c = GetPixel(x, y);
            if (inCell(x, y)) {
                ASSERT_TRUE(c == frame || c == 0) << x << "," << y << " " << c;
                continue;
            }
            uint8_t row = (y & 1) ? 0x33 : 0xCC;
            ASSERT_EQ(c, (row & (0x80 >> (x & 7))) ? fill : GetBkColor()) << x << "," << y;
        }
    // "1\t-": two lines, the second 16 pixels below the first, each centred on the button.
    auto ink = [&](int y1, int y2, int& left, int& right) {
        left = 1024, right = -1;
        for (int y = y1; y <= y2; ++y)
            for (int x = 301; x <= 399; ++x)
                if (GetPixel(x, y) == frame) left = std::min(left, x), right = std::max(right, x);
    };
    int l1, r1, l2, r2;
    ink(202, 217, l1, r1);
    ink(218, 233, l2, r2);
    ASSERT_GE(r1, l1);
    ASSERT_GE(r2, l2);
    EXPECT_GT(r2 - l2, r1 - l1);  // "t-" is wider than "1"
    EXPECT_NEAR((l1 + r1) / 2.0, 350, 4);
    EXPECT_NEAR((l2 + r2) / 2.0, 350, 4);
}

TEST_F(ButtonTest, HoverShapeOverEachButtonAndNoTraceAfterwards) {
    session(
        "wait 10ms\nscreenshot before.png\n"
        "mouse 340 210\nwait 10ms\nscreenshot over1.png\n"
        "mouse 340 310\nwait 10ms\nscreenshot over2.png\n"
        "mouse 700 500\nwait 10ms\nscreenshot away.png\n");
    auto before = shot("before.png"), over1 = shot("over1.png"), over2 = shot("over2.png"), away = shot("away.png");
    for (auto* s : {&before, &over1, &over2, &away}) ASSERT_FALSE(s->empty());
    EXPECT_TRUE(handAt(over1, 340, 210));
    EXPECT_TRUE(handAt(over2, 340, 310));
    EXPECT_FALSE(handAt(away, 700, 500));
    // Off the buttons the standard arrow: its yellow diagonal.
    EXPECT_EQ(away.dac(707, 507), (testpng::Rgb{63, 63, 0}));
    EXPECT_EQ(before.dac(7, 7), (testpng::Rgb{63, 63, 0}));
    // Where the cursor has been, the buttons are as they were drawn.
    EXPECT_EQ(differences(before, over2, 300, 200, 400, 240), 0);
    EXPECT_EQ(differences(before, away, 300, 200, 400, 340), 0);
    EXPECT_EQ(differences(over1, away, 0, 0, 16, 16), 0);
    EXPECT_FALSE(away.dac(7, 7) == (testpng::Rgb{63, 63, 0}));
    // Nothing else on the screen changed.
    EXPECT_EQ(differences(before, over1, 0, 17, 1023, 209) + differences(before, over1, 0, 227, 1023, 767), 0);
}

TEST_F(ButtonTest, AButtonIsClickedByPollingItsAreaWithTheButtonState) {
    session("mouse 340 310\nbutton right down\nwait 10ms\n");
    EXPECT_TRUE(MouseEvent(two));
    EXPECT_FALSE(MouseEvent(one));
    EXPECT_TRUE(TestButton(3));
    EXPECT_FALSE(TestButton(1));
    ChangeMouseEvent(two, sUnActive, 300, 300, 400, 340, handCursor);  // disabled: no longer hit
    EXPECT_FALSE(MouseEvent(two));
}

}  // namespace
