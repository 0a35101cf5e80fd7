// Poll loops under the virtual clock: once the reads find nothing new, time moves on to the
// next event, never past the moment what is read can change.
#include <gtest/gtest.h>

#include "framework/timer.h"
#include "platform/bios.h"
#include "platform/ports.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine::kMs;
using machine::kSec;
using machine::Time;
using PollTest = MachineTest;

TEST_F(PollTest, AFlagsLoopMovesOnToTheEventThatChangesThem) {
    const Time at = 10 * kSec;
    m->scheduler().at(at, [this] { m->keyboard().setShift(machine::ShiftKey::RShift, true); });
    long reads = 0;
    while (!(BiosKbdFlags() & 0x01)) ++reads;
    // The first millisecond at one platform call a read, then a poll step a read.
    const long quiet = machine::PollingRule::kQuietTime / machine::cost::kCall;
    const long steps = (at - machine::PollingRule::kQuietTime) / (machine::cost::kPollStep + machine::cost::kCall);
    EXPECT_NEAR(reads, quiet + steps, 2);
    EXPECT_GE(m->now(), at);
    EXPECT_LT(m->now(), at + 2 * machine::cost::kCall);
}

TEST_F(PollTest, TheFirstReadsAfterSomethingNewRunAtFullSpeed) {
    for (int i = 0; i < 10; ++i) BiosKbdFlags();
    EXPECT_EQ(m->now(), 10 * machine::cost::kCall);
    EXPECT_EQ(m->polling().quietWaited(), 0);
}

TEST_F(PollTest, ATickLoopSeesEveryTickAndStopsOnItsFirstMoment) {
    uint32_t start = BiosTicks();
    for (uint32_t want = start + 1; want < start + 40; ++want) {
        Time boundary = m->cmos().nextTickAt();
        uint32_t t;
        while ((t = BiosTicks()) == want - 1) {
        }
        EXPECT_EQ(t, want);
        EXPECT_GE(m->now(), boundary);
        EXPECT_LT(m->now(), boundary + 2 * machine::cost::kCall);
    }
    EXPECT_GT(m->polling().quietWaited(), 30 * 50 * kMs);
}

TEST_F(PollTest, ARetraceWaitEndsWhereTheRetraceBegins) {
    using machine::Vga;
    m->clock().moveTo(Vga::kFrame * 3 + 1);
    WaitVSync();
    EXPECT_TRUE(m->vga().inRetrace());
    EXPECT_LT(m->now() - (Vga::kFrame * 4 - Vga::kRetrace), 2 * machine::cost::kPort);
}

TEST_F(PollTest, WritesWaitsAndIdleCallsStartAfresh) {
    using Act = void (*)();
    for (Act act : {Act([] { PortWrite8(0x80, 0); }), Act([] { BiosWait(0, 1); }), Act([] { DosIdle(); })}) {
        for (int i = 0; i < 2000; ++i) BiosKbdFlags();  // quiet by now
        ASSERT_GT(m->polling().quietWaited(), 0);
        act();
        Time waited = m->polling().quietWaited(), t0 = m->now();
        for (int i = 0; i < 10; ++i) BiosKbdFlags();
        EXPECT_EQ(m->polling().quietWaited(), waited);
        EXPECT_EQ(m->now() - t0, 10 * machine::cost::kCall);
    }
}

// Between two idle calls the program works: reads of what only the program or an event changes
// never wait for 2 s of its time (a stall is not its time), then they wait as in any loop that
// gives no idle call. What changes by itself (the retrace) is waited for all the same.
TEST_F(PollTest, AfterAnIdleCallReadsAreWorkForTwoSecondsOfTheProgramsTime) {
    DosIdle();
    Time t0 = m->now();
    while (m->now() - t0 < machine::PollingRule::kPassTime - 10 * kMs) BiosKbdFlags();
    EXPECT_EQ(m->polling().quietWaited(), 0);
    WaitVSync();
    EXPECT_GT(m->polling().quietWaited(), 0);
    Time waited = m->polling().quietWaited();
    while (m->now() - t0 < machine::PollingRule::kPassTime + 100 * kMs) BiosKbdFlags();
    EXPECT_GT(m->polling().quietWaited(), waited + 50 * kMs);

    DosIdle();
    t0 = m->now();
    m->stall(5 * kSec);
    BiosKbdFlags();
    EXPECT_GE(m->now() - t0, 5 * kSec);
    waited = m->polling().quietWaited();
    while (m->now() - t0 < 5 * kSec + machine::PollingRule::kPassTime - 10 * kMs) BiosKbdFlags();
    EXPECT_EQ(m->polling().quietWaited(), waited);
}

TEST_F(PollTest, AReadThatFindsSomethingNewStartsAfresh) {
    for (int i = 0; i < 2000; ++i) BiosKbdFlags();
    ASSERT_GT(m->polling().quietWaited(), 0);
    m->keyboard().push(0x1E61);
    EXPECT_TRUE(BiosKeyCheck(true));
    Time waited = m->polling().quietWaited();
    for (int i = 0; i < 10; ++i) BiosKeyCheck(true);
    EXPECT_EQ(m->polling().quietWaited(), waited);
}

}  // namespace
