#include "framework/timer.h"

#include <gtest/gtest.h>

#include "tests/support/machine_fixture.h"

namespace {

using TimerTest = MachineTest;

TEST_F(TimerTest, DelayWaitsExactlyItsArgument) {
    for (int32_t us : {10, 1000, 200000, 70000 * 2}) {
        machine::Time t0 = m->now();
        delay(us);
        // one platform call's cost on top of the wait
        EXPECT_EQ(m->now() - t0, us * machine::kUs + machine::cost::kCall) << us;
    }
}

TEST_F(TimerTest, WaitVSyncReturnsAtOnceDuringRetraceAndWaitsOtherwise) {
    using machine::Vga;
    // Into a retrace: returns after one read.
    m->clock().moveTo(Vga::kFrame * 10 - Vga::kRetrace / 2);
    machine::Time t0 = m->now();
    WaitVSync();
    EXPECT_EQ(m->now() - t0, machine::cost::kPort);
    // Just after a retrace: waits for the next one, less than a frame.
    m->clock().moveTo(Vga::kFrame * 11 + 1);
    t0 = m->now();
    WaitVSync();
    EXPECT_TRUE(m->vga().inRetrace());
    EXPECT_GT(m->now() - t0, Vga::kFrame - Vga::kRetrace - machine::kUs * 2);
    EXPECT_LT(m->now() - t0, Vga::kFrame);
}

}  // namespace
