#include "host/screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/graph.h"
#include "platform/ports.h"
#include "tests/scenario/run_test.h"
#include "tests/support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

using ScreenshotTest = MachineDirTest;

TEST_F(ScreenshotTest, PngRoundTripThroughTheDac) {
    for (int colors : {256, 16}) {
        auto& v = m->vga();
        v.setGraphicsMode(5, 3, colors);
        PortWrite8(0x3C8, 9);
        PortWrite8(0x3C9, 63), PortWrite8(0x3C9, 0), PortWrite8(0x3C9, 31);
        for (int i = 0; i < 15; ++i) v.frame()[i] = static_cast<uint8_t>(i % 16);
        std::string file = (dir / ("s" + std::to_string(colors) + ".png")).string();
        ASSERT_EQ(host::writeScreenshot(v, file), "");
        int w = 0, h = 0;
        std::vector<uint32_t> png, want;
        ASSERT_TRUE(host::readPng(file, w, h, png));
        v.renderRgb(want);
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 3);
        EXPECT_EQ(png, want);
        EXPECT_EQ(png[9], colors == 256 ? 0xFF007Du : 0x5555FFu) << "16 colours: 9 goes through palette 39h";
    }
}

TEST_F(ScreenshotTest, UnwritablePathIsReported) {
    EXPECT_NE(host::writeScreenshot(m->vga(), (dir / "no" / "such" / "dir.png").string()), "");
    int w, h;
    std::vector<uint32_t> px;
    std::string err;
    EXPECT_FALSE(host::readPng((dir / "missing.png").string(), w, h, px, &err));
    EXPECT_NE(err, "");
}

TEST(ScreenshotScenario, ScriptCommandAndExitOption) {
    scenario::Run r;
    auto res = r.run("wait 1s\nscreenshot mid.png\nkey esc\n", {}, "", {"--screenshot-at-exit=end.png"});
    EXPECT_EQ(res.exitCode, 0) << res.err;
    for (const char* f : {"mid.png", "end.png"}) {
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        ASSERT_TRUE(host::readPng(r.path(f), w, h, px)) << f << res.err;
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 768);
    }
}

}  // namespace
