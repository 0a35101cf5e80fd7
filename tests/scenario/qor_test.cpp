// The font file at start-up, the banner, and bitmap-font text on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/shortstr.h"
#include "tests/scenario/run_test.h"
#include "tests/support/files.h"
#include "tests/support/png_image.h"

namespace {

using testpng::Image;
using testpng::Rgb;

// The scheme colours GetMaxColor - d as DAC components.
Rgb schemeRgb(int d) {
    static const Rgb c[] = {{15, 15, 63}, {0, 63, 0}, {63, 20, 20}, {0, 63, 63}, {63, 63, 0}};
    return c[d];
}

std::string fontFile() {
    return testfiles::slurp(std::string(DUVO_BIN_DIR) + "/cours16.fnt");
}

// The banner's pixels: each line centred on LibBarX + (1023 - LibBarX) div 2, glyphs opaque on
// black, "\xFF" + digit d selecting colour GetMaxColor - d. Returns an image of rows
// LibBarY .. LibBarY + 31 and columns LibBarX + 1 .. 1022.
Image expectedBanner(int libBarX, const std::vector<std::string>& lines) {
    const std::string font = fontFile();
    Image img;
    img.width = 1022 - libBarX;
    img.height = 32;
    img.rgb.assign(static_cast<size_t>(img.width) * img.height * 3, 0);
    const int centre = libBarX + (1023 - libBarX) / 2;
    Rgb color{};
    for (size_t l = 0; l < lines.size(); ++l) {
        char buf[256];  // UTF-8 to code page 866, the escapes kept as they are
        const std::string s(buf, cp866::literalToCp(lines[l], buf, sizeof buf));
        int cells = static_cast<int>(s.size()) - 2 * static_cast<int>(std::count(s.begin(), s.end(), '\xFF'));
        int x = centre - 4 * cells;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\xFF') {
                color = schemeRgb(s[++i] - '0');
                continue;
            }
            auto c = static_cast<uint8_t>(s[i]);
            for (int r = 0; r < 16; ++r)
                for (int k = 0; k < 8; ++k) {
                    bool on = (static_cast<uint8_t>(font[c * 16 + r]) >> (7 - k)) & 1;
                    Rgb v = on ? color : Rgb{};
                    size_t p = (static_cast<size_t>(16 * l + r) * img.width + (x + k - libBarX - 1)) * 3;
                    img.rgb[p] = v.r, img.rgb[p + 1] = v.g, img.rgb[p + 2] = v.b;
                }
            x += 8;
        }
    }
    return img;
}

TEST(Banner, EachDeliverableShowsItsChipsetCentredRightOfLibBarX) {
    const std::string title = "\xFF" "2 DUVO" + std::string(15, ' ') + "\xFF" "1Всяческая работа с AC97";
    struct Row {
        const char* deliverable;
        const char* tested;
        int mode;    // -1: the default mode (256 colours)
        int idField;  // width of the mixer's codec ID field the banner stands right of
    } rows[] = {
        {"duvo686", "686a с ice1232", -1, 117},
        {"duvoich-i865", "i865 с ad1985", -1, 117},
        {"duvoich-i810", "i810 с ad1881", -1, 117},
        {"duvo686", "686a с ice1232", 3, 117},  // 16 colours: the same scheme colours
    };
    for (auto& row : rows) {
        // A short path keeps LibBarX at its least, or near it where no mount can be made.
        scenario::Run r(row.deliverable, "", scenario::Run::kShortPath);
        if (scenario::Run::canMount("/mnt")) r.mountAt("/mnt");
        if (row.mode >= 0) r.write(std::string(row.deliverable) + ".ini", "[KesmInfo]\r\nGrModeP70=3\r\n");
        auto res = r.run("wait 1s\nmouse 700 300\nwait 100ms\nscreenshot shot.png\nkey esc\n");
        ASSERT_EQ(res.exitCode, 0) << row.deliverable << res.err;
        Image shot = testpng::read(r.path("shot.png"));
        ASSERT_EQ(shot.width, 1024) << row.deliverable;
        // LibBarX: 224 (176 with 16 colours), or the program path's width + 20 when that is more.
        int libBarX = std::max(row.mode < 0 ? 224 : 176, 8 * static_cast<int>(r.programPath().size() + 4) + 20) +
                      row.idField;
        ASSERT_LE(libBarX, 560) << "the run directory's path " << r.programPath() << " leaves the banner no room";
        Image want = expectedBanner(
            libBarX, {title, "\xFF" "1Version 2.0   \xFF" "3(тестировалось на чипсете " + std::string(row.tested) + ")"});
        Image got;
        got.width = want.width;
        got.height = want.height;
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x) {
                Rgb c = shot.dac(libBarX + 1 + x, 727 + y);
                got.rgb.insert(got.rgb.end(), {c.r, c.g, c.b});
            }
        int differ = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x)
                if (!(got.at(x, y) == want.at(x, y)) && differ++ == 0) firstX = libBarX + 1 + x, firstY = 727 + y;
        if (differ) {
            testpng::write(r.path("want.png"), want);
            testpng::write(r.path("got.png"), got);
        }
        EXPECT_EQ(differ, 0) << row.deliverable << " mode " << row.mode << ": first at " << firstX << "," << firstY
                             << " (want.png and got.png in the run directory with DUVO_KEEP_RUNS=1)";
    }
}

TEST(FontFile, MissingOrShortFontStopsTheStart) {
    struct Row {
        const char* setting;  // FontName in the settings file; nullptr: none
        int size;             // bytes of the font file the setting names; -1: no file
        int code;
        const char* logged;  // the final log entry
    } rows[] = {
        {nullptr, -1, 2, ". Kesmora: DOS error: File not found at $"},
        {nullptr, 4095, 100, ". Kesmora: I/O error: Disk read error at $"},
        {"other.fnt", -1, 2, ". Kesmora: DOS error: File not found at $"},
        {"other.fnt", 4096, 0, "Kesmora: User-halt signal detected..."},  // the setting is followed
        {nullptr, 9000, 0, "Kesmora: User-halt signal detected..."},
    };
    for (auto& r : rows) {
        scenario::Run run;
        std::string font = r.setting ? r.setting : "cours16.fnt";
        std::filesystem::remove(run.path("cours16.fnt"));
        if (r.size >= 0) run.write(font, std::string(r.size, '\x55'));
        if (r.setting) run.write("duvo686.ini", std::string("[KesmInfo]\r\nFontName=") + r.setting + "\r\n");
        // Ctrl + Right Shift ends the error screen, or the program when it started.
        auto res = run.run("wait 1s\nhold rshift\nhold rctrl\nwait 500ms\n");
        EXPECT_EQ(res.exitCode, r.code) << font << " " << r.size << res.err << res.out;
        EXPECT_NE(run.log().find(r.logged), std::string::npos) << run.log();
    }
}

}  // namespace
