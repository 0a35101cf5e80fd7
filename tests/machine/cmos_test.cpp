#include "machine/cmos.h"

#include <gtest/gtest.h>

#include "tests/support/machine_fixture.h"

namespace {

using machine::kSec;
using machine::Time;

struct CmosTest : MachineTest {
    void bootAt(const char* start) {
        cfg.clockStart = start;
        boot();
    }
};

// One tick is 65536 periods of the 1193182 Hz timer.
Time ticksNs(double n) { return static_cast<Time>(n * 65536.0 / 1193182.0 * 1e9); }

TEST_F(CmosTest, TicksCountAtTheTimerRateFromTheTimeOfDayAtPowerOn) {
    bootAt("2026-03-05 00:00:00");
    auto& c = m->cmos();
    EXPECT_EQ(c.biosTicks(), 0u);
    struct Row {
        double at;  // in ticks
        uint32_t count;
    } rows[] = {{0.999, 0}, {1.001, 1}, {18.2, 18}, {65543.001, 65543}, {1000000.5, 1000000}};
    for (auto& r : rows) {
        m->clock().moveTo(ticksNs(r.at));
        EXPECT_EQ(c.biosTicks(), r.count) << r.at;
    }
    // At 1573040 the count restarts: about 0.14 s before the clock's midnight.
    m->clock().moveTo(ticksNs(1573039.9));
    EXPECT_EQ(c.biosTicks(), 1573039u);
    m->clock().moveTo(ticksNs(1573040.1));
    EXPECT_EQ(c.biosTicks(), 0u);
    EXPECT_LT(m->now(), 86400 * kSec);
    EXPECT_EQ(c.now().day, 5);
}

TEST_F(CmosTest, PowerOnTicksComeFromTheTimeOfDay) {
    bootAt("2026-03-05 12:00:00");
    EXPECT_EQ(m->cmos().biosTicks(), 786520u);  // half of 1573040
    bootAt("2026-03-05 23:59:59.99");
    EXPECT_EQ(m->cmos().biosTicks(), 1573039u);
}

TEST_F(CmosTest, TimeRegistersAreBcdFromTheClock) {
    bootAt("2026-12-31 23:59:58");
    auto& c = m->cmos();
    EXPECT_EQ(c.peek(0x00), 0x58);
    EXPECT_EQ(c.peek(0x02), 0x59);
    EXPECT_EQ(c.peek(0x04), 0x23);
    EXPECT_EQ(c.peek(0x07), 0x31);
    EXPECT_EQ(c.peek(0x08), 0x12);
    EXPECT_EQ(c.peek(0x09), 0x26);
    m->clock().moveTo(3 * kSec);
    EXPECT_EQ(c.peek(0x00), 0x01);
    EXPECT_EQ(c.peek(0x07), 0x01);
    EXPECT_EQ(c.peek(0x08), 0x01);
    EXPECT_EQ(c.peek(0x09), 0x27);
    EXPECT_EQ(c.peek(0x32), 0x20);
}

}  // namespace
