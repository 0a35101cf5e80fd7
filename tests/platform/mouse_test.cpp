#include "platform/mouse.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/script.h"
#include "platform/ports.h"
#include "tests/support/machine_fixture.h"

namespace {

std::vector<MouseEventRegs> gEvents;
void record(const MouseEventRegs& r) { gEvents.push_back(r); }

struct MouseDriverTest : MachineTest {
    void SetUp() override {
        MachineTest::SetUp();
        gEvents.clear();
    }
    // What the program does at start-up: 1024 x 768 ranges, every event to the handler.
    uint16_t install(int units = 8) {
        uint16_t ax = MouseReset();
        MouseSetEventHandler(meAll, record);
        MouseSetHorizontalRange(0, static_cast<int16_t>((1023 - 16) * units));
        MouseSetMickeyRatio(1, 1);
        MouseSetVerticalRange(0, static_cast<int16_t>((767 - 16) * units));
        return ax;
    }
    void settle() { m->charge(machine::cost::kCall); }
};

TEST_F(MouseDriverTest, EventsReachTheHandlerInEighthsOfAPixelClampedToTheRange) {
    ASSERT_EQ(install(), 0xFFFF);
    struct Row {
        const char* what;
        int x, y;  // host pointer, screen pixels
        uint16_t cx, dx;
        int16_t si, di;
    } rows[] = {
        {"first move", 100, 50, 800, 400, 100, 50},
        {"back left", 40, 50, 320, 400, -60, 0},
        {"right and bottom edge", 1023, 767, 8056, 6008, 983, 717},
        {"to the corner", 0, 0, 0, 0, -1023, -767},
    };
    for (auto& r : rows) {
        gEvents.clear();
        m->mouse().moveTo(r.x, r.y);
        settle();
        ASSERT_EQ(gEvents.size(), 1u) << r.what;
        auto& e = gEvents[0];
        EXPECT_EQ(e.ax, meMoved) << r.what;
        EXPECT_EQ(e.bx, 0) << r.what;
        EXPECT_EQ(e.cx, r.cx) << r.what;
        EXPECT_EQ(e.dx, r.dx) << r.what;
        EXPECT_EQ(static_cast<int16_t>(e.si), r.si) << r.what;
        EXPECT_EQ(static_cast<int16_t>(e.di), r.di) << r.what;
    }
}

TEST_F(MouseDriverTest, ButtonsReportTheirEventAndTheHeldState) {
    install();
    m->mouse().moveTo(10, 20);
    using B = machine::Mouse;
    struct Row {
        B::Button b;
        bool down;
        uint16_t ax, bx;
    } rows[] = {
        {B::Right, true, meRightDown, 2}, {B::Left, true, meLeftDown, 3},    {B::Middle, true, meMiddleDown, 7},
        {B::Right, false, meRightUp, 5},  {B::Middle, false, meMiddleUp, 1}, {B::Left, false, meLeftUp, 0},
    };
    for (auto& r : rows) {
        m->mouse().setButton(r.b, r.down);
        m->mouse().setButton(r.b, r.down);  // already so: no second event
    }
    settle();
    ASSERT_EQ(gEvents.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(gEvents[i + 1].ax, rows[i].ax) << i;
        EXPECT_EQ(gEvents[i + 1].bx, rows[i].bx) << i;
        EXPECT_EQ(gEvents[i + 1].cx, 80) << i;
        EXPECT_EQ(gEvents[i + 1].dx, 160) << i;
    }
}

TEST_F(MouseDriverTest, UnderWindowsPositionsArePixels) {
    cfg.windows = true;
    boot();
    install(1);
    m->mouse().moveTo(1020, 300);
    settle();
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].cx, 1007);
    EXPECT_EQ(gEvents[0].dx, 300);
}

TEST_F(MouseDriverTest, HandlerRunsOnlyWithInterruptsEnabledAndForMaskedEvents) {
    install();
    DisableInterrupts();
    m->mouse().moveTo(5, 5);
    settle();
    EXPECT_TRUE(gEvents.empty());
    EnableInterrupts();  // delivered at once
    ASSERT_EQ(gEvents.size(), 1u);

    gEvents.clear();
    MouseSetEventHandler(meLeftDown, record);
    m->mouse().moveTo(6, 6);
    m->mouse().setButton(machine::Mouse::Left, true);
    settle();
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].ax, meLeftDown);
    EXPECT_EQ(gEvents[0].cx, 48);  // the move before it still moved the position

    gEvents.clear();
    MouseSetEventHandler(0, record);  // switched off
    m->mouse().moveTo(7, 7);
    m->mouse().setButton(machine::Mouse::Left, false);
    settle();
    EXPECT_TRUE(gEvents.empty());
    EXPECT_EQ(MouseDriverPeek().x, 56);
}

TEST_F(MouseDriverTest, RangesClampThePositionAndTakeTheirBoundsInEitherOrder) {
    install();
    m->mouse().moveTo(500, 500);
    settle();
    MouseSetHorizontalRange(800, 100);
    MouseSetVerticalRange(0, 2000);
    auto d = MouseDriverPeek();
    EXPECT_EQ(d.minX, 100);
    EXPECT_EQ(d.maxX, 800);
    EXPECT_EQ(d.x, 800);
    EXPECT_EQ(d.y, 2000);
    EXPECT_EQ(d.ratioX, 1);
    EXPECT_EQ(d.ratioY, 1);
}

TEST_F(MouseDriverTest, WithoutADriverTheCallsReturnNothingAndNoEventArrives) {
    cfg.mouseDriver = false;
    boot();
    uint16_t buttons = 0x1234;
    EXPECT_EQ(install(), 0);
    EXPECT_EQ(MouseReset(&buttons), 0);
    EXPECT_EQ(buttons, 0x1234);
    MouseHideCursor();
    m->mouse().moveTo(300, 300);
    m->mouse().setButton(machine::Mouse::Left, true);
    settle();
    EXPECT_TRUE(gEvents.empty());
    auto d = MouseDriverPeek();
    EXPECT_FALSE(d.loaded);
    EXPECT_EQ(d.calls[0x00], 2u);
    EXPECT_EQ(d.calls[0x07], 1u);
    EXPECT_EQ(d.calls[0x08], 1u);
    EXPECT_EQ(d.calls[0x0C], 1u);
    EXPECT_EQ(d.calls[0x0F], 1u);
}

TEST_F(MouseDriverTest, ResetSwitchesTheHandlerOffAndEachMachineHasItsOwnDriver) {
    install();
    MouseHideCursor();
    EXPECT_EQ(MouseDriverPeek().cursorLevel, -2);
    MouseReset();
    m->mouse().moveTo(9, 9);
    settle();
    EXPECT_TRUE(gEvents.empty());
    EXPECT_EQ(MouseDriverPeek().cursorLevel, -1);

    boot();  // a fresh machine: nothing of the old driver is left
    auto d = MouseDriverPeek();
    EXPECT_EQ(d.handler, nullptr);
    EXPECT_EQ(d.calls[0x00], 0u);
}

TEST_F(MouseDriverTest, ScriptCommandsMoveThePointerAndPressButtons) {
    install();
    auto lines = host::parseScript("mouse 12 34\nbutton middle down\nwait 1ms\nbutton middle up\n", "t");
    host::ScriptRunner run(*m, lines);
    run.start();
    m->waitUntil(m->now() + 5 * machine::kMs);
    ASSERT_EQ(gEvents.size(), 3u);
    EXPECT_EQ(gEvents[0].cx, 96);
    EXPECT_EQ(gEvents[0].dx, 272);
    EXPECT_EQ(gEvents[1].ax, meMiddleDown);
    EXPECT_EQ(gEvents[2].ax, meMiddleUp);
    for (const char* bad : {"mouse 12\n", "mouse -1 5\n", "mouse 8192 0\n", "mouse a b\n", "button left\n",
                            "button thumb down\n", "button left pressed\n", "click 5\n", "click 1 x\n",
                            "click 1 2 thumb\n", "click 1 2 right up\n"})
        EXPECT_THROW(host::parseScript(bad, "t"), std::runtime_error) << bad;
}

TEST_F(MouseDriverTest, AClickMovesThereThenHoldsTheLeftButtonForOneTimerTick) {
    install();
    host::ScriptRunner run(*m, host::parseScript("click 20 30\n", "t"));
    const machine::Time start = m->now();
    run.start();
    const machine::Time tick = *host::duration("1tick");
    // The pointer arrives first; a tick later the button goes down, and a tick after that up.
    m->waitUntil(start + tick - machine::kUs);
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].cx, 160);
    EXPECT_EQ(gEvents[0].dx, 240);
    EXPECT_EQ(m->mouse().buttons(), 0);
    m->waitUntil(start + 2 * tick - machine::kUs);
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[1].ax, meLeftDown);
    EXPECT_EQ(m->mouse().buttons(), 1);
    m->waitUntil(start + 2 * tick + machine::kMs);
    ASSERT_EQ(gEvents.size(), 3u);
    EXPECT_EQ(gEvents[2].ax, meLeftUp);
    EXPECT_EQ(m->mouse().buttons(), 0);
}

TEST_F(MouseDriverTest, AClickWithAButtonNamedHoldsThatButton) {
    install();
    struct Row {
        const char* button;
        uint16_t down, up, held;
    } rows[] = {{"right", meRightDown, meRightUp, 2}, {"middle", meMiddleDown, meMiddleUp, 4}, {"left", meLeftDown, meLeftUp, 1}};
    const machine::Time tick = *host::duration("1tick");
    for (auto& row : rows) {
        gEvents.clear();
        host::ScriptRunner run(*m, host::parseScript(std::string("click 20 30 ") + row.button + "\n", "t"));
        const machine::Time start = m->now();
        run.start();
        m->waitUntil(start + 2 * tick - machine::kUs);
        ASSERT_FALSE(gEvents.empty()) << row.button;
        EXPECT_EQ(gEvents.back().ax, row.down) << row.button;
        EXPECT_EQ(m->mouse().buttons(), row.held) << row.button;
        m->waitUntil(start + 2 * tick + machine::kMs);
        EXPECT_EQ(gEvents.back().ax, row.up) << row.button;
        EXPECT_EQ(m->mouse().buttons(), 0) << row.button;
    }
}

}  // namespace
