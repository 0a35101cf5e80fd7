// What the platform keeps for a machine belongs to that machine alone: machines of different
// sizes built one after another, with no reset in between, each start as a fresh PC.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "tests/support/graphics.h"

namespace {

struct Counter {
    static inline int made = 0, gone = 0;
    int value = 0;
    explicit Counter(machine::Machine& m) : value(m.config().heapKb) { ++made; }
    ~Counter() { ++gone; }
};

TEST(MachineState, MadeOnFirstUseKeptUntilTheMachineGoesAndResetOnRequest) {
    Counter::made = Counter::gone = 0;
    auto cfg = machine::defaultConfig(machine::Deliverable::Via686);
    cfg.heapKb = 100;
    {
        machine::Machine m(cfg, machine::Clock::Mode::Virtual);
        EXPECT_EQ(m.peekState<Counter>(), nullptr);
        Counter& c = m.state<Counter>();
        EXPECT_EQ(c.value, 100);
        c.value = 7;
        EXPECT_EQ(&m.state<Counter>(), &c);
        EXPECT_EQ(m.peekState<Counter>()->value, 7);
        EXPECT_EQ(m.resetState<Counter>().value, 100);
        EXPECT_EQ(Counter::made, 2);
        EXPECT_EQ(Counter::gone, 1);
    }
    EXPECT_EQ(Counter::gone, 2);
}

TEST(MachineState, MachinesOfDifferentSizesOneAfterAnotherWithoutResets) {
    for (int heapKb : {560, 64, 300, 16, 560}) {
        SCOPED_TRACE(heapKb);
        auto cfg = machine::defaultConfig(machine::Deliverable::Via686);
        cfg.heapKb = heapKb;
        auto m = std::make_unique<machine::Machine>(cfg, machine::Clock::Mode::Virtual);
        machine::setCurrent(m.get());

        // The heap is this machine's, whole: the largest block fills it, up to its last byte.
        ASSERT_EQ(MaxAvail(), m->heapSize());
        uint32_t n = MaxAvail();
        auto* p = static_cast<uint8_t*>(GetMem(n));
        std::memset(p, 0xA5, n);
        EXPECT_EQ(PhysAddr(p) + n, m->memSize());
        EXPECT_EQ(MaxAvail(), 0u);
        FreeMem(p, n);

        // Graphics: not on yet, and on only here after InitGraph.
        EXPECT_EQ(GraphResult(), grOk);
        SetColor(3);
        Bar(0, 0, 10, 10);
        EXPECT_EQ(GraphResult(), grNoInitGraph);
        ASSERT_EQ(testgraph::openBuildDriver(2), grOk);
        EXPECT_EQ(GetColor(), 255);
        SetColor(3);

        // The mouse driver: no call counted before this machine's first.
        auto md = MouseDriverPeek();
        EXPECT_TRUE(md.loaded);
        EXPECT_EQ(md.calls[0], 0u);
        EXPECT_EQ(m->interrupts().vectors[0x74].owner, machine::VectorOwner::Bios);
        EXPECT_EQ(MouseReset(), 0xFFFF);
        EXPECT_EQ(MouseDriverPeek().calls[0], 1u);
        EXPECT_EQ(m->interrupts().vectors[0x74].owner, machine::VectorOwner::Driver);

        machine::setCurrent(nullptr);
        m.reset();
    }
}

}  // namespace
