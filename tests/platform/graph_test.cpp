#include "platform/graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "tests/support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// A tiny driver (mode 0: 16 x 10 with 256 colours, mode 1: 20 x 10 with 16 colours) in a
// directory of the test's own.
struct GraphTest : MachineDirTest {
    void SetUp() override {
        MachineDirTest::SetUp();
        put("tiny.bgi", "DUVO display driver 1\nmode 0 16 10 256\nmode 1 20 10 16\n");
    }
    PString path() const { return PString::fromUtf8(dir.string()); }
    int init(int mode = 0, const std::string& name = "tiny") {
        int drv = InstallUserDriver(PString::fromUtf8(name), nullptr);
        InitGraph(drv, mode, path());
        return GraphResult();
    }
    // Rows of the screen: '.' for colour 0, else the colour as a hex digit.
    std::vector<std::string> screen(int x1 = 0, int y1 = 0, int x2 = -1, int y2 = -1) {
        auto& v = m->vga();
        if (x2 < 0) x2 = v.width() - 1;
        if (y2 < 0) y2 = v.height() - 1;
        std::vector<std::string> rows;
        for (int y = y1; y <= y2; ++y) {
            std::string r;
            for (int x = x1; x <= x2; ++x) {
                int c = v.pixel(x, y);
                r += c == 0 ? '.' : "0123456789ABCDEF"[c & 15];
            }
            rows.push_back(r);
        }
        return rows;
    }
    int count(uint8_t c) {
        auto& v = m->vga();
        int n = 0;
        for (int y = 0; y < v.height(); ++y)
            for (int x = 0; x < v.width(); ++x) n += v.pixel(x, y) == c;
        return n;
    }
};

using Rows = std::vector<std::string>;

TEST_F(GraphTest, ModeTakesTheDriversSizeAndColours) {
    ASSERT_EQ(init(0), grOk);
    EXPECT_EQ(GetMaxX(), 15);
    EXPECT_EQ(GetMaxY(), 9);
    EXPECT_EQ(GetMaxColor(), 255);
    EXPECT_EQ(GetColor(), 255);
    EXPECT_TRUE(m->vga().graphics());
    CloseGraph();
    CloseGraph();  // a second close does nothing
    EXPECT_FALSE(m->vga().graphics());
    ASSERT_EQ(init(1), grOk);
    EXPECT_EQ(GetMaxX(), 19);
    EXPECT_EQ(GetMaxColor(), 15);
    PutPixel(0, 0, 0x1F);  // masked to the 16 colours
    EXPECT_EQ(GetPixel(0, 0), 0x0F);
}

TEST_F(GraphTest, ShippedDriverOffersBothColourPaths) {
    fs::copy_file(fs::path(DUVO_BIN_DIR) / "bgi256.bgi", dir / "bgi256.bgi");
    struct Case { int mode, maxColor; } cases[] = {{2, 255}, {3, 15}};
    for (auto c : cases) {
        ASSERT_EQ(init(c.mode, "bgi256"), grOk) << c.mode;
        EXPECT_EQ(GetMaxX(), 1023);
        EXPECT_EQ(GetMaxY(), 767);
        EXPECT_EQ(GetMaxColor(), c.maxColor);
        CloseGraph();
    }
}

TEST_F(GraphTest, DriverErrorsGiveCodesAndTexts) {
    put("broken.bgi", "MZ not a driver\n");
    put("empty.bgi", "DUVO display driver 1\n");
    struct Case { std::string name; int mode, code; std::string text; } cases[] = {
        {"missing", 0, grFileNotFound, "Device driver file not found (MISSING.BGI)"},
        {"broken", 0, grInvalidDriver, "Invalid device driver file (BROKEN.BGI)"},
        {"empty", 0, grInvalidDriver, "Invalid device driver file (EMPTY.BGI)"},
        {"tiny", 7, grInvalidMode, "Invalid graphics mode for selected driver"},
    };
    for (auto& c : cases) {
        int drv = InstallUserDriver(PString::fromUtf8(c.name), nullptr);
        ASSERT_GT(drv, 0) << c.name;
        int mode = c.mode;
        InitGraph(drv, mode, path());
        EXPECT_EQ(drv, c.code) << c.name;  // the driver variable carries the error too
        int r = GraphResult();
        EXPECT_EQ(r, c.code) << c.name;
        EXPECT_EQ(GraphErrorMsg(r).str(), c.text);
        EXPECT_EQ(GraphResult(), grOk) << "reading the result resets it";
        EXPECT_FALSE(m->vga().graphics());
    }
    // Drawing without graphics mode is refused, not a crash.
    PutPixel(0, 0, 1);
    EXPECT_EQ(GraphResult(), grNoInitGraph);
}

TEST_F(GraphTest, InitGraphLeavesThePendingIoResultAlone) {
    IOChecksOff off;
    InOutRes = 5;
    EXPECT_EQ(init(0), grOk) << "the driver file is read although an I/O error is pending";
    EXPECT_EQ(IOResult(), 5);
}

TEST_F(GraphTest, InstallUserDriverRefusals) {
    EXPECT_EQ(InstallUserDriver("", nullptr), grInvalidDriver);
    EXPECT_EQ(InstallUserDriver("toolongname", nullptr), grInvalidDriver);
    EXPECT_EQ(InstallUserDriver("a\\b", nullptr), grInvalidDriver);
    EXPECT_EQ(GraphResult(), grInvalidDriver);
    int first = InstallUserDriver("d0", nullptr);
    EXPECT_EQ(InstallUserDriver("D0", nullptr), first) << "the same name again keeps its number";
    for (int i = 1; i < 10; ++i) EXPECT_EQ(InstallUserDriver(PString::fromUtf8("d" + std::to_string(i)), nullptr), first + i);
    EXPECT_EQ(InstallUserDriver("d10", nullptr), grError) << "the table holds ten drivers";
    int bogus = first + 20, mode = 0;
    InitGraph(bogus, mode, path());
    EXPECT_EQ(GraphResult(), grInvalidDriver);
}

TEST_F(GraphTest, LinesAreExactAndClipped) {
    ASSERT_EQ(init(), grOk);
    SetColor(1);
    Line(0, 0, 7, 3);
    Line(15, 9, 15, 6);
    Line(3, 9, 3, 9);  // a single point
    Line(-100000, 5, 2000000000, 5);  // far outside on both ends
    Line(14, -2147483647, 14, 2147483647);  // only the visible steps are walked
    EXPECT_EQ(screen(), (Rows{
        "11............1.",
        "..11..........1.",
        "....11........1.",
        "......11......1.",
        "..............1.",
        "1111111111111111",
        "..............11",
        "..............11",
        "..............11",
        "...1..........11",
    }));
}

TEST_F(GraphTest, LineStylesAndThickness) {
    ASSERT_EQ(init(), grOk);
    SetColor(2);
    SetLineStyle(DottedLn, 0, NormWidth);
    Line(0, 0, 15, 0);
    SetLineStyle(UserBitLn, 0xF00F, NormWidth);
    Line(15, 2, 0, 2);  // the pattern runs from the first point
    SetLineStyle(SolidLn, 0, ThickWidth);
    Line(2, 6, 9, 6);   // mostly horizontal: three rows
    Line(13, 4, 13, 8);  // vertical: three columns
    SetLineStyle(SolidLn, 0, NormWidth);
    Line(0, 9, 1, 9);
    EXPECT_EQ(screen(), (Rows{
        "22..22..22..22..",
        "................",
        "2222........2222",
        "................",
        "............222.",
        "..22222222..222.",
        "..22222222..222.",
        "..22222222..222.",
        "............222.",
        "22..............",
    }));
    SetLineStyle(7, 0, NormWidth);
    EXPECT_EQ(GraphResult(), grError);
}

TEST_F(GraphTest, BarsFillWithTheColourTheBackgroundOrThePattern) {
    ASSERT_EQ(init(), grOk);
    SetBkColor(2);
    SetFillStyle(SolidFill, 5);
    Bar(0, 0, 15, 0);
    SetFillStyle(EmptyFill, 5);
    Bar(1, 0, 3, 0);  // the background colour
    SetFillStyle(XHatchFill, 5);
    Bar(0, 1, 15, 1);
    SetFillStyle(SolidFill, 0x107);  // masked to the mode's colours
    Bar(14, 0, 20, 0);                // clipped at the right edge
    EXPECT_EQ(screen(0, 0, 15, 1), (Rows{"5222555555555577", "2522225225222252"}));
}

TEST_F(GraphTest, RectangleBarAndBar3D) {
    ASSERT_EQ(init(), grOk);
    SetColor(3);
    Rectangle(0, 0, 4, 3);
    SetFillStyle(SolidFill, 5);
    Bar(8, 2, 6, 0);  // corners in any order
    Bar3D(10, 4, 14, 8, 0, false);
    EXPECT_EQ(screen(), (Rows{
        "33333.555.......",
        "3...3.555.......",
        "3...3.555.......",
        "33333...........",
        "..........33333.",
        "..........35553.",
        "..........35553.",
        "..........35553.",
        "..........33333.",
        "................",
    }));
}

TEST_F(GraphTest, FillPatternsAreAnchoredToTheScreen) {
    ASSERT_EQ(init(), grOk);
    SetViewPort(1, 0, 15, 9, ClipOn);  // the pattern does not move with the viewport
    SetFillStyle(InterleaveFill, 9);
    SetBkColor(1);
    Bar(-1, 0, 14, 3);
    SetFillStyle(WideDotFill, 4);
    SetBkColor(0);
    Bar(-1, 4, 14, 9);
    EXPECT_EQ(screen(), (Rows{
        ".911991199119911",
        ".199119911991199",
        ".911991199119911",
        ".199119911991199",
        "........4.......",
        "................",
        "....4.......4...",
        "................",
        "........4.......",
        "................",
    }));
    ClearDevice();
    SetFillStyle(CloseDotFill, 4);  // staggered: every second dot row moves by two
    Bar(-1, 0, 14, 3);
    EXPECT_EQ(screen(0, 0, 15, 3), (Rows{
        "....4...4...4...",  // column 0 lies outside the viewport
        "................",
        "..4...4...4...4.",
        "................",
    }));
}

TEST_F(GraphTest, ViewportOffsetsAndClips) {
    ASSERT_EQ(init(), grOk);
    SetViewPort(2, 2, 5, 4, ClipOn);
    PutPixel(0, 0, 1);   // (2,2)
    PutPixel(4, 0, 1);   // outside: clipped
    PutPixel(-1, 0, 1);  // outside: clipped
    SetFillStyle(SolidFill, 2);
    Bar(-50, 1, 50, 50);
    EXPECT_EQ(GetPixel(0, 0), 1);
    EXPECT_EQ(GetPixel(-2, -2), 0) << "reads are viewport-relative";
    SetViewPort(10, 0, 15, 9, ClipOff);
    PutPixel(-1, 9, 3);  // left of the viewport, shown without clipping
    PutPixel(100, 0, 3);  // off the screen: dropped
    SetViewPort(5, 5, 4, 4, ClipOn);
    EXPECT_EQ(GraphResult(), grError);
    SetViewPort(0, 0, 16, 9, ClipOn);
    EXPECT_EQ(GraphResult(), grError);
    EXPECT_EQ(screen(), (Rows{
        "................",
        "................",
        "..1.............",
        "..2222..........",
        "..2222..........",
        "................",
        "................",
        "................",
        "................",
        ".........3......",
    }));
}

// Pixels in a row take a short path after the first: each still costs its call and pixel,
// an event due between two of them runs at its own time, the tile is marked, and whatever
// changes the picture's rules (a viewport, the VGA leaving graphics mode, a new machine) is
// obeyed by the very next pixel.
TEST_F(GraphTest, PixelsInARowKeepTheRulesOfEachPixel) {
    ASSERT_EQ(init(), grOk);
    std::vector<uint8_t> tiles;
    m->vga().takeDirty(tiles);
    machine::Time t0 = m->now(), ranAt = -1;
    m->scheduler().at(t0 + 3 * (machine::cost::kCall + machine::cost::kPixel) + 1, [&] { ranAt = m->now(); });
    for (int x = 0; x < 8; ++x) PutPixel(x, 1, 0x107);  // masked to the mode's colours
    EXPECT_EQ(m->now() - t0, 8 * (machine::cost::kCall + machine::cost::kPixel));
    EXPECT_EQ(ranAt, t0 + 3 * (machine::cost::kCall + machine::cost::kPixel) + 1);
    ASSERT_TRUE(m->vga().takeDirty(tiles));
    EXPECT_EQ(tiles[0], 1);
    SetViewPort(2, 2, 5, 4, ClipOn);
    PutPixel(0, 0, 2);  // (2,2)
    PutPixel(1, 0, 2);
    PutPixel(4, 0, 2);  // clipped
    EXPECT_EQ(screen(0, 0, 15, 3), (Rows{"................", "77777777........", "..22............", "................"}));
    m->vga().setTextMode();
    PutPixel(2, 0, 3);
    EXPECT_EQ(GraphResult(), grNoInitGraph);
    boot();
    ASSERT_EQ(init(), grOk);
    PutPixel(0, 0, 4);
    PutPixel(1, 0, 4);
    EXPECT_EQ(screen(0, 0, 15, 2), (Rows{"44..............", "................", "................"}));
}

machine::Machine* gInterrupted = nullptr;
machine::Time gTakenAt = -1;

TEST_F(GraphTest, PixelsInARowTakeAnInterruptOrAStallThatArrivesBetweenThem) {
    ASSERT_EQ(init(), grOk);
    const machine::Time px = machine::cost::kCall + machine::cost::kPixel;
    gInterrupted = &*m, gTakenAt = -1;
    m->interrupts().vectors[0x76] = {[] { gTakenAt = gInterrupted->now(); }};  // IRQ 14, unmasked at boot
    PutPixel(0, 0, 1);  // the long way: the next pixels may go the short one
    PutPixel(1, 0, 1);
    machine::Time t0 = m->now();
    m->interrupts().requestIrq(14);
    PutPixel(2, 0, 1);
    EXPECT_EQ(gTakenAt, t0 + px);
    PutPixel(3, 0, 1);
    t0 = m->now();
    m->stall(5 * machine::kMs);
    PutPixel(4, 0, 1);
    EXPECT_EQ(m->now(), t0 + 5 * machine::kMs + px);
    PutPixel(5, 0, 1);
    EXPECT_EQ(m->now(), t0 + 5 * machine::kMs + 2 * px);
    EXPECT_EQ(screen(0, 0, 7, 0), (Rows{"111111.."}));
}

TEST_F(GraphTest, CircleAtTheCornerIsClippedAndRound) {
    ASSERT_EQ(init(), grOk);
    SetColor(1);
    Circle(0, 0, 2);
    EXPECT_EQ(screen(0, 0, 3, 3), (Rows{"..1.", "..1.", "11..", "...."}));
    Circle(10, 5, 0);
    EXPECT_EQ(GetPixel(10, 5), 1);
    EXPECT_EQ(count(1), 5);
    for (int r = 0; r <= 12; ++r) {
        ClearDevice();
        Circle(0, 0, static_cast<uint16_t>(r));
        int n = 0;
        for (int y = 0; y <= 9; ++y)
            for (int x = 0; x <= 15; ++x) {
                if (!GetPixel(x, y)) continue;
                ++n;
                EXPECT_LT(std::abs(std::hypot(x, y) - r), 0.75) << "r " << r << " at " << x << "," << y;
                if (x <= 9) {
                    EXPECT_EQ(GetPixel(y, x), 1) << "r " << r << ": symmetric";
                }
            }
        EXPECT_GT(n, 0) << r;
    }
}

TEST_F(GraphTest, ThickCircleHasThreeRings) {
    ASSERT_EQ(init(), grOk);
    SetColor(1);
    SetLineStyle(SolidLn, 0, ThickWidth);
    Circle(7, 5, 3);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
            if (GetPixel(x, y)) {
                EXPECT_LT(std::abs(std::hypot(x - 7, y - 5) - 3), 1.75);
            }
    EXPECT_EQ(GetPixel(7, 1), 1);  // r + 1
    EXPECT_EQ(GetPixel(7, 3), 1);  // r - 1
    EXPECT_EQ(GetPixel(7, 5), 0);
}

TEST_F(GraphTest, FloodFillStopsAtTheBorder) {
    ASSERT_EQ(init(), grOk);
    SetColor(1);
    Rectangle(0, 0, 10, 6);
    Line(5, 0, 5, 4);  // a wall with a gap below it
    Line(2, 2, 3, 2);  // a border-coloured island
    SetFillStyle(SolidFill, 7);
    FloodFill(8, 2, 1);   // reaches the left chamber through the gap
    FloodFill(0, 0, 1);   // on the border: nothing
    FloodFill(12, 8, 1);  // outside the box, up to the screen's edge
    EXPECT_EQ(screen(), (Rows{
        "1111111111177777",
        "1777717777177777",
        "1711717777177777",
        "1777717777177777",
        "1777717777177777",
        "1777777777177777",
        "1111111111177777",
        "7777777777777777",
        "7777777777777777",
        "7777777777777777",
    }));
}

TEST_F(GraphTest, FloodFillInTheBorderColourEnds) {
    ASSERT_EQ(init(), grOk);
    SetColor(1);
    Rectangle(0, 0, 5, 3);
    SetFillStyle(InterleaveFill, 1);  // fills with the border colour and the background
    SetViewPort(0, 0, 7, 9, ClipOn);
    FloodFill(1, 1, 1);
    EXPECT_EQ(screen(0, 0, 7, 3), (Rows{"111111..", "1.11.1..", "11..11..", "111111.."}));
}

}  // namespace

namespace {

struct GraphImageTest : GraphTest {};

TEST_F(GraphImageTest, ImageSizeAndTheSixtyFourKilobyteLimit) {
    ASSERT_EQ(init(0), grOk);
    EXPECT_EQ(ImageSize(0, 0, 16, 16), 4u + 17 * 17);
    EXPECT_EQ(ImageSize(16, 16, 0, 0), 4u + 17 * 17);
    EXPECT_EQ(ImageSize(0, 0, 506, 26), 4u + 507 * 27);
    EXPECT_EQ(ImageSize(0, 0, 255, 254), 65284u);
    EXPECT_EQ(GraphResult(), grOk);
    EXPECT_EQ(ImageSize(0, 0, 1023, 63), 0u) << "65540 bytes do not fit";
    EXPECT_EQ(GraphResult(), grError);
    CloseGraph();
    ASSERT_EQ(init(1), grOk);  // 16 colours: four bit planes
    EXPECT_EQ(ImageSize(0, 0, 16, 16), 4u + 17 * 4 * 3);
    EXPECT_EQ(ImageSize(0, 0, 1023, 126), 4u + 127 * 4 * 128);
    EXPECT_EQ(ImageSize(0, 0, 1023, 127), 0u);
}

TEST_F(GraphImageTest, GetImagePutImageRoundTripAndOperations) {
    for (int mode : {0, 1}) {
        ASSERT_EQ(init(mode), grOk);
        uint8_t mask = mode == 0 ? 0xFF : 0x0F;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) PutPixel(x, y, static_cast<uint16_t>((x * 37 + y * 11 + 1) & mask));
        std::vector<uint8_t> a(ImageSize(0, 0, 8, 3)), b(a.size());
        GetImage(0, 0, 8, 3, a.data());
        std::vector<uint8_t> before(m->vga().frame(), m->vga().frame() + 16 * 10);
        PutImage(3, 5, a.data(), CopyPut);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) EXPECT_EQ(GetPixel(x + 3, y + 5), GetPixel(x, y)) << mode << ": " << x << "," << y;
        GetImage(3, 5, 11, 8, b.data());
        EXPECT_EQ(a, b) << "exact round trip";
        // XOR twice restores; NOT then NOT restores; OR and AND combine.
        PutImage(0, 0, a.data(), XORPut);
        EXPECT_EQ(GetPixel(4, 2), 0);
        PutImage(0, 0, a.data(), XORPut);
        PutImage(0, 0, a.data(), NotPut);
        EXPECT_EQ(GetPixel(2, 1), static_cast<uint16_t>(~((2 * 37 + 11 + 1) & mask) & mask));
        PutImage(0, 0, a.data(), CopyPut);
        PutPixel(1, 1, 0x0A);
        PutImage(1, 1, a.data(), OrPut);  // its (0,0) pixel is 1
        EXPECT_EQ(GetPixel(1, 1), 0x0B);
        PutPixel(1, 1, 0x0A);
        PutImage(1, 1, a.data(), AndPut);
        EXPECT_EQ(GetPixel(1, 1), 0);
        CloseGraph();
    }
}

TEST_F(GraphImageTest, ImagesAtTheEndOfTheHeapStayInside) {
    ASSERT_EQ(init(0), grOk);
    // A buffer in the last bytes of the machine's memory with a header claiming 16 x 200.
    uint8_t* end = m->mem() + m->memSize();
    uint8_t* img = end - (4 + 16 * 3);
    img[0] = 15, img[1] = 0, img[2] = 199, img[3] = 0;
    std::fill(img + 4, end, uint8_t(9));
    PutImage(0, 0, img, CopyPut);  // draws the three rows that are there
    EXPECT_EQ(count(9), 16 * 3);
    GetImage(0, 0, 15, 3, end - (4 + 16 * 3));  // four rows do not fit
    EXPECT_EQ(GraphResult(), grError);
    ClearDevice();
    PutImage(0, 0, end - 2, CopyPut);  // not even the header is there: nothing is read
    EXPECT_EQ(GraphResult(), grError);
    EXPECT_EQ(count(0), 16 * 10);
}

TEST_F(GraphImageTest, PutImageIsClippedAtTheEdges) {
    ASSERT_EQ(init(0), grOk);
    SetFillStyle(SolidFill, 6);
    Bar(0, 0, 3, 3);
    std::vector<uint8_t> img(ImageSize(0, 0, 3, 3));
    GetImage(0, 0, 3, 3, img.data());
    ClearDevice();
    PutImage(14, 8, img.data(), CopyPut);    // bottom right corner
    PutImage(-2, -3, img.data(), CopyPut);   // top left, negative
    SetViewPort(6, 0, 8, 9, ClipOn);
    PutImage(1, 4, img.data(), CopyPut);     // cut by the viewport
    EXPECT_EQ(screen(), (Rows{
        "66..............",
        "................",
        "................",
        "................",
        ".......66.......",
        ".......66.......",
        ".......66.......",
        ".......66.......",
        "..............66",
        "..............66",
    }));
}

TEST_F(GraphTest, TextInTheBuiltInFont) {
    ASSERT_EQ(init(0), grOk);
    EXPECT_EQ(TextWidth("AB"), 16);
    EXPECT_EQ(TextHeight("AB"), 8);
    SetTextStyle(DefaultFont, HorizDir, 2);
    EXPECT_EQ(TextWidth("Абв"), 48);
    EXPECT_EQ(TextHeight("x"), 16);
    SetTextStyle(DefaultFont, HorizDir, 1);
    SetColor(1);
    OutTextXY(0, 1, "AЖ");  // CP866 86h
    int lit = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            bool on = DefaultFontGlyph(x < 8 ? 'A' : 0x86)[y] & (0x80 >> (x & 7));
            lit += on;
            EXPECT_EQ(GetPixel(x, y + 1), on ? 1 : 0) << x << "," << y;
        }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(lit, count(1)) << "the background is left alone";
    std::vector<std::string> small = screen(0, 1, 7, 8);
    ClearDevice();
    // Size 2 doubles every pixel; justification moves the origin.
    SetTextStyle(DefaultFont, HorizDir, 2);
    SetTextJustify(RightText, BottomText);
    OutTextXY(16, 16, "A");  // the cell (0,0)-(15,15) reaches below the screen
    SetViewPort(0, 0, 15, 9, ClipOn);
    EXPECT_EQ(count(1), 0) << "a glyph that does not fit the viewport is not drawn";
    SetViewPort(0, 0, 15, 9, ClipOff);
    OutTextXY(16, 16, "A");
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(GetPixel(x, y) != 0, small[y / 2][x / 2] != '.') << x << "," << y;
}

TEST_F(GraphTest, TextJustificationMovesTheCell) {
    ASSERT_EQ(init(0), grOk);
    SetColor(1);
    auto leftColumn = [&] {  // first column with a lit pixel, and the first such row
        for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 10; ++y)
                if (GetPixel(x, y)) return std::pair<int, int>{x, y};
        return std::pair<int, int>{-1, -1};
    };
    OutTextXY(0, 0, "\xDB");  // full block: the whole 8 x 8 cell
    auto base = leftColumn();
    ASSERT_EQ(base, (std::pair<int, int>{0, 0}));
    struct Case { uint16_t h, v; int x, y; std::pair<int, int> at; } cases[] = {
        {CenterText, TopText, 8, 1, {4, 1}},
        {RightText, TopText, 12, 1, {4, 1}},
        {LeftText, CenterText, 3, 5, {3, 1}},
        {LeftText, BottomText, 3, 9, {3, 1}},
    };
    for (auto& c : cases) {
        ClearDevice();
        SetTextJustify(c.h, c.v);
        OutTextXY(c.x, c.y, "\xDB");
        EXPECT_EQ(leftColumn(), c.at) << c.h << "," << c.v;
        EXPECT_EQ(count(1), 64);
    }
}

TEST_F(GraphTest, TextStyleRefusals) {
    ASSERT_EQ(init(0), grOk);
    SetTextStyle(3, HorizDir, 1);
    EXPECT_EQ(GraphResult(), grFontNotFound);
    SetTextStyle(DefaultFont, HorizDir, 1);
    SetTextJustify(5, 0);
    EXPECT_EQ(GraphResult(), grError);
    SetColor(1);
    OutTextXY(0, 0, "  ");
    EXPECT_EQ(count(1), 0);
}

}  // namespace
