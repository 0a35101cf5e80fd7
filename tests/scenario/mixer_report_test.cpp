// The mixer's start-up: the register report on standard output after the controller's.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "machine/ac97_codec.h"
#include "tests/scenario/run_test.h"
#include "tests/support/golden.h"
#include "tests/support/png_image.h"

namespace {

// codec.regs as the state at exit writes it, from a model's reset values with some changed.
std::string resetRegs(const machine::CodecModel& m, std::map<uint8_t, uint16_t> changed = {}) {
    std::string s;
    for (unsigned i = 0; i < 0x80; i += 2) {
        uint16_t v = 0;
        for (auto& r : m.rows)
            if (r.index == i && r.page <= 0) v = r.reset;
        if (changed.count(static_cast<uint8_t>(i))) v = changed[static_cast<uint8_t>(i)];
        char b[16];
        std::snprintf(b, sizeof b, "%s%02X:%04X", s.empty() ? "" : " ", i, v);
        s += b;
    }
    return s;
}

// The whole report, and the probe leaves every register as it found it; then the editor's
// start-up sets the rates of the files (none: 44100), which a codec without variable rate keeps
// at 48000, while the AD1881's rate generators take them.
TEST(MixerReport, WholeStandardOutputOfEachDeliverable) {
    struct Row {
        const char* deliverable;
        const machine::CodecModel& model;
        std::map<uint8_t, uint16_t> rates = {};
    } rows[] = {{"duvo686", machine::ice1232Model()},
                {"duvoich-i865", machine::ad1985Model()},
                {"duvoich-i810", machine::ad1881Model(), {{0x78, 0xAC44}, {0x7A, 0xAC44}}}};
    for (auto& row : rows) {
        scenario::Run r(row.deliverable);
        auto res = r.runWithState("wait 2s\nkey esc\n");
        EXPECT_EQ(res.exitCode, 0) << row.deliverable << res.err;
        golden::expectText(res.out, std::string(row.deliverable) + "-stdout.txt");
        EXPECT_EQ(r.exitState()["codec.regs"], resetRegs(row.model, row.rates)) << row.deliverable;
    }
}

// The probe reads the codec's rates as the codec has them: 48000 until variable rate is on.
TEST(MixerReport, ACodecWithVariableRateOnKeepsItAndReportsItsRates) {
    scenario::Run r;
    auto res = r.runWithState("wait 2s\nkey esc\n", {}, "[codec]\nvra = yes\n");
    EXPECT_EQ(res.exitCode, 0) << res.err;
    // The editor's start-up then sets the rates of the files: none gives 44100.
    EXPECT_EQ(r.exitState()["codec.regs"], resetRegs(machine::ice1232Model(), {{0x2A, 0x0001}, {0x2C, 0xAC44}, {0x32, 0xAC44}}));
    EXPECT_NE(res.out.find("R: 50 48000 \"SR0 ADC\"\nR: 44 48000 \"SR1 DAC\"\n"), std::string::npos) << res.out;
}

// Each deliverable's volume panel at start-up is its profile's over its codec, as the reference
// images of the panel tests show it (inside the screen frame).
TEST(MixerReport, EachDeliverableStartsWithItsVolumePanel) {
    struct Row {
        const char* deliverable;
        const char* reference;
    } rows[] = {{"duvo686", "mixer-ice1232-volumes"},
                {"duvoich-i865", "mixer-ad1985-volumes"},
                {"duvoich-i810", "mixer-ad1881-volumes"}};
    for (auto& row : rows) {
        scenario::Run r(row.deliverable);
        auto res = r.run("wait 2s\nmouse 700 600\nwait 100ms\nscreenshot shot.png\nkey esc\n");
        EXPECT_EQ(res.exitCode, 0) << row.deliverable << res.err;
        auto shot = testpng::read(r.path("shot.png"));
        auto want = testpng::read(golden::dir() + row.reference + ".png");
        ASSERT_FALSE(shot.empty() || want.empty()) << row.deliverable;
        // Above the editor panel, whose frame is on row 450.
        EXPECT_EQ(testpng::differences(testpng::crop(shot, 0, 0, 401, 451), want, 1, 1, 400, 449), 0) << row.deliverable;
    }
}

}  // namespace
