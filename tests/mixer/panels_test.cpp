// The mixer's panels drawn over the codec models, by pixels at the coordinates of the panels'
// layout, and one reviewed reference image of the mixer area per panel and codec profile.
#include <gtest/gtest.h>

#include <memory>

#include "app/ctrl.h"
#include "hw/shared/ac97reg.h"
#include "mixer/common/dvmixr_private.h"
#include "platform/bios.h"
#include "tests/mixer/mixer_fixture.h"
#include "tests/support/golden.h"
#include "wave/dvwvfm.h"

namespace {

constexpr uint16_t MC = 255, kGreyMid = MC / 2, kGreyDim = MC / 3;

struct PanelTest : MixerTest {
    std::unique_ptr<RealCodec> codec;
    // The profile over its own codec model, probed as at start-up, with the volume panel built.
    void bringUp(const tMixrProfile& p, const machine::CodecModel& m) {
        codec.reset();
        codec = std::make_unique<RealCodec>(m);
        probeQuietly(p);
        MouseOff();
        SetFillStyle(SolidFill, 0);
        Bar(0, 0, 1023, 767);
        buildVolumesForTest();
        MouseOn();
    }
    static void buildVolumesForTest() {
        mixrMode = 0;
        mixrBlockSelect(1);
    }
    // The mixer area as the screen shows it.
    testpng::Image mixerArea() const {
        testpng::Image img;
        img.width = 401;
        img.height = 451;
        for (int y = 0; y <= 450; ++y)
            for (int x = 0; x <= 400; ++x) {
                uint32_t c = m->vga().rgbAt(x, y);
                img.rgb.insert(img.rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
            }
        return img;
    }
    void TearDown() override {
        codec.reset();
        MixerTest::TearDown();
    }
};

bool anyAreaMeets(int x1, int y1, int x2, int y2) {
    for (auto& a : MouseAreas)
        if (a.Status == sActive && a.x1 <= x2 && x1 <= a.x2 && a.y1 <= y2 && y1 <= a.y2) return true;
    return false;
}

TEST_F(PanelTest, VolumePanelAtTheResetValues) {
    bringUp(mixrProfileICE1232, machine::ice1232Model());
    // The frame and Master's box.
    for (auto [x, y] : {std::pair{10, 10}, {395, 10}, {10, 439}, {395, 439}, {200, 10}}) EXPECT_EQ(GetPixel(x, y), MC - 4);
    EXPECT_EQ(GetPixel(16, 30), kGreyDim);
    EXPECT_EQ(GetPixel(198, 30), kGreyDim);
    // Captions centred between x and x + 175: cyan when live, dim grey when dead.
    EXPECT_TRUE(textAt(20 + 87 - 4 * 13, 20, "Master Volume", MC - 3));
    EXPECT_TRUE(textAt(20 + 87 - 4 * 19, 179, "Master Tone (R & L)", kGreyDim));
    EXPECT_TRUE(textAt(210 + 87 - 4 * 15, 285, "Record Gain Mic", kGreyDim));
    // A dead control: no value strip, no buttons, no mouse area.
    for (int y = 179 + 16; y <= 179 + 38; ++y)
        for (int x = 20; x <= 195; ++x) ASSERT_EQ(GetPixel(x, y), 0) << x << "," << y;
    EXPECT_FALSE(anyAreaMeets(20, 179 + 16, 195, 179 + 38));
    // Master, muted at reset, value 0 on both halves: scale lines and markers in the mid grey.
    EXPECT_EQ(GetPixel(50, 41), kGreyMid);
    EXPECT_EQ(GetPixel(21, 40), kGreyMid);
    EXPECT_EQ(GetPixel(111, 36), kGreyMid);
    EXPECT_EQ(GetPixel(24, 38), 0);
    // PC beep, unmuted at 0: one channel, light red marker at the left end on a bright line.
    EXPECT_EQ(GetPixel(21, 232 + 20), MC - 2);
    EXPECT_EQ(GetPixel(100, 232 + 21), MC - 5);
    // Its two wide buttons: decrease (20..105) and increase (110..195), framed in blue.
    EXPECT_EQ(GetPixel(20, 232 + 33), MC);
    EXPECT_EQ(GetPixel(105, 232 + 33), MC);
    EXPECT_EQ(GetPixel(110, 232 + 33), MC);
    EXPECT_EQ(GetPixel(195, 232 + 33), MC);
    EXPECT_EQ(mixrVolumes[4].btnLeftDec, -1);
    EXPECT_EQ(mixrVolumes[4].btnLeftInc, -1);
    // Line In: four buttons of 40 pixels.
    for (int x : {20, 60, 65, 105, 110, 150, 155, 195}) EXPECT_EQ(GetPixel(x, 391 + 33), MC) << x;
    EXPECT_EQ(GetPixel(62, 391 + 33), 0);
}

TEST_F(PanelTest, MarkersAtTheEndsMutesAndTheMicLine) {
    bringUp(mixrProfileICE1232, machine::ice1232Model());
    // Line In at 1F1Fh, unmuted: markers at x0 + 31 * 85 div 32 = x0 + 82.
    setAR(0x10, 0x1F1F);
    showVolumes();
    const int y = 391;
    EXPECT_EQ(GetPixel(102, y + 20), MC - 2);
    EXPECT_EQ(GetPixel(104, y + 20), MC - 2);
    EXPECT_EQ(GetPixel(60, y + 21), MC - 5);
    EXPECT_EQ(GetPixel(192, y + 20), MC - 2);
    EXPECT_EQ(GetPixel(194, y + 20), MC - 2);
    EXPECT_EQ(GetPixel(20, y + 18), 0);  // nothing left at the old place
    // Mic (y 338): dotted while the boost flag is on, whatever the register's bit 6.
    auto dotted = [&] {
        int gaps = 0;
        for (int x = 30; x <= 195; ++x) gaps += GetPixel(x, 338 + 21) == 0;
        return gaps;
    };
    EXPECT_GT(dotted(), 40);
    mixrMicBoost = 0;
    showVolumes();
    EXPECT_EQ(dotted(), 0);
    EXPECT_EQ(GetPixel(100, 338 + 21), kGreyMid);  // muted at reset
}

TEST_F(PanelTest, SplitMutesColourTheirOwnHalf) {
    bringUp(mixrProfileAD1985, machine::ad1985Model());
    // Surround (index 15, x 210, y 391) with only bit 7: the left half on, the right half muted.
    setAR(0x38, 0x0080);
    showVolumes();
    EXPECT_EQ(GetPixel(240, 391 + 21), MC - 5);
    EXPECT_EQ(GetPixel(211, 391 + 20), MC - 2);
    EXPECT_EQ(GetPixel(340, 391 + 21), kGreyMid);
    EXPECT_EQ(GetPixel(301, 391 + 20), kGreyMid);
}

TEST_F(PanelTest, SwitchAndOthersPanels) {
    bringUp(mixrProfileICE1232, machine::ice1232Model());
    mixrBlockSelect(2);
    EXPECT_EQ(GetPixel(10, 10), MC - 2);
    EXPECT_EQ(GetPixel(397, 24 * 4 + 15), MC - 2);
    EXPECT_TRUE(textAt(276, 20, "Disable", MC - 1));
    // A bit on, then off: not a pixel differs from before.
    auto before = mixerArea();
    setAR(0x20, 0x0080);
    showSwitches();
    EXPECT_TRUE(textAt(276, 20, "Enable ", MC - 1));
    EXPECT_EQ(GetPixel(272, 31), MC - 2);  // the check mark
    setAR(0x20, 0x0000);
    showSwitches();
    EXPECT_EQ(testpng::differences(before, mixerArea(), 0, 0, 400, 450), 0);

    mixrBlockSelect(3);
    // Record select 0504h: left column in the Stereo Mix row (5), right in LINE_IN (4).
    setAR(arRecSl, 0x0504);
    showOthers();
    for (int i = 0; i < 8; ++i) {
        int y = 15 + 21 * i;
        EXPECT_EQ(GetPixel(20, y + 11), i == 5 ? MC - 2 : 0) << i;
        EXPECT_EQ(GetPixel(145, y + 11), i == 4 ? MC - 2 : 0) << i;
    }
    // RESET right: variable rate off, 48000 in light red; left: on, the files' rates in yellow.
    mixrResetCodec(false);
    EXPECT_TRUE(textAt(86, 183, " 48000", MC - 2));
    EXPECT_TRUE(textAt(86, 204, " 48000", MC - 2));
    wvRfreq = 22050;
    wvWfreq = 8000;
    mixrResetCodec(true);
    EXPECT_TRUE(textAt(86, 183, "  8000", MC - 4));
    EXPECT_TRUE(textAt(86, 204, " 22050", MC - 4));
    EXPECT_EQ(mixrADCf, 8000);
    EXPECT_EQ(mixrDACf, 22050);
    wvRfreq = wvWfreq = 44100;
}

TEST_F(PanelTest, TheShownModeDrawsNothingAndModeZeroLeavesBlack) {
    bringUp(mixrProfileICE1232, machine::ice1232Model());
    auto before = mixerArea();
    fakeCodec.log.clear();
    mixrBlockSelect(1);
    EXPECT_TRUE(fakeCodec.log.empty());
    EXPECT_EQ(testpng::differences(before, mixerArea(), 0, 0, 400, 450), 0);
    for (uint8_t mode : {2, 3, 1}) {
        mixrBlockSelect(mode);
        mixrBlockSelect(0);
        for (int y = 0; y <= 450; ++y)
            for (int x = 0; x <= 400; ++x) ASSERT_EQ(GetPixel(x, y), 0) << "after mode " << int(mode) << " at " << x << "," << y;
        EXPECT_FALSE(anyAreaMeets(0, 0, 400, 450)) << int(mode);
    }
}

TEST_F(PanelTest, ReferenceImagesOfEachPanelAndProfile) {
    struct Row {
        const char* name;
        const tMixrProfile& p;
        const machine::CodecModel& m;
    } rows[] = {
        {"ice1232", mixrProfileICE1232, machine::ice1232Model()},
        {"ad1881", mixrProfileAD1881, machine::ad1881Model()},
        {"ad1985", mixrProfileAD1985, machine::ad1985Model()},
    };
    for (auto& r : rows) {
        bringUp(r.p, r.m);
        const char* panels[] = {"volumes", "switches", "others"};
        for (uint8_t mode = 1; mode <= 3; ++mode) {
            mixrBlockSelect(mode);
            golden::expectPng(mixerArea(), std::string("mixer-") + r.name + "-" + panels[mode - 1]);
        }
        mixrBlockSelect(0);
    }
}

// The hover cursors in the 17 x 17 box at (MouseX, MouseY).
TEST_F(PanelTest, HoverCursorsByPixels) {
    MouseOff();
    struct Row {
        const char* name;
        void (*draw)();
        uint16_t colour;
        std::vector<std::pair<int, int>> on;
    } rows[] = {
        {"left", mixrCursorLeft, MC - 4, {{0, 7}, {8, 7}, {15, 7}, {3, 4}, {2, 5}, {1, 6}, {3, 10}, {1, 8}}},
        {"right", mixrCursorRight, MC - 4, {{0, 7}, {15, 7}, {12, 4}, {13, 5}, {14, 6}, {12, 10}, {14, 8}}},
        {"cross", mixrCursorCross, MC - 3, {{0, 0}, {7, 7}, {15, 15}, {15, 0}, {0, 15}, {8, 7}}},
        {"switch", mixrCursorSwitch, MC - 1, {{0, 8}, {5, 8}, {11, 4}, {16, 4}, {11, 12}, {16, 12}}},
        {"panel", ModeCurs, MC - 5, {{3, 4}, {11, 4}, {7, 0}, {7, 8}, {0, 7}, {15, 15}, {0, 15}, {15, 7}}},
    };
    for (auto& r : rows) {
        SetFillStyle(SolidFill, 0);
        Bar(480, 480, 540, 540);
        MouseX = 500;
        MouseY = 500;
        r.draw();
        int lit = 0;
        for (int y = 480; y <= 540; ++y)
            for (int x = 480; x <= 540; ++x) {
                uint16_t c = GetPixel(x, y);
                if (c) {
                    ++lit;
                    EXPECT_EQ(c, r.colour) << r.name << " at " << x - 500 << "," << y - 500;
                    EXPECT_TRUE(x >= 500 && x <= 516 && y >= 500 && y <= 516) << r.name << " outside its box";
                }
            }
        for (auto [dx, dy] : r.on) EXPECT_EQ(GetPixel(500 + dx, 500 + dy), r.colour) << r.name << " " << dx << "," << dy;
        EXPECT_GT(lit, 0);
    }
    // The switch cursor's lever goes to the upper contact while bit 4 of the tick count is 0 and
    // to the lower one while it is 1.
    for (uint32_t phase : {0u, 1u, 0u}) {
        while ((BiosTicks() >> 4 & 1) != phase) m->waitUntil(m->now() + 10 * machine::kMs);
        SetFillStyle(SolidFill, 0);
        Bar(480, 480, 540, 540);
        mixrCursorSwitch();
        EXPECT_EQ(GetPixel(508, phase ? 510 : 506), MC - 1) << "phase " << phase;
        EXPECT_EQ(GetPixel(508, phase ? 506 : 510), 0) << "phase " << phase;
    }
}

}  // namespace

namespace {

// mixrInit: the volume panel, the codec ID field at LibBarX and LibBarX moved past it.
TEST_F(PanelTest, CodecIdInTheInformationBar) {
    struct Row {
        const tMixrProfile& p;
        const machine::CodecModel& m;
        const char* id;  // the second line: vendor characters in yellow, revision in green
    } rows[] = {
        {mixrProfileICE1232, machine::ice1232Model(), "  \"\xFF" "4ICE\xFF" "1  17\xFF" "5\""},
        {mixrProfileAD1881, machine::ad1881Model(), "  \"\xFF" "4ADS\xFF" "1  64\xFF" "5\""},
        {mixrProfileAD1985, machine::ad1985Model(), "  \"\xFF" "4ADS\xFF" "1 117\xFF" "5\""},
    };
    for (auto& r : rows) {
        codec.reset();
        codec = std::make_unique<RealCodec>(r.m);
        SetFillStyle(SolidFill, 0);
        Bar(0, 0, 1023, 767);
        LibBarX = 224;
        CtrlSelect[unMixr] = nullptr;
        testing::internal::CaptureStdout();
        mixrInit(r.p);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(LibBarX, 224 + 117) << r.p.codec;
        EXPECT_EQ(CtrlSelect[unMixr], mixrBlockSelect);
        EXPECT_EQ(mixrMode, 1);
        EXPECT_EQ(GetPixel(10, 10), MC - 4) << "the volume panel";
        EXPECT_TRUE(textAt(229, LibBarY + 2, "ID аудиочипа:", MC - 5)) << r.p.codec;
        EXPECT_TRUE(textAt(229, LibBarY + 18, PString::fromBytes(r.id), MC - 5)) << r.p.codec;
        for (int y = LibBarY; y <= 767 - 5; ++y) ASSERT_EQ(GetPixel(341, y), MC - 5) << y;
        FullingTime = KesmoraBG;
    }
}

}  // namespace

namespace {

// Values the field cannot hold put the marker beyond its half, where the library clips it;
// a half without writable bits (range 0) gets its scale line and no marker.
TEST_F(MixerTest, MarkersBeyondTheirHalfAndHalvesOfRangeZero) {
    fakeCodec.define(0x10, 0x7F7F, 0x1F1F);  // line in: bits above the field read 1
    fakeCodec.define(0x12, 0x0A05, 0x1F00);  // CD: only the left field is writable
    probeQuietly(mixrProfileICE1232);
    EXPECT_EQ(mixrVolumes[8].rightRange, 0);
    EXPECT_EQ(mixrVolumes[8].leftStep, 1);
    geometry(7, 2, 1, 2, 1);  // as if only bit 0 of each field worked
    MouseOff();
    SetFillStyle(SolidFill, 0);
    Bar(0, 0, 1023, 767);
    mixrMode = 0;
    mixrBlockSelect(1);
    MouseOff();
    // Line In (x 20, y 391): 127 of range 2 is 20 + 127 * 85 div 2 = 5417, off the screen: the
    // strip holds its scale lines only.
    for (int x = 20; x <= 195; ++x)
        for (int y = 391 + 16; y <= 391 + 27; ++y)
            if (y != 391 + 21) {
                ASSERT_EQ(GetPixel(x, y), 0) << x << "," << y;
            }
    // CD (x 210, y 20): the left marker at 10 of 32, the right half a line without a marker.
    EXPECT_EQ(GetPixel(210 + 10 * 85 / 32 + 1, 20 + 20), MC - 2);
    for (int x = 300; x <= 385; ++x) {
        EXPECT_EQ(GetPixel(x, 20 + 21), MC - 5) << x;
        EXPECT_EQ(GetPixel(x, 20 + 18), 0) << x;
    }
}

}  // namespace
