// The font generator: the shipped files and the tool run on small fonts of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/graph.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using testfiles::slurp;

std::string rows16(const std::string& font, int ch) { return font.substr(static_cast<size_t>(ch) * 16, 16); }

TEST(Fonts, ProgramFontIsInCodePage866Order) {
    std::string f = slurp(fs::path(DUVO_BIN_DIR) / "cours16.fnt");
    ASSERT_EQ(f.size(), 4096u);
    EXPECT_EQ(rows16(f, 0x20), std::string(16, '\0'));
    EXPECT_EQ(rows16(f, 0xDB), std::string(16, '\xFF')) << "full block";
    EXPECT_EQ(rows16(f, 0xDC), std::string(8, '\0') + std::string(8, '\xFF')) << "lower half block";
    EXPECT_EQ(rows16(f, 0xDD), std::string(16, '\xF0')) << "left half block";
    EXPECT_EQ(rows16(f, 0xDE), std::string(16, '\x0F')) << "right half block";
    // Cyrillic letters that share a Latin shape sit where code page 866 puts them.
    struct Pair { int cyr, lat; } same[] = {{0x80, 'A'}, {0x82, 'B'}, {0xA0, 'a'}, {0xAE, 'o'}, {0xE0, 'p'}, {0xE1, 'c'}};
    for (auto p : same) EXPECT_EQ(rows16(f, p.cyr), rows16(f, p.lat)) << std::hex << p.cyr;
    EXPECT_NE(rows16(f, 0x81), rows16(f, 0x80)) << "Б is not А";
    EXPECT_EQ(rows16(f, 0x80).substr(2, 6), std::string("\x10\x38\x6C\xC6\xC6\xFE", 6)) << "А";
}

TEST(Fonts, BuiltInFontIsInCodePage866Order) {
    auto g = [](int ch) { return std::string(reinterpret_cast<const char*>(DefaultFontGlyph(static_cast<uint8_t>(ch))), 8); };
    EXPECT_EQ(g(' '), std::string(8, '\0'));
    EXPECT_EQ(g(0xDB), std::string(8, '\xFF'));
    EXPECT_EQ(g(0xDC), std::string(4, '\0') + std::string(4, '\xFF'));
    EXPECT_EQ(g(0xDD), std::string(8, '\xF0'));
    EXPECT_EQ(g(0x80), g('A'));
    EXPECT_EQ(g(0xE0), g('p'));
    EXPECT_NE(g(0x01), std::string(8, '\0')) << "the symbol at 01h";
    EXPECT_NE(g(0xF6), std::string(8, '\0')) << "Ў comes from the second font";
}

// A PSF1 font of 8 rows and a PSF2 font of 16 rows, each with a Unicode table.
void writePsf1(const fs::path& p) {
    std::string d = "\x36\x04\x02\x08";  // 256 glyphs, with table, 8 rows
    std::string glyphs(256 * 8, '\0');
    for (int r = 0; r < 8; ++r) glyphs[0 * 8 + r] = '\x81', glyphs[1 * 8 + r] = static_cast<char>(1 << r);
    d += glyphs;
    auto u16 = [&](unsigned v) { d += static_cast<char>(v & 0xFF), d += static_cast<char>(v >> 8); };
    for (int gl = 0; gl < 256; ++gl) {
        if (gl == 0) u16('A'), u16(0x0410);  // one glyph for Latin A and Cyrillic А
        if (gl == 1) u16(0x2588);
        u16(0xFFFF);
    }
    testfiles::put(p, d);
}

void writePsf2(const fs::path& p) {
    std::string d = "\x72\xb5\x4a\x86";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) d += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    u32(0), u32(32), u32(1), u32(2), u32(16), u32(16), u32(8);
    d += std::string(16, '\x3C') + std::string(16, '\x18');
    d += "\xE2\x98\xBA\xFF";  // glyph 0: U+263A
    d += "B\xFF";             // glyph 1: B
    testfiles::put(p, d);
}

TEST(Fonts, ToolReadsBothFormatsAndFallsBackInOrder) {
    fs::path dir = testfiles::testDir();
    testfiles::freshDir(dir);
    writePsf1(dir / "a8.psf");
    writePsf2(dir / "b16.psf");
    std::string cmd = "python3 " DUVO_SOURCE_DIR "/tools/mkfonts.py --cp866 " DUVO_SOURCE_DIR "/platform/cp866.h"
                      " --font8 " + (dir / "a8.psf").string() + " --out8 " + (dir / "f8.inc").string() +
                      " --font16 " + (dir / "b16.psf").string() + "," + (dir / "a8.psf").string() +
                      " --out16 " + (dir / "f16.fnt").string() + " 2>" + (dir / "err.txt").string();
    ASSERT_NE(std::system(cmd.c_str()), -1);
    // An 8-row font cannot fill in for a 16-row one.
    EXPECT_NE(slurp(dir / "err.txt").find("has 8 rows, need 16"), std::string::npos) << slurp(dir / "err.txt");
    cmd = "python3 " DUVO_SOURCE_DIR "/tools/mkfonts.py --cp866 " DUVO_SOURCE_DIR "/platform/cp866.h"
          " --font8 " + (dir / "a8.psf").string() + " --out8 " + (dir / "f8.inc").string() +
          " --font16 " + (dir / "b16.psf").string() + " --out16 " + (dir / "f16.fnt").string() + " 2>" +
          (dir / "err.txt").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(dir / "err.txt");
    std::string f16 = slurp(dir / "f16.fnt");
    ASSERT_EQ(f16.size(), 4096u);
    EXPECT_EQ(rows16(f16, 0x01), std::string(16, '\x3C')) << "the smiley at 01h";
    EXPECT_EQ(rows16(f16, 'B'), std::string(16, '\x18'));
    EXPECT_EQ(rows16(f16, 'A'), std::string(16, '\0')) << "a missing glyph is blank";
    std::string inc = slurp(dir / "f8.inc");
    auto line = [&](int ch) {
        char tag[8];
        std::snprintf(tag, sizeof tag, "// %02Xh", ch);
        size_t e = inc.find(tag);
        return e == std::string::npos ? std::string() : inc.substr(inc.rfind('{', e), inc.find('}', inc.rfind('{', e)) - inc.rfind('{', e) + 1);
    };
    EXPECT_EQ(line(0x41), "{0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81}");
    EXPECT_EQ(line(0x80), line(0x41)) << "А at 80h";
    EXPECT_EQ(line(0xDB), "{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}");
    EXPECT_EQ(line(0x42), "{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}");
    EXPECT_NE(slurp(dir / "err.txt").find("blank glyphs for"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
