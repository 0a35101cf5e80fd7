#include "framework/nibbo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "framework/kesminfo.h"
#include "framework/kesmora.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "platform/runtime.h"
#include "tests/support/graphics.h"
#include "tests/support/machine_fixture.h"

namespace {

void otherCursor() {}

// The INT 33h functions called so far, in order.
std::vector<int> firstCalls() {
    auto d = MouseDriverPeek();
    return std::vector<int>(d.first, d.first + d.firstCount);
}

// The unit as start-up leaves it without a mouse driver; the chains are put back afterwards.
struct NibboTest : MachineDirTest {
    FullingTimeType savedIdle = FullingTime;
    ExitProcType savedExit = ExitProc;
    void SetUp() override {
        MachineDirTest::SetUp();
        cfg.mouseDriver = false;
        boot();
        PhysicMaxX = 1023;
        PhysicMaxY = 767;
        WinMode = false;
        FullingTime = KesmoraBG;
        MouseInit();
    }
    void TearDown() override {
        FullingTime = savedIdle;
        ExitProc = savedExit;
        MachineDirTest::TearDown();
    }
};

TEST_F(NibboTest, HitRuleUsesTheInnerSquareOfTheBox) {
    int16_t n;
    NewMouseEvent(n);
    struct Row {
        int16_t x1, y1, x2, y2;
        uint16_t X, Y;
        bool hit;
    } rows[] = {
        {200, 200, 209, 209, 186, 186, true},  // X + 14 = 200 meets the left edge
        {200, 200, 209, 209, 185, 185, false},
        {200, 200, 209, 209, 207, 207, true},  // X + 2 = 209 meets the right edge
        {200, 200, 209, 209, 208, 207, false},
        {200, 200, 209, 209, 207, 208, false},
        {200, 200, 209, 209, 186, 185, false},
        // unsigned cursor against signed edges: a negative left or top edge always passes,
        // a negative right or bottom edge never does
        {-32768, -32768, 32767, 32767, 65535, 65535, false},
        {-32768, -32768, 32767, 32767, 32765, 32765, true},
        {-5, -5, -1, 300, 0, 0, false},
        {-5, -5, 300, -1, 0, 0, false},
        {-5, -5, 300, 300, 0, 0, true},
        {-1, 0, 100, 100, 65530, 0, false},
    };
    for (auto& r : rows) {
        ChangeMouseEvent(n, sActive, r.x1, r.y1, r.x2, r.y2, otherCursor);
        MouseX = r.X;
        MouseY = r.Y;
        EXPECT_EQ(MouseEvent(n), r.hit) << r.x1 << "," << r.y1 << "-" << r.x2 << "," << r.y2 << " at " << r.X
                                        << "," << r.Y;
    }
    MouseX = MouseY = 200;
    for (TMouseState s : {sFree, sUnActive}) {
        ChangeMouseEvent(n, s, 200, 200, 209, 209, otherCursor);
        EXPECT_FALSE(MouseEvent(n)) << int(s);
    }
}

TEST_F(NibboTest, AreasAreTakenLowestFreeFirst) {
    int16_t n = -7;
    NewMouseEvent(n);
    EXPECT_EQ(n, 0);
    NewMouseEvent(n);
    EXPECT_EQ(n, 1);
    ChangeMouseEvent(0, sFree, 0, 0, 0, 0, nullptr);
    NewMouseEvent(n);
    EXPECT_EQ(n, 0);
    for (int i = 2; i < 8; ++i) NewMouseEvent(n);
    EXPECT_EQ(n, 7);
    ChangeMouseEvent(5, sFree, 1, 2, 3, 4, otherCursor);
    ChangeMouseEvent(2, sFree, 0, 0, 0, 0, nullptr);
    ChangeMouseEvent(3, sUnActive, 0, 0, 0, 0, nullptr);  // kept for its owner
    NewMouseEvent(n);
    EXPECT_EQ(n, 2);
    NewMouseEvent(n);
    EXPECT_EQ(n, 5);
    // Taking an entry makes it active with the standard shape and keeps its rectangle.
    EXPECT_EQ(MouseAreas[5].Status, sActive);
    EXPECT_EQ(MouseAreas[5].curs, StandartMouseCursor);
    EXPECT_EQ(MouseAreas[5].x1, 1);
    EXPECT_EQ(MouseAreas[5].y2, 4);
    NewMouseEvent(n);
    EXPECT_EQ(n, 8);
}

TEST_F(NibboTest, InitFreesEveryArea) {
    int16_t a, b;
    NewMouseEvent(a);
    NewMouseEvent(b);
    ChangeMouseEvent(b, sActive, 0, 0, 500, 500, otherCursor);
    EXPECT_TRUE(MouseEvent(b));
    MouseInit();
    for (auto& r : MouseAreas) ASSERT_EQ(r.Status, sFree);
    EXPECT_FALSE(MouseEvent(b));
    NewMouseEvent(a);
    EXPECT_EQ(a, 0);
}

TEST_F(NibboTest, WithoutADriverNothingIsInstalledAndNoButtonIsReported) {
    EXPECT_EQ(FullingTime, KesmoraBG);
    EXPECT_EQ(ExitProc, savedExit);
    EXPECT_EQ(firstCalls(), std::vector<int>{0x00});  // the reset alone
    EXPECT_EQ(MouseX, 100);
    EXPECT_EQ(MouseY, 100);
    EXPECT_FALSE(NoMouse);
    m->mouse().moveTo(300, 300);
    for (auto b : {machine::Mouse::Left, machine::Mouse::Right, machine::Mouse::Middle})
        m->mouse().setButton(b, true);
    MouseOn();
    FullingTime();
    EXPECT_FALSE(NoMouse);
    EXPECT_EQ(MouseX, 100);
    for (uint8_t mask : {1, 2, 3, 4, 7, 0xFF}) EXPECT_FALSE(TestButton(mask)) << int(mask);
    // The area test still works on the resting position.
    int16_t n;
    NewMouseEvent(n);
    ChangeMouseEvent(n, sActive, 110, 110, 120, 120, otherCursor);
    EXPECT_TRUE(MouseEvent(n));
    // The range calls are made all the same.
    auto before = MouseDriverPeek();
    NibboSetRange();
    NibboSetRange();
    auto after = MouseDriverPeek();
    EXPECT_FALSE(after.loaded);
    for (int f : {0x07, 0x08, 0x0F}) EXPECT_EQ(after.calls[f], before.calls[f] + 2) << f;
}

TEST_F(NibboTest, BadIndexOrStateIsARangeError) {
    struct Row {
        int16_t n;
        uint8_t state;
    } rows[] = {{-1, sActive}, {401, sActive}, {0, 3}};
    for (auto& r : rows) {
        static Row cur;
        cur = r;
        EXPECT_EQ(RunProgram([] { ChangeMouseEvent(cur.n, TMouseState(cur.state), 0, 0, 1, 1, otherCursor); },
                             "/x/p.exe", {}),
                  201)
            << r.n << " " << int(r.state);
    }
    EXPECT_EQ(RunProgram([] { MouseEvent(401); }, "/x/p.exe", {}), 201);
}

TEST_F(NibboTest, The402ndAreaEndsTheProgramWithTheFatalMessage) {
    LogName = PString::fromUtf8((dir / "p.log").string());
    static int16_t last;
    last = -1;
    auto [code, out] = runCaptured([] {
        int16_t n;
        for (int i = 0; i <= MaxMouseEvent; ++i) {
            NewMouseEvent(n);
            last = n;
        }
        NewMouseEvent(n);
        last = 999;  // never reached
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(last, 400);
    const std::string text = "Kesmora: NewMouseEvent: нет свободных строк для нового события мыши.";
    EXPECT_NE(out.find("\n\nAddLog: " + text + "\n"), std::string::npos) << out;
    const std::string log = testfiles::slurp(dir / "p.log");
    EXPECT_NE(log.find(" " + text + "\r\n"), std::string::npos) << log;
}


// With a driver, on a screen covered by a pattern so that every restored pixel is checked.
struct NibboDriverTest : NibboTest {
    void SetUp() override {
        MachineDirTest::SetUp();
        PhysicMaxX = 1023;
        PhysicMaxY = 767;
        WinMode = false;
        startGraphics();
        paint(0, 0, 1023, 767, 0);
        FullingTime = KesmoraBG;
        MouseInit();
    }
    void startGraphics() {
        ASSERT_EQ(testgraph::openBuildDriver(2), grOk);
    }
    static uint16_t pattern(int x, int y, int salt) { return static_cast<uint16_t>((x * 7 + y * 13 + salt) % 200); }
    static void paint(int x1, int y1, int x2, int y2, int salt) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) PutPixel(x, y, pattern(x, y, salt));
    }
    // Pixels of the rectangle that differ from the pattern.
    static int changed(int x1, int y1, int x2, int y2, int salt) {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) n += GetPixel(x, y) != pattern(x, y, salt);
        return n;
    }
    void moveTo(int x, int y) {
        m->mouse().moveTo(x, y);
        FullingTime();
    }
    static bool standardArrowAt(int X, int Y) {
        uint16_t max = GetMaxColor();
        return GetPixel(X + 7, Y + 7) == max - 4 && GetPixel(X + 7, Y) == max - 1 && GetPixel(X + 8, Y) == max - 1 &&
               GetPixel(X + 7, Y + 1) == max - 1 && GetPixel(X, Y + 7) == max - 3 && GetPixel(X, Y + 8) == max - 3 &&
               GetPixel(X + 1, Y + 7) == max - 3;
    }
};

// A shape that fills the box's centre, easy to find on the screen.
void squareCursor() {
    for (int y = 4; y <= 12; ++y)
        for (int x = 4; x <= 12; ++x) PutPixel(MouseX + x, MouseY + y, 254);
}
bool squareAt(int X, int Y) { return GetPixel(X + 4, Y + 4) == 254 && GetPixel(X + 12, Y + 12) == 254; }

TEST_F(NibboDriverTest, StartUpInstallsTheCursorAtTheCornerUntilTheFirstEvent) {
    EXPECT_NE(FullingTime, KesmoraBG);
    EXPECT_NE(ExitProc, savedExit);
    EXPECT_TRUE(NoMouse);
    EXPECT_EQ(MouseX, 0);
    EXPECT_EQ(MouseY, 0);
    EXPECT_TRUE(standardArrowAt(0, 0));
    // Reset, event handler, horizontal range, ratio, vertical range, then the driver's cursor hidden.
    EXPECT_EQ(firstCalls(), (std::vector<int>{0x00, 0x0C, 0x07, 0x0F, 0x08, 0x02}));
    auto d = MouseDriverPeek();
    EXPECT_EQ(d.mask, meAll);
    EXPECT_LT(d.cursorLevel, 0);  // the driver's own cursor is hidden
    EXPECT_EQ(d.maxX, 8056);
    EXPECT_EQ(d.maxY, 6008);
    EXPECT_EQ(d.ratioX, 1);
    EXPECT_EQ(d.ratioY, 1);
    moveTo(300, 200);
    EXPECT_EQ(MouseX, 300);
    EXPECT_EQ(MouseY, 200);
    EXPECT_TRUE(standardArrowAt(300, 200));
    EXPECT_EQ(changed(0, 0, 16, 16, 0), 0);  // the old place is restored
    EXPECT_GT(changed(300, 200, 316, 216, 0), 0);
    EXPECT_EQ(changed(0, 0, 1023, 199, 0) + changed(0, 217, 1023, 767, 0), 0);  // nothing outside the box
}

TEST_F(NibboDriverTest, StandardArrowPixelByPixel) {
    // Y yellow, G green, C cyan, . the screen as it was: three lines 3 pixels wide from
    // (1, 1) to (14, 14), (6, 1) and (1, 6), then the green and cyan marks.
    const char* rows[17] = {
        ".YYYYYYGG........", "YYYYYYYG.........", "YYYYYYY..........", "YYYYY............",
        "YYYYYY...........", "YYY.YYY..........", "YYY..YYY.........", "CC....YYY........",
        "C......YYY.......", "........YYY......", ".........YYY.....", "..........YYY....",
        "...........YYY...", "............YYY..", ".............YY..", "..............Y..",
        ".................",
    };
    moveTo(300, 200);
    uint16_t max = GetMaxColor();
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x) {
            char c = rows[y][x];
            uint16_t want = c == 'Y' ? max - 4 : c == 'G' ? max - 1 : c == 'C' ? max - 3 : pattern(300 + x, 200 + y, 0);
            EXPECT_EQ(GetPixel(300 + x, 200 + y), want) << x << "," << y;
        }
}

TEST_F(NibboDriverTest, TheBoxStopsAtTheScreenEdge) {
    moveTo(1023, 767);
    EXPECT_EQ(MouseX, 1007);
    EXPECT_EQ(MouseY, 751);
    EXPECT_TRUE(standardArrowAt(1007, 751));
    moveTo(2, 3);
    EXPECT_EQ(MouseX, 2);
    EXPECT_EQ(MouseY, 3);
    EXPECT_EQ(changed(1000, 740, 1023, 767, 0), 0);
}

TEST_F(NibboDriverTest, MouseOffAndOnAreIdempotentAndSaveTheNewScreen) {
    moveTo(400, 300);
    MouseOn();  // already drawn: the box is not saved again over the cursor
    MouseOff();
    EXPECT_FALSE(NoMouse);
    EXPECT_EQ(changed(0, 0, 1023, 767, 0), 0);
    MouseOff();
    EXPECT_EQ(changed(0, 0, 1023, 767, 0), 0);
    moveTo(450, 300);  // hidden: the cursor does not follow
    EXPECT_EQ(MouseX, 400);
    EXPECT_EQ(changed(0, 0, 1023, 767, 0), 0);
    paint(390, 290, 470, 330, 1);  // a screen draws under the hidden cursor
    MouseOn();
    EXPECT_EQ(MouseX, 450);
    EXPECT_TRUE(standardArrowAt(450, 300));
    MouseOff();
    EXPECT_EQ(changed(390, 290, 470, 330, 1), 0);
    EXPECT_EQ(changed(0, 0, 1023, 289, 0), 0);
}

TEST_F(NibboDriverTest, HoverShapeComesFromTheLowestActiveArea) {
    int16_t a, b, c;
    NewMouseEvent(a);
    NewMouseEvent(b);
    NewMouseEvent(c);
    ChangeMouseEvent(a, sUnActive, 500, 500, 600, 600, otherCursor);  // ignored
    ChangeMouseEvent(b, sActive, 500, 500, 600, 600, squareCursor);
    ChangeMouseEvent(c, sActive, 500, 500, 700, 700, otherCursor);  // overlaps, higher index
    moveTo(540, 540);
    EXPECT_TRUE(squareAt(540, 540));
    EXPECT_FALSE(standardArrowAt(540, 540));
    moveTo(650, 650);  // only area c: its shape draws nothing
    EXPECT_FALSE(squareAt(650, 650));
    EXPECT_FALSE(standardArrowAt(650, 650));
    EXPECT_EQ(changed(0, 0, 1023, 767, 0), 0);
    moveTo(800, 100);  // no area: the standard shape
    EXPECT_TRUE(standardArrowAt(800, 100));
    EXPECT_EQ(changed(500, 500, 700, 700, 0), 0);
    int16_t d;
    NewMouseEvent(d);
    ChangeMouseEvent(d, sActive, 900, 600, 950, 650, nullptr);  // no shape of its own
    moveTo(910, 610);
    EXPECT_TRUE(standardArrowAt(910, 610));
    MouseCursor = squareCursor;  // a different standard shape
    moveTo(810, 100);
    EXPECT_TRUE(squareAt(810, 100));
}

TEST_F(NibboDriverTest, ButtonsHeldAreReportedByMask) {
    using B = machine::Mouse;
    struct Row {
        std::vector<B::Button> held;
        uint8_t mask;
        bool expect;
    } rows[] = {
        {{}, 7, false},
        {{B::Right}, 3, true},  // left or right
        {{B::Right}, 1, false},
        {{B::Right}, 2, true},
        {{B::Left}, 1, true},
        {{B::Left}, 4, false},
        {{B::Middle}, 4, true},
        {{B::Middle}, 3, false},
        {{B::Left, B::Right}, 1, true},
    };
    for (auto& r : rows) {
        for (auto b : {B::Left, B::Right, B::Middle}) m->mouse().setButton(b, false);
        for (auto b : r.held) m->mouse().setButton(b, true);
        FullingTime();
        EXPECT_EQ(TestButton(r.mask), r.expect) << r.held.size() << " mask " << int(r.mask);
    }
}

TEST_F(NibboDriverTest, ExitProcedureSwitchesTheHandlerOff) {
    ExitProc();
    EXPECT_EQ(ExitProc, savedExit);
    EXPECT_EQ(MouseDriverPeek().mask, 0);
    m->mouse().moveTo(600, 600);
    FullingTime();
    EXPECT_EQ(MouseX, 0);  // no event reaches the program any more
}

TEST_F(NibboDriverTest, UnderWindowsTheDriverWorksInPixelsAndTheArrowIsRed) {
    cfg.windows = true;
    boot();
    startGraphics();
    WinMode = true;
    paint(0, 0, 1023, 767, 0);
    FullingTime = KesmoraBG;
    MouseInit();
    auto d = MouseDriverPeek();
    EXPECT_EQ(d.maxX, 1007);
    EXPECT_EQ(d.maxY, 751);
    moveTo(123, 456);
    EXPECT_EQ(MouseX, 123);
    EXPECT_EQ(MouseY, 456);
    EXPECT_EQ(GetPixel(130, 463), GetMaxColor() - 2);
}

}  // namespace
