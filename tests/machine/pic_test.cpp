// The 8259A pair through its ports, and delivery of interrupts to the vector table.
#include "machine/pic8259.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/dos.h"
#include "platform/ports.h"
#include "tests/support/machine_fixture.h"

namespace {

std::vector<uint8_t> gCalls;           // vectors the handlers saw, in order
std::function<void(uint8_t)> gBody;    // what the handler does besides recording

template <uint8_t V>
void handler() {
    gCalls.push_back(V);
    if (gBody) gBody(V);
}

struct PicTest : MachineTest {
    void SetUp() override {
        MachineTest::SetUp();
        gCalls.clear();
        gBody = nullptr;
    }
    void TearDown() override {
        gBody = nullptr;
        MachineTest::TearDown();
    }
    uint8_t in(uint16_t p) { return static_cast<uint8_t>(m->ports().read(p, 1)); }
    void out(uint16_t p, uint8_t v) { m->ports().write(p, v, 1); }
    void eoiBoth() {
        out(0xA0, 0x20);
        out(0x20, 0x20);
    }
    void settle() { m->charge(machine::cost::kCall); }
};

TEST_F(PicTest, TheBiosLeavesBasesCascadeAndTheConfiguredMasks) {
    EXPECT_EQ(in(0x21), 0xB8);
    EXPECT_EQ(in(0xA1), 0x9F);
    EXPECT_EQ(m->pic().master().vectorBase(), 0x08);
    EXPECT_EQ(m->pic().slave().vectorBase(), 0x70);
    EXPECT_EQ(m->pic().master().cascadeLines(), 0x04);
    cfg.picMasterMask = 0xFF;
    cfg.picSlaveMask = 0x00;
    boot();
    EXPECT_EQ(in(0x21), 0xFF);
    EXPECT_EQ(in(0xA1), 0x00);
}

// Each row: lines requested together, the masks, and the vectors taken in order.
TEST_F(PicTest, MasksCascadeAndPriority) {
    struct Row {
        const char* what;
        uint8_t masterMask, slaveMask;
        std::vector<int> lines;
        std::vector<uint8_t> taken;
    } rows[] = {
        {"masked line waits", 0xB8, 0xFF, {8}, {}},
        {"slave line through the cascade", 0xB8, 0x00, {10}, {0x72}},
        {"IR2 masked: nothing from the slave arrives", 0xBC, 0x00, {10, 15}, {}},
        {"slave lines in priority order", 0xB8, 0x00, {15, 8, 10}, {0x70, 0x72, 0x77}},
        {"the cascade ranks as IR2, above IR3 and IR5", 0x00, 0x00, {5, 10, 3}, {0x72, 0x0B, 0x0D}},
        {"masked master line only", 0xF7, 0x00, {3, 5}, {0x0B}},
    };
    for (auto& r : rows) {
        boot();
        m->interrupts().vectors[0x0B] = {handler<0x0B>};
        m->interrupts().vectors[0x0D] = {handler<0x0D>};
        m->interrupts().vectors[0x70] = {handler<0x70>};
        m->interrupts().vectors[0x72] = {handler<0x72>};
        m->interrupts().vectors[0x77] = {handler<0x77>};
        gCalls.clear();
        gBody = [this](uint8_t v) {
            if (v >= 0x70) out(0xA0, 0x20);
            out(0x20, 0x20);
        };
        out(0x21, r.masterMask);
        out(0xA1, r.slaveMask);
        DisableInterrupts();
        for (int l : r.lines) m->interrupts().requestIrq(l);
        EnableInterrupts();
        EXPECT_EQ(gCalls, r.taken) << r.what;
    }
}

TEST_F(PicTest, IrrAndIsrReadsAndTheEois) {
    out(0xA1, 0x00);
    DisableInterrupts();
    m->interrupts().requestIrq(11);
    m->interrupts().requestIrq(9);
    out(0xA0, 0x0A);  // OCW3: read IRR
    EXPECT_EQ(in(0xA0), 0x0A);
    EXPECT_EQ(in(0x20) & 0x04, 0x04);  // the slave's request stands at IR2
    // Acknowledge by hand (the processor would): IR1 of the slave first.
    EXPECT_EQ(m->pic().acknowledge(), 0x71);
    out(0xA0, 0x0B);  // OCW3: read ISR
    EXPECT_EQ(in(0xA0), 0x02);
    out(0x20, 0x0B);
    EXPECT_EQ(in(0x20), 0x04);
    EXPECT_FALSE(m->pic().intr());  // IR3 waits behind IR1 in service
    out(0xA0, 0x63);                // specific EOI for IR3: not the one in service
    EXPECT_EQ(in(0xA0), 0x02);
    out(0xA0, 0x20);  // non-specific EOI: the highest in service
    EXPECT_EQ(in(0xA0), 0x00);
    out(0x20, 0x62);  // specific EOI for IR2 at the master
    EXPECT_EQ(in(0x20), 0x00);
    EXPECT_TRUE(m->pic().intr());  // IR3 now
    EXPECT_EQ(m->pic().acknowledge(), 0x73);
    out(0xA0, 0x0A);
    EXPECT_EQ(in(0xA0), 0x00);
}

TEST_F(PicTest, InterruptsWaitForSti) {
    m->interrupts().vectors[0x72] = {handler<0x72>};
    gBody = [this](uint8_t) { eoiBoth(); };
    out(0xA1, 0x00);
    DisableInterrupts();
    m->interrupts().requestIrq(10);
    for (int i = 0; i < 5; ++i) settle();
    EXPECT_TRUE(gCalls.empty());
    EnableInterrupts();
    EXPECT_EQ(gCalls, std::vector<uint8_t>{0x72});
}

TEST_F(PicTest, TheHandlerRunsWithInterruptsDisabledAndIsNotNested) {
    std::vector<bool> ifSeen;
    m->interrupts().vectors[0x72] = {handler<0x72>};
    gBody = [&](uint8_t) {
        ifSeen.push_back(m->interrupts().enabled);
        if (gCalls.size() == 1) m->interrupts().requestIrq(10);  // arrives while in service
        settle();
        eoiBoth();
    };
    out(0xA1, 0x00);
    m->interrupts().requestIrq(10);
    settle();
    EXPECT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(ifSeen, (std::vector<bool>{false, false}));
    EXPECT_TRUE(m->interrupts().enabled);
}

// A level line held high comes back as soon as its EOI is sent while the device still asserts
// it; a handler that clears the source first is called once.
TEST_F(PicTest, ALevelLineReassertsAfterAnEarlyEoi) {
    bool line = false;
    for (bool early : {true, false}) {
        boot();
        gCalls.clear();
        out(0x4D1, 0x04);  // IRQ 10 level triggered
        out(0xA1, 0x00);
        m->interrupts().vectors[0x72] = {handler<0x72>};
        gBody = [&](uint8_t) {
            if (early) eoiBoth();
            if (gCalls.size() >= 2 || !early) {
                line = false;
                m->interrupts().setIrq(10, false);
            }
            if (!early) eoiBoth();
        };
        line = true;
        m->interrupts().setIrq(10, true);
        settle();
        EXPECT_EQ(gCalls.size(), early ? 2u : 1u) << early;
        EXPECT_FALSE(line);
    }
}

TEST_F(PicTest, AnEdgeLineThatDropsBeforeTheAcknowledgeIsGone) {
    out(0xA1, 0x00);
    EXPECT_EQ(in(0x4D1), 0x04);  // the BIOS made only the audio line (IRQ 10) level triggered
    m->interrupts().vectors[0x73] = {handler<0x73>};
    gBody = [this](uint8_t) { eoiBoth(); };
    DisableInterrupts();
    m->interrupts().setIrq(11, true);
    m->interrupts().setIrq(11, false);
    EnableInterrupts();
    EXPECT_TRUE(gCalls.empty());
    m->interrupts().setIrq(11, true);  // an edge line stays high after its interrupt: called once
    settle();
    settle();
    EXPECT_EQ(gCalls, std::vector<uint8_t>{0x73});
}

TEST_F(PicTest, BiosHandlersEndTheInterruptAtBothControllers) {
    out(0xA1, 0x00);
    m->interrupts().requestIrq(10);
    settle();
    out(0xA0, 0x0B);
    out(0x20, 0x0B);
    EXPECT_EQ(in(0xA0), 0x00);
    EXPECT_EQ(in(0x20), 0x00);
    // A program handler that forgets its EOI leaves the line in service: nothing more arrives.
    m->interrupts().vectors[0x72] = {handler<0x72>};
    m->interrupts().requestIrq(10);
    settle();
    m->interrupts().requestIrq(10);
    settle();
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(in(0xA0), 0x04);
}

TEST_F(PicTest, DosVectorsGetAndSet) {
    IntVec v;
    GetIntVec(0x72, v);
    EXPECT_EQ(v.proc, nullptr);
    EXPECT_EQ(v.owner, 0);
    SetIntVec(0x72, IntVec(handler<0x72>));
    EXPECT_EQ(m->interrupts().vectors[0x72].owner, machine::VectorOwner::Program);
    IntVec now;
    GetIntVec(0x72, now);
    EXPECT_EQ(now.proc, &handler<0x72>);
    SetIntVec(0x72, v);
    EXPECT_EQ(m->interrupts().vectors[0x72], machine::InterruptVector{});
}

TEST_F(PicTest, InitialisationAndPriorityRotation) {
    // A program re-initialising the slave: ICW1 clears the mask, ICW2 moves the vectors.
    out(0xA0, 0x11);
    out(0xA1, 0x50);
    out(0xA1, 0x02);
    out(0xA1, 0x01);
    EXPECT_EQ(in(0xA1), 0x00);
    EXPECT_EQ(m->pic().slave().vectorBase(), 0x50);
    DisableInterrupts();
    out(0xA0, 0xC4);  // set priority: IR4 lowest, so IR5 highest
    m->interrupts().requestIrq(8);
    m->interrupts().requestIrq(13);
    EXPECT_EQ(m->pic().acknowledge(), 0x55);
    out(0xA0, 0xA0);  // rotate on non-specific EOI: IR5 becomes lowest
    EXPECT_EQ(m->pic().acknowledge(), 0x0F);  // IR2 still in service at the master: spurious IR7
    out(0x20, 0x20);
    EXPECT_EQ(m->pic().acknowledge(), 0x50);
    // Poll mode: the read is the acknowledge.
    out(0xA0, 0x20);
    out(0x20, 0x20);
    m->interrupts().requestIrq(14);
    out(0xA0, 0x0C);
    EXPECT_EQ(in(0xA0), 0x86);
    out(0xA0, 0x0C);
    EXPECT_EQ(in(0xA0), 0x00);
}

}  // namespace
