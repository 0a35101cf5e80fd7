#include "framework/qor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/kesminfo.h"
#include "framework/kesmora.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "platform/runtime.h"
#include "tests/support/graphics.h"
#include "tests/support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// A glyph table where every code has its own rows (glyph 32 is empty, as in a real font).
uint8_t glyphRow(int c, int r) { return c == ' ' ? 0 : static_cast<uint8_t>((c * 7 + r * 29 + 1) | 0x81); }

struct QorTest : MachineTest {
    void SetUp() override {
        MachineTest::SetUp();
        startGraphics();
        for (int c = 0; c < 256; ++c)
            for (int r = 0; r < 16; ++r) IntroFontGlyphs[c * 16 + r] = glyphRow(c, r);
        XCoordIntroFont = YCoordIntroFont = LastXCoord = 0;
        MessageMode = false;
        IntroColorPending = false;
        EnterCursor = 32;
        KeyInResult = 0;
    }
    // The build's display driver, mode 2: 1024 x 768 with 256 colours.
    void startGraphics() {
        ASSERT_EQ(testgraph::openBuildDriver(2), grOk);
        ASSERT_EQ(GetMaxX(), 1023);
        ASSERT_EQ(GetMaxColor(), 255);
    }
    uint16_t pixel(int x, int y) { return m->vga().pixel(x, y); }

    // True when the cell at (x, y) shows glyph c in colour fg on black.
    ::testing::AssertionResult glyphAt(int c, int x, int y, uint16_t fg) {
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 8; ++k) {
                uint16_t want = (glyphRow(c, r) >> (7 - k)) & 1 ? fg : 0;
                uint16_t got = pixel(x + k, y + r);
                if (got != want)
                    return ::testing::AssertionFailure() << "glyph " << c << " at " << x << "," << y << ": pixel (" << k
                                                         << "," << r << ") is " << got << ", not " << want;
            }
        return ::testing::AssertionSuccess();
    }
    void fill(int x1, int y1, int x2, int y2, uint16_t color) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) PutPixel(x, y, color);
    }
    bool untouched(int x1, int y1, int x2, int y2, uint16_t color) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (pixel(x, y) != color) return false;
        return true;
    }
};

uint16_t scheme(int d) { return static_cast<uint16_t>(GetMaxColor() - d); }

TEST_F(QorTest, GlyphsAreOpaqueAndAdvanceEightPixels) {
    fill(90, 40, 140, 80, 7);
    SetColor(scheme(3));
    TextOutIntroFontXY(100, 50, "A b");
    EXPECT_TRUE(glyphAt('A', 100, 50, scheme(3)));
    EXPECT_TRUE(glyphAt(' ', 108, 50, scheme(3)));  // the blank paints its cell black
    EXPECT_TRUE(glyphAt('b', 116, 50, scheme(3)));
    EXPECT_TRUE(untouched(124, 50, 140, 65, 7));
    EXPECT_TRUE(untouched(90, 40, 140, 49, 7));
    EXPECT_TRUE(untouched(100, 66, 140, 80, 7));
    EXPECT_EQ(XCoordIntroFont, 124);
    EXPECT_EQ(YCoordIntroFont, 50);
    EXPECT_EQ(LastXCoord, 100);
    EXPECT_EQ(GetColor(), scheme(3));
    // A blank is glyph 32 of the font, not a cleared cell.
    IntroFontGlyphs[32 * 16 + 5] = 0x81;
    TextOutIntroFontXY(200, 50, " ");
    for (int k = 0; k < 8; ++k) EXPECT_EQ(pixel(200 + k, 55), k == 0 || k == 7 ? scheme(3) : 0) << k;
}

TEST_F(QorTest, ControlBytes) {
    struct Cell {
        int c, x;
        int color;  // scheme colour number d: GetMaxColor - d
    };
    struct Row {
        const char* s;
        std::vector<Cell> cells;
        int endX;        // XCoordIntroFont after the text, from 200
        int endColor;    // colour left set
        bool pending;
    } rows[] = {
        {"\xFF"
         "4abc",
         {{'a', 200, 4}, {'b', 208, 4}, {'c', 216, 4}},
         224, 4, false},
        {"ab\x08"
         "c",
         {{'a', 200, 0}, {'c', 208, 0}},
         216, 0, false},
        {"\xFF\x08"
         "3",
         {},
         192, 3, false},  // one cell back, then the selector: nothing drawn
        {"a\xFF"
         "1b\xFF"
         "9c",
         {{'a', 200, 0}, {'b', 208, 1}, {'c', 216, 9}},
         224, 9, false},
        {"x\xFF", {{'x', 200, 0}}, 208, 0, true},
        {"\x08\x08"
         "d",
         {{'d', 184, 0}},
         192, 0, false},
    };
    for (auto& r : rows) {
        ClearDevice();
        IntroColorPending = false;
        SetColor(scheme(0));
        TextOutIntroFontXY(200, 300, PString::fromBytes(r.s));
        for (auto& cell : r.cells) EXPECT_TRUE(glyphAt(cell.c, cell.x, 300, scheme(cell.color))) << r.s;
        EXPECT_EQ(XCoordIntroFont, r.endX) << r.s;
        EXPECT_EQ(GetColor(), scheme(r.endColor)) << r.s;
        EXPECT_EQ(IntroColorPending, r.pending) << r.s;
        // Nothing else was drawn.
        int drawn = 0;
        for (int y = 290; y < 320; ++y)
            for (int x = 170; x < 240; ++x) drawn += pixel(x, y) != 0;
        int want = 0;
        for (auto& cell : r.cells)
            for (int row = 0; row < 16; ++row) want += __builtin_popcount(glyphRow(cell.c, row));
        EXPECT_EQ(drawn, want) << r.s;
    }
}

TEST_F(QorTest, APendingSelectorCarriesIntoTheNextString) {
    SetColor(scheme(0));
    TextOutIntroFontXY(10, 10, PString::fromBytes("a\xFF"));
    EXPECT_TRUE(IntroColorPending);
    TextOutIntroFont("2b");  // "2" selects, "b" lands in the cell after "a"
    EXPECT_FALSE(IntroColorPending);
    EXPECT_TRUE(glyphAt('a', 10, 10, scheme(0)));
    EXPECT_TRUE(glyphAt('b', 18, 10, scheme(2)));
    EXPECT_EQ(XCoordIntroFont, 26);
    // A 08h in between leaves the selection pending.
    TextOutIntroFont(PString::fromBytes("\xFF\x08"));
    EXPECT_TRUE(IntroColorPending);
    EXPECT_EQ(XCoordIntroFont, 18);
    TextOutIntroFont("4c");
    EXPECT_TRUE(glyphAt('c', 18, 10, scheme(4)));
}

TEST_F(QorTest, SelectorsInSixteenColours) {
    ASSERT_EQ(testgraph::openBuildDriver(3), grOk);
    ASSERT_EQ(GetMaxColor(), 15);
    SetColor(7);
    TextOutIntroFontXY(0, 0, PString::fromBytes("\xFF" "4a"));
    EXPECT_TRUE(glyphAt('a', 0, 0, 11));
    // 15 + 48 - "?" is 0; a selector past "?" names no colour and leaves the colour set.
    TextOutIntroFont(PString::fromBytes("\xFF" "?b"));
    EXPECT_TRUE(glyphAt('b', 8, 0, 0));
    SetColor(9);
    TextOutIntroFont(PString::fromBytes("\xFF" "@c\xFF" "\xE0" "d"));
    EXPECT_EQ(GetColor(), 9);
    EXPECT_TRUE(glyphAt('c', 16, 0, 9));
    EXPECT_TRUE(glyphAt('d', 24, 0, 9));
}

TEST_F(QorTest, MessageModeCentresOnX) {
    struct Row {
        const char* s;
        int endX;  // the glyphs start 8 cells per character before it
    } rows[] = {
        {"\xFF"
         "1ab",
         508},
        {"ab", 508},
        {"abc", 512},
        {"ab\x08", 496},  // 08h counts as a character: start 488
        {"", 500},
        {"\xFF", 500 - 4 * 255},  // the count wraps in 8 bits
    };
    for (auto& r : rows) {
        MessageMode = true;
        TextOutIntroFontXY(500, 40, PString::fromBytes(r.s));
        MessageMode = false;
        EXPECT_EQ(LastXCoord, 500) << r.s;
        EXPECT_EQ(XCoordIntroFont, r.endX) << r.s;
        IntroColorPending = false;
    }
    ClearDevice();
    SetColor(scheme(1));
    MessageMode = true;
    TextOutIntroFontXY(500, 40, PString::fromBytes("\xFF"
                                                   "1ab"));
    MessageMode = false;
    EXPECT_TRUE(glyphAt('a', 492, 40, scheme(1)));
    EXPECT_TRUE(glyphAt('b', 500, 40, scheme(1)));
    // jkl goes on at the given x, not at the centred start, and never centres.
    MessageMode = true;
    jkl("cd");
    MessageMode = false;
    EXPECT_TRUE(glyphAt('c', 500, 56, scheme(1)));
    EXPECT_TRUE(glyphAt('d', 508, 56, scheme(1)));
    EXPECT_EQ(YCoordIntroFont, 56);
}

TEST_F(QorTest, MultiLineTextBreaksAtBackslash) {
    struct Line {
        const char* text;
        int x, y;
    };
    struct Row {
        const char* s;
        bool centre;
        std::vector<Line> lines;
        int endY;  // YCoordIntroFont afterwards
    } rows[] = {
        {"Ab\\Cde", true, {{"Ab", 142, 50}, {"Cde", 138, 66}}, 66},
        {"Ab\\Cde", false, {{"Ab", 100, 50}, {"Cde", 100, 66}}, 66},
        {"\\Ab", false, {{"Ab", 100, 66}}, 66},
        {"Ab\\\\Cd", false, {{"Ab", 100, 50}, {"Cd", 100, 82}}, 82},
        {"Ab\\", true, {{"Ab", 142, 50}}, 50},
    };
    for (auto& r : rows) {
        ClearDevice();
        SetColor(scheme(3));
        MessageMode = r.centre;
        TextOutIntroFontXYPS(100, 200, 50, PString::fromBytes(r.s));
        MessageMode = false;
        for (auto& l : r.lines)
            for (int i = 0; l.text[i]; ++i) EXPECT_TRUE(glyphAt(l.text[i], l.x + 8 * i, l.y, scheme(3))) << r.s;
        EXPECT_EQ(YCoordIntroFont, r.endY) << r.s;
        EXPECT_EQ(LastXCoord, r.centre ? 150 : 100) << r.s;
        int drawn = 0;
        for (int y = 40; y < 110; ++y)
            for (int x = 90; x < 210; ++x) drawn += pixel(x, y) != 0;
        int want = 0;
        for (auto& l : r.lines)
            for (int i = 0; l.text[i]; ++i)
                for (int row = 0; row < 16; ++row) want += __builtin_popcount(glyphRow(l.text[i], row));
        EXPECT_EQ(drawn, want) << r.s;
    }
    // An empty text draws nothing and moves nothing.
    XCoordIntroFont = 7;
    YCoordIntroFont = 8;
    LastXCoord = 9;
    TextOutIntroFontXYPS(100, 200, 50, "");
    EXPECT_EQ(XCoordIntroFont, 7);
    EXPECT_EQ(YCoordIntroFont, 8);
    EXPECT_EQ(LastXCoord, 9);
    // The centre is truncated toward zero.
    MessageMode = true;
    TextOutIntroFontXYPS(-11, 0, 50, "x");
    MessageMode = false;
    EXPECT_EQ(LastXCoord, -6);
}

// ---- font file ----

struct QorFileTest : QorTest {
    fs::path dir;
    std::optional<testfiles::WorkingDir> cwd;
    void SetUp() override {
        QorTest::SetUp();
        dir = testfiles::testDir();
        testfiles::freshDir(dir);
        LogName = PString::fromUtf8((dir / "p.log").string());
        cwd.emplace(dir);  // the font name holds at most 60 characters
    }
    void TearDown() override {
        cwd.reset();
        fs::remove_all(dir);
        FontName = "cours16.fnt";
        QorTest::TearDown();
    }
    void put(const std::string& n, const std::string& content) { testfiles::put(dir / n, content); }
    std::string log() { return testfiles::slurp(dir / "p.log"); }
};

TEST_F(QorFileTest, FontFileGivesTheFirst4096Bytes) {
    std::string font(5000, '\0');
    for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<char>(i * 13 + i / 4096);
    put("f.fnt", font);
    FontName = "f.fnt";
    LoadIntroFont();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(IntroFontGlyphs), 4096), font.substr(0, 4096));
}

TEST_F(QorFileTest, MissingOrShortFontFileIsARunTimeError) {
    struct Row {
        const char* content;  // nullptr: no file
        size_t size;
        int code;
    } rows[] = {{nullptr, 0, 2}, {"x", 4095, 100}, {"x", 0, 100}};
    for (auto& r : rows) {
        fs::remove(dir / "f.fnt");
        if (r.content) put("f.fnt", std::string(r.size, 'x'));
        FontName = "f.fnt";
        auto [code, out] = runCaptured(LoadIntroFont);
        EXPECT_EQ(code, r.code) << r.size;
        EXPECT_NE(out.find("Runtime error " + std::to_string(r.code) + " at "), std::string::npos) << out;
    }
}

// ---- input boxes ----

constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kBack = 0x0E08, kTab = 0x0F09, kLeft = 0x4B00, kRight = 0x4D00,
                   kHome = 0x4700, kEnd = 0x4F00, kDel = 0x5300, kGreyLeft = 0x4BE0, kGreyDel = 0x53E0;

uint16_t ch(char c) { return static_cast<uint16_t>(0x1000 | static_cast<uint8_t>(c)); }

struct BoxTest : QorTest {
    // A box left waiting for keys that never come fails the test instead of hanging it.
    void SetUp() override {
        QorTest::SetUp();
        guard();
    }
    void guard() {
        m->scheduler().at(m->now() + 60 * machine::kSec, [this] {
            ADD_FAILURE() << "a box is still waiting for keys";
            keys({kEsc, kEsc});
            guard();
        });
    }
    void keys(const std::vector<uint16_t>& ks) {
        for (uint16_t k : ks) m->keyboard().push(k);
    }
    void type(const std::string& s) {
        for (char c : s) m->keyboard().push(ch(c));
    }
    // Runs fn while the box waits for keys (drawing the box takes a few ms of machine time;
    // the clock moves on while KeyIn polls).
    void during(machine::Time after, std::function<void()> fn) { m->scheduler().at(m->now() + after, fn); }
    std::vector<uint16_t> grab(int x1, int y1, int x2, int y2) {
        std::vector<uint16_t> v;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) v.push_back(pixel(x, y));
        return v;
    }
    void noise(int x1, int y1, int x2, int y2) {
        std::mt19937 rng(5);
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) PutPixel(x, y, rng() % 256);
    }
};

TEST_F(BoxTest, KeysEditTheText) {
    struct Row {
        const char* text;
        int cursor;  // EnterCursor before the box
        std::vector<uint16_t> keys;
        const char* want;
        int cursorAfter;
        bool cancelled;
    } rows[] = {
        {"hello", 32, {ch('X'), kEnter}, "X", 1, false},                     // the first character replaces
        {"hello", 2, {kEnd, ch('X'), kEnter}, "helloX", 6, false},          // End first, then typing appends
        {"hello", 32, {kHome, kDel, kEnter}, "ello", 0, false},
        {"hello", 32, {kHome, kRight, kRight, kBack, kEnter}, "hllo", 1, false},
        {"hello", 3, {kLeft, ch('Y'), ch('Z'), kEnter}, "heYZllo", 4, false},
        {"hello", 0, {kLeft, kEnter}, "hello", 0, false},                   // not below 0
        {"hello", 5, {kRight, kEnter}, "hello", 5, false},                  // not beyond the end
        {"hello", 32, {kEnter}, "hello", 5, false},                         // Enter first: unchanged
        {"hello", 0, {kBack, ch('X'), kEnter}, "Xhello", 1, false},         // a Backspace at 0 counts as first
        {"hello", 32, {kDel, ch('X'), kEnter}, "helloX", 6, false},         // so does a Delete at the end
        {"hello", 32, {kTab, ch('X'), kEnter}, "\tX", 2, false},            // a Tab is a character
        {"hello", 32, {kEnd, kTab, kEnter}, "hello\t", 6, false},
        {"hello", 1, {kGreyLeft, kGreyDel, kEnter}, "ello", 0, false},      // E0h keys of the grey block
        {"hello", 5, {0x00E0, kEnter}, "\xE0", 1, false},                   // character E0h itself
        {"hello", 32, {ch('a'), kEsc}, "hello", 2, true},
        {"hello", 32, {kEsc}, "hello", 1, true},  // Esc as the first key is a character too
        {"ab\x01"
         "cd",
         32, {kBack, kEnter}, "abd", 2, false},  // the mark puts the cursor behind the "c"
        {"", 32, {ch('a'), ch('b'), kLeft, ch('c'), kEnter}, "acb", 2, false},
    };
    for (auto& r : rows) {
        TStr s = TStr::fromBytes(r.text);
        EnterCursor = static_cast<uint8_t>(r.cursor);
        keys(r.keys);
        KeyInResult = 0x1234;
        bool res = EnterString(s, "Name:", 100, 100);
        EXPECT_EQ(res, r.cancelled) << r.text;
        EXPECT_EQ(s.str(), r.want) << r.text;
        EXPECT_EQ(EnterCursor, r.cursorAfter) << r.text;
        EXPECT_EQ(KeyInResult, 0) << r.text;
        EXPECT_FALSE(m->keyboard().hasKey()) << r.text;
    }
}

TEST_F(BoxTest, TheScreenUnderTheBoxComesBackPixelForPixel) {
    // Box for the prompt "Name:" at (100, 100): x 95..409, y 95..121.
    noise(80, 80, 430, 140);
    auto before = grab(80, 80, 430, 140);
    bool seen = false;
    during(50 * machine::kMs, [&] {
        auto open = grab(80, 80, 430, 140);
        int changed = 0;
        for (size_t i = 0; i < open.size(); ++i) changed += open[i] != before[i];
        EXPECT_GT(changed, 300 * 20);  // the box covers its rectangle
        // Outside the rectangle nothing moved.
        for (int y = 80; y <= 140; ++y)
            for (int x = 80; x <= 430; ++x) {
                if (x < 95 || x > 409 || y < 95 || y > 121) {
                    ASSERT_EQ(open[(y - 80) * 351 + (x - 80)], before[(y - 80) * 351 + (x - 80)]) << x << "," << y;
                }
            }
        seen = true;
        keys({ch('x'), kEnter});
    });
    TStr s = "abc";
    EXPECT_FALSE(EnterString(s, "Name:", 100, 100));
    EXPECT_TRUE(seen);
    EXPECT_EQ(s.str(), "x");
    EXPECT_EQ(grab(80, 80, 430, 140), before);
    // Cancelled the same way.
    during(50 * machine::kMs, [&] { keys({kEsc}); });
    EXPECT_TRUE(EnterString(s, "Name:", 100, 100));
    EXPECT_EQ(grab(80, 80, 430, 140), before);
}

TEST_F(BoxTest, PromptFieldAndCursor) {
    uint32_t heap = MaxAvail();
    TStr s = "hey";
    EnterCursor = 1;
    // The prompt in light red, the field behind it: yellow until the first key, then green;
    // the cursor is a blue bar on the bottom three rows of its cell.
    const int fx = 100 + 8 * 5, fy = 100;
    during(50 * machine::kMs, [&] {
        EXPECT_TRUE(glyphAt('N', 100, 100, scheme(2)));
        EXPECT_TRUE(glyphAt(':', 132, 100, scheme(2)));
        EXPECT_TRUE(glyphAt('h', fx, fy, scheme(4)));
        for (int i = 3; i <= 32; ++i) EXPECT_TRUE(glyphAt(' ', fx + 8 * i, fy, scheme(4))) << i;
        EXPECT_EQ(pixel(fx + 8, fy + 12), (glyphRow('e', 12) & 0x80) ? scheme(4) : 0);
        for (int r = 13; r <= 15; ++r)
            for (int k = 0; k < 8; ++k) EXPECT_EQ(pixel(fx + 8 + k, fy + r), scheme(0));
        int dots = 0;  // the box's wide dots in colour GetMaxColor div 2, past cell 32
        for (int y = fy; y < fy + 16; ++y)
            for (int x = fx + 8 * 33; x < 100 - 5 + 314 - 2; ++x) dots += pixel(x, y) == 127;
        EXPECT_GT(dots, 0);
        EXPECT_LT(MaxAvail(), heap);
        keys({kRight});
        during(50 * machine::kMs, [&] {
            EXPECT_TRUE(glyphAt('h', fx, fy, scheme(1)));
            EXPECT_EQ(pixel(fx + 16, fy + 14), scheme(0));
            EXPECT_EQ(pixel(fx + 8, fy + 14), (glyphRow('e', 14) & 0x80) ? scheme(1) : 0);
            keys({kEnter});
        });
    });
    int idles = 0;
    static int* counter;
    counter = &idles;
    FullingTimeType old = FullingTime;
    FullingTime = [] { ++*counter; };
    EXPECT_FALSE(EnterString(s, "Name:", 100, 100));
    FullingTime = old;
    EXPECT_EQ(idles, 0);  // modal: the idle chain stands still
    EXPECT_EQ(MaxAvail(), heap);
}

TEST_F(BoxTest, FrameIsThickLightRedOverWideDots) {
    // Prompt "Name:" at (100, 100): bx 95, by 95, w 314; the outline runs 3 pixels wide along
    // (96, 96) - (408, 120).
    const int bx = 95, by = 95, w = 314;
    std::vector<uint16_t> strips;
    auto grabStrips = [&] {
        std::vector<uint16_t> v;
        for (int y : {by + 3, by + 4, by + 22, by + 23})
            for (int x = bx + 3; x <= bx + w - 3; ++x) v.push_back(pixel(x, y));
        return v;
    };
    during(50 * machine::kMs, [&] {
        for (int y = by + 1; y <= by + 25; ++y)
            for (int x : {bx, bx + 1, bx + 2, bx + w - 2, bx + w - 1, bx + w})
                ASSERT_EQ(pixel(x, y), scheme(2)) << x << "," << y;
        for (int x = bx + 1; x <= bx + w - 1; ++x)
            for (int y : {by, by + 1, by + 2, by + 24, by + 25, by + 26})
                ASSERT_EQ(pixel(x, y), scheme(2)) << x << "," << y;
        strips = grabStrips();
        keys({kEsc});
    });
    TStr s = "a";
    EXPECT_TRUE(EnterString(s, "Name:", 100, 100));
    // The lines are back to one pixel.
    SetColor(5);
    Line(600, 600, 700, 600);
    EXPECT_EQ(pixel(650, 600), 5);
    EXPECT_EQ(pixel(650, 599), 0);
    EXPECT_EQ(pixel(650, 601), 0);
    // The inside shows the library's wide dots in colour GetMaxColor div 2.
    SetFillStyle(WideDotFill, GetMaxColor() / 2);
    Bar(bx + 1, by + 1, bx + w - 1, by + 25);
    EXPECT_EQ(strips, grabStrips());
}

TEST_F(BoxTest, TheBoxStaysOnTheScreen) {
    // Prompt "Name:": the box is 8 * 38 + 10 = 314 wide and 27 high.
    struct Row {
        int x, y;
        int px, py;  // where the prompt lands
    } rows[] = {
        {2, 100, 5, 100},
        {-50, -50, 5, 5},
        {900, 100, GetMaxX() - 314 + 5, 100},
        {100, 760, 100, GetMaxY() - 26 + 5},
    };
    for (auto& r : rows) {
        ClearDevice();
        during(50 * machine::kMs, [&] {
            EXPECT_TRUE(glyphAt('N', r.px, r.py, scheme(2))) << r.x << "," << r.y;
            keys({kEsc});
        });
        TStr s = "a";
        EnterString(s, "Name:", static_cast<int16_t>(r.x), static_cast<int16_t>(r.y));
        EXPECT_TRUE(untouched(0, 0, GetMaxX(), GetMaxY(), 0)) << r.x << "," << r.y;
    }
}

TEST_F(BoxTest, ABoxWiderThanTheScreenStillComesAndGoes) {
    // A 120-character prompt: 8 * 153 + 10 = 1234 pixels, so the box starts left of the screen.
    noise(0, 80, 1023, 140);
    auto before = grab(0, 80, 1023, 140);
    keys({ch('q'), kEnter});
    TStr s = "abc";
    EXPECT_FALSE(EnterString(s, PString::fromBytes(std::string(120, 'p')), 100, 100));
    EXPECT_EQ(s.str(), "q");
    EXPECT_EQ(grab(0, 80, 1023, 140), before);
}

TEST_F(BoxTest, TheCursorIsKeptFromOneBoxToTheNext) {
    TStr s = "abcdefgh";
    EnterCursor = 32;
    keys({kHome, kRight, kRight, kRight, kRight, kRight, kEnter});
    EnterString(s, "", 100, 100);
    EXPECT_EQ(EnterCursor, 5);
    TStr t = "1234567";
    keys({kBack, kEnter});  // the cursor stands behind the 5
    EnterString(t, "", 100, 100);
    EXPECT_EQ(t.str(), "123467");
    TStr u = "xyz";
    keys({kBack, kEnter});  // shorter text: the cursor starts at its end
    EnterString(u, "", 100, 100);
    EXPECT_EQ(u.str(), "xy");
}

TEST_F(BoxTest, AFullTextTakesNoMoreCharactersAtItsEnd) {
    const std::string full(32, 'q');
    TStr s = TStr::fromBytes(full);
    EnterCursor = 32;
    keys({ch('z'), kEnter});  // the first key at cell 32 does not replace either
    EXPECT_FALSE(EnterString(s, "", 100, 100));
    EXPECT_EQ(s.str(), full);
    keys({kLeft, ch('z'), kEnter});  // inserted; the last character falls off
    EnterString(s, "", 100, 100);
    EXPECT_EQ(s.str(), std::string(31, 'q').insert(31, "z"));
    EXPECT_EQ(EnterCursor, 32);
}

TEST_F(BoxTest, ValueBoxConvertsTheText) {
    struct Row {
        const char* typed;
        bool converts;
        long double value;
    } rows[] = {
        {"3", true, 3},
        {"-2.5", true, -2.5L},
        {"+1.5e3", true, 1500},
        {"   7", true, 7},
        {"12E-2", true, 0.12L},
        {"1x5", false, 0},
        {"7 ", false, 0},
        {"1.", false, 0},
        {".5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"--1", false, 0},
        {"1e99999", false, 0},
    };
    for (auto& r : rows) {
        RealType v = 99;
        type(r.typed);  // the first character replaces the shown value
        keys({kEnter});
        if (!r.converts) keys({kEsc});  // the box opened again
        bool res = EnterValue(v, "N=", 100, 100, 0x70);
        EXPECT_EQ(res, !r.converts) << r.typed;
        EXPECT_EQ(v, r.value) << r.typed;
        EXPECT_FALSE(m->keyboard().hasKey()) << r.typed;
    }
}

TEST_F(BoxTest, ABadValueReopensWithTheCursorBehindIt) {
    RealType v = 12;
    // "     12" is shown; the first digit replaces it.
    keys({ch('1'), ch('x'), ch('5'), kEnter});
    keys({kBack, kEnter});  // the reopened box: the cursor stands behind the "x"
    EXPECT_FALSE(EnterValue(v, "N=", 100, 100, 0x70));
    EXPECT_EQ(v, 15);
    // Esc sets the value from the text the box opened with.
    v = 12;
    keys({ch('9'), kEsc});
    EXPECT_TRUE(EnterValue(v, "N=", 100, 100, 0x70));
    EXPECT_EQ(v, 12);
    v = 12.75L;
    keys({kEsc});
    EXPECT_TRUE(EnterValue(v, "N=", 100, 100, 0x70));
    EXPECT_EQ(v, 13);  // as shown: no decimals
    // Esc in a reopened box: the text does not convert, so the value is 0.
    v = 12;
    keys({ch('a'), kEnter, kEsc});
    EXPECT_TRUE(EnterValue(v, "N=", 100, 100, 0x70));
    EXPECT_EQ(v, 0);
}

struct BoxFatalTest : QorFileTest {};

TEST_F(BoxFatalTest, NoHeapForTheScreenEndsWithAMessage) {
    static void* hog;
    static uint32_t hogSize;
    hogSize = MaxAvail() - 1000;
    hog = GetMem(hogSize);
    auto [code, out] = runCaptured([] {
        TStr s = "abc";
        EnterString(s, "Name:", 100, 100);
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("AddLog: Qor: Not enough memory for the input box."), std::string::npos) << out;
    EXPECT_NE(log().find(" Qor: Not enough memory for the input box.\r\n"), std::string::npos) << log();
    FreeMem(hog, hogSize);
}

}  // namespace
