// The start-up screen and the error screen, checked by pixels and against reviewed images.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/graph.h"
#include "platform/shortstr.h"
#include "tests/scenario/run_test.h"
#include "tests/support/golden.h"
#include "tests/support/png_image.h"

namespace {

using testpng::Image;
using testpng::Rgb;

constexpr int kMode16 = 3;  // the driver's 1024 x 768 mode with 16 colours

constexpr Rgb kBlack{0, 0, 0}, kWhite{63, 63, 63}, kYellow{63, 63, 0}, kCyan{0, 63, 63}, kLightRed{63, 20, 20},
    kGreen{0, 63, 0}, kBlue{15, 15, 63};

std::string settings(int mode) { return "[KesmInfo]\r\nGrModeP70=" + std::to_string(mode) + "\r\n"; }

// Starts the program, takes a screenshot of the start-up screen, then Esc.
Image startScreen(scenario::Run& r, int mode = -1) {
    if (mode >= 0) r.write(r.programPath().substr(r.programPath().rfind('/') + 1) + ".ini", settings(mode));
    // The mouse cursor is moved off the frame first.
    auto res = r.run("wait 1s\nmouse 700 300\nwait 100ms\nscreenshot shot.png\nkey esc\n");
    EXPECT_EQ(res.exitCode, 0) << res.err << res.out;
    Image img = testpng::read(r.path("shot.png"));
    EXPECT_FALSE(img.empty()) << "no screenshot";
    return img;
}

// The x of every pixel of row y in [x1, x2] that is not black.
std::vector<int> litColumns(const Image& img, int y, int x1, int x2) {
    std::vector<int> xs;
    for (int x = x1; x <= x2; ++x)
        if (!(img.dac(x, y) == kBlack)) xs.push_back(x);
    return xs;
}

// The text drawn at (x, y) in the built-in 8 x 8 font: every cell pixel is the text colour where
// the glyph has a bit and black where it has none.
void expectText(const Image& img, int x, int y, const std::string& utf8, Rgb color) {
    PString t = PString::fromUtf8(utf8);
    for (int i = 0; i < static_cast<int>(Length(t)); ++i) {
        const uint8_t* glyph = DefaultFontGlyph(static_cast<uint8_t>(t[i + 1]));
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
                bool on = glyph[row] & (0x80 >> col);
                int px = x + 8 * i + col, py = y + row;
                ASSERT_EQ(img.dac(px, py), on ? color : kBlack)
                    << utf8 << ": character " << i << " at (" << px << "," << py << ")";
            }
    }
}

struct Depth {
    int mode;        // -1: the default mode
    int colors;
    int libBarX;     // without a long path
    int stripEnd;    // last column of the palette strip
};
constexpr Depth k256{-1, 256, 224, 213}, k16{kMode16, 16, 176, 161};

// Frame, bar line, the LibBarX line and the three texts of the information bar.
void expectLayout(const Image& img, const Depth& d, int libBarX, const std::string& path) {
    ASSERT_EQ(img.width, 1024);
    ASSERT_EQ(img.height, 768);
    const int barY = 767 - 40;
    for (int x : {0, 1, 512, 1022, 1023}) {
        EXPECT_EQ(img.dac(x, 0), kWhite) << "top edge at x " << x;
        EXPECT_EQ(img.dac(x, 767), kWhite) << "bottom edge at x " << x;
        EXPECT_EQ(img.dac(x, barY - 5), kWhite) << "line above the bar at x " << x;
    }
    for (int y : {0, 300, 767}) {
        EXPECT_EQ(img.dac(0, y), kWhite) << "left edge at y " << y;
        EXPECT_EQ(img.dac(1023, y), kWhite) << "right edge at y " << y;
    }
    EXPECT_EQ(litColumns(img, barY - 4, 1, 1022), std::vector<int>{}) << "below the bar line";
    EXPECT_EQ(litColumns(img, barY - 6, 1, 1022), std::vector<int>{}) << "above the bar line";
    // Between the work areas (above: mixer, viewer, control panel; below: editor, transfers).
    EXPECT_EQ(litColumns(img, 445, 1, 1022), std::vector<int>{}) << "a row between the work areas";
    // The vertical line at LibBarX runs from the bar's top to 5 pixels above the bottom.
    for (int y = barY; y <= 767 - 5; ++y) ASSERT_EQ(img.dac(libBarX, y), kWhite) << "LibBarX line at y " << y;
    EXPECT_EQ(img.dac(libBarX, barY - 1), kBlack);
    EXPECT_EQ(img.dac(libBarX, 767 - 4), kBlack);
    // Row 740 runs between the text lines: from the strip to LibBarX only that line (the banner
    // follows right of it).
    EXPECT_EQ(litColumns(img, 740, d.stripEnd + 1, libBarX), (std::vector<int>{libBarX}));
    // Texts at (10, barY), (10, barY + 15), (10, barY + 30): 8 pixels a character, 8 rows.
    std::string texts[] = {"1024 x 768", std::to_string(d.colors) + " colors", path};
    for (int i = 0; i < 3; ++i) {
        int y0 = barY + 15 * i, len = static_cast<int>(texts[i].size());
        int lit = 0, lastX = 0;
        for (int y = y0; y < y0 + 8; ++y)
            for (int x = 10; x < 10 + 8 * len; ++x)
                if (img.dac(x, y) == kWhite) {
                    ++lit;
                    lastX = std::max(lastX, x);
                }
        EXPECT_GT(lit, 4 * len) << texts[i];
        EXPECT_GE(lastX, 10 + 8 * (len - 1)) << texts[i] << ": the last character is drawn";
        EXPECT_EQ(litColumns(img, y0 - 1, 1, 99), std::vector<int>{}) << texts[i] << ": above it";
        expectText(img, 10, y0, texts[i], kWhite);
    }
}

// The strip: greys from x 100, then five signal bars of 10 pixels sharing their edges.
void expectStrip(const Image& img, const Depth& d) {
    const int barY = 767 - 40, max = d.colors - 1;
    for (int y : {barY, barY + 12, barY + 25}) {
        if (d.colors == 256) {
            // Four greys share a column: column 100 + k shows grey 4k (k >= 1).
            EXPECT_EQ(img.dac(100, y), kBlack);
            for (int k = 1; k <= 62; ++k) {
                auto v = static_cast<uint8_t>(4 * k * 63 / (max - 5));
                ASSERT_EQ(img.dac(100 + k, y), (Rgb{v, v, v})) << "column " << 100 + k << " y " << y;
            }
        } else {
            const uint8_t levels[] = {0, 6, 12, 18, 25, 31, 37, 44, 50, 56, 63};
            for (int i = 0; i <= 10; ++i)
                EXPECT_EQ(img.dac(100 + i, y), (Rgb{levels[i], levels[i], levels[i]})) << "grey " << i;
        }
        int x0 = d.stripEnd - 50;
        const Rgb bars[] = {kYellow, kCyan, kLightRed, kGreen, kBlue};
        for (int b = 0; b < 5; ++b)
            for (int x = x0 + 10 * b; x <= x0 + 10 * b + (b == 4 ? 10 : 9); ++x)
                ASSERT_EQ(img.dac(x, y), bars[b]) << "bar " << b << " at x " << x << " y " << y;
        EXPECT_EQ(img.dac(d.stripEnd + 1, y), kBlack) << "right of the strip";
    }
    EXPECT_EQ(img.dac(d.stripEnd, barY - 1), kBlack) << "above the strip";
    EXPECT_EQ(img.dac(d.stripEnd, barY + 26), kBlack) << "below the strip";
}

bool canMount() {
    return scenario::Run::canMount("/mnt");
}

TEST(StartScreen, TheLayoutWithTheColourSchemeInBothDepths) {
    if (!canMount()) GTEST_SKIP() << "no mount namespaces here: the program's path would vary";
    for (const Depth& d : {k256, k16}) {
        scenario::Run r;
        r.mountAt("/mnt");
        Image img = startScreen(r, d.mode);
        ASSERT_FALSE(img.empty());
        expectLayout(img, d, d.libBarX, "/mnt/duvo686.exe");
        expectStrip(img, d);
        // The reference holds what this unit alone draws: the information bar up to LibBarX
        // with the line above it. Other units draw right of LibBarX and above the bar.
        golden::expectPng(testpng::crop(img, 0, 767 - 45, d.libBarX + 1, 46), "start-bar-" + std::to_string(d.colors));
    }
}

TEST(StartScreen, ALongProgramPathMovesLibBarX) {
    if (!canMount()) GTEST_SKIP() << "no mount namespaces here";
    // "/mnt/" + name + ".exe": LibBarX moves once the path's width + 20 exceeds it.
    struct Row {
        Depth d;
        int nameLen;
        int libBarX;
    } rows[] = {
        {k256, 16, 224},  // 25 characters: 220
        {k256, 17, 228},  // 26 characters
        {k16, 10, 176},   // 19 characters: 172
        {k16, 11, 180},   // 20 characters
        {k16, 40, 412},
    };
    for (auto& row : rows) {
        std::string name = "duvo686" + std::string(row.nameLen - 7, 'x');
        scenario::Run r("duvo686", name);
        r.mountAt("/mnt");
        Image img = startScreen(r, row.d.mode);
        ASSERT_FALSE(img.empty());
        expectLayout(img, row.d, row.libBarX, "/mnt/" + name + ".exe");
    }
}

TEST(StartScreen, TheBuildPathOfAnOrdinaryRunSetsLibBarX) {
    // A short run directory, whatever the checkout's: the information bar has room for its
    // path; the fixed-path tests above cover the rule for any length.
    scenario::Run r("duvo686", "", scenario::Run::kShortPath);
    ASSERT_LE(r.programPath().size(), 80u) << r.programPath();
    Image img = startScreen(r);
    ASSERT_FALSE(img.empty());
    int width = 8 * static_cast<int>(r.programPath().size() + 4);
    expectLayout(img, k256, std::max(224, width + 20), r.programPath() + ".exe");
}

TEST(ErrorScreen, ArcsTextAndACyclingFrame) {
    scenario::Run r;
    auto res = r.run(
        "wait 200ms\nmouse 700 300\nwait 100ms\nfault runerror 201\nwait 200ms\nscreenshot e1.png\nwait 137ms\nscreenshot e2.png\n"
        "hold rshift\nhold rctrl\nwait 500ms\n");
    EXPECT_EQ(res.exitCode, 201) << res.err;
    Image e1 = testpng::read(r.path("e1.png")), e2 = testpng::read(r.path("e2.png"));
    ASSERT_FALSE(e1.empty());
    ASSERT_FALSE(e2.empty());
    // Six arcs round (0, 0), radii 2 to 12, colours GetMaxColor down to GetMaxColor - 5.
    const Rgb arc[] = {kBlue, kGreen, kLightRed, kCyan, kYellow, kWhite};
    for (int i = 0; i < 6; ++i) {
        int rad = 2 * (i + 1);
        EXPECT_EQ(e1.dac(rad, 1), arc[i]) << "arc of radius " << rad;
        EXPECT_EQ(e1.dac(1, rad), arc[i]) << "arc of radius " << rad;
    }
    EXPECT_EQ(e1.dac(1, 1), kBlack);
    EXPECT_EQ(e1.dac(14, 1), kBlack) << "outside the last arc";
    // The text at (15, 2) in white, 8 pixels a character.
    const std::string text = "Fatal program error: Range check";
    int lit = 0;
    for (int y = 2; y < 10; ++y)
        for (int x = 15; x < 15 + 8 * static_cast<int>(text.size()); ++x) lit += e1.dac(x, y) == kWhite;
    EXPECT_GT(lit, 4 * static_cast<int>(text.size()));
    EXPECT_EQ(litColumns(e1, 5, 15 + 8 * static_cast<int>(text.size()), 1022), std::vector<int>{});
    expectText(e1, 15, 2, text, kWhite);
    // The start-up screen stays beneath, and the strip is drawn again.
    expectStrip(e1, k256);
    // Frame and bar line share one colour per pass; the colour moves on between the shots.
    for (const Image* e : {&e1, &e2}) {
        Rgb c = e->dac(512, 0);
        for (int x = 1; x < 1023; ++x) ASSERT_EQ(e->dac(x, 0), c) << "top edge at x " << x;
        EXPECT_EQ(e->dac(0, 300), c);
        EXPECT_EQ(e->dac(1023, 300), c);
        EXPECT_EQ(e->dac(512, 767), c) << "bottom edge";
        // The bar line follows the rectangle within the pass, so a shot may fall between them.
        Rgb bar = e->dac(1, 767 - 45);
        for (int x = 1; x < 1023; ++x) ASSERT_EQ(e->dac(x, 767 - 45), bar) << "line above the bar at x " << x;
    }
    EXPECT_NE(e1.dac(512, 0), e2.dac(512, 0)) << "the frame colour cycles";
}

TEST(ErrorScreen, HaltKeysHeldAtTheErrorLeaveAfterOneFrameInColourFive) {
    // The frame counter goes on from the last arc, so the only pass draws in colour 5.
    for (const Depth& d : {k256, k16}) {
        scenario::Run r;
        if (d.mode >= 0) r.write("duvo686.ini", settings(d.mode));
        auto res = r.run("wait 200ms\nmouse 700 300\nwait 100ms\nhold rshift\nhold rctrl\nfault runerror 201\n", {}, "",
                         {"--screenshot-at-exit=" + r.path("end.png"), "--time-limit=3"});
        EXPECT_EQ(res.exitCode, 201) << res.err;
        Image img = testpng::read(r.path("end.png"));
        ASSERT_FALSE(img.empty());
        auto v = static_cast<uint8_t>(5 * 63 / (d.colors - 6));
        const Rgb five{v, v, v};
        for (int x : {20, 512, 1023}) {
            EXPECT_EQ(img.dac(x, 0), five) << d.colors << " colours: top edge at x " << x;
            EXPECT_EQ(img.dac(x, 767), five) << d.colors << " colours: bottom edge at x " << x;
            EXPECT_EQ(img.dac(x, 767 - 45), five) << d.colors << " colours: bar line at x " << x;
        }
        EXPECT_EQ(img.dac(0, 300), five);
        EXPECT_EQ(img.dac(1023, 300), five);
        expectText(img, 15, 2, "Fatal program error: Range check", kWhite);
    }
}

}  // namespace
