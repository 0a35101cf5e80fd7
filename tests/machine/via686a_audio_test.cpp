// The VT82C686A audio function on the default board, reached through the ports.
#include "machine/via686a_audio.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/machine_fixture.h"

namespace {

using machine::kUs;

struct ViaTest : MachineTest {
    static constexpr uint16_t kBase = 0xDC00;  // where the BIOS puts BAR0
    uint32_t cfgRead(uint8_t reg, int width) { return configRead(7, 5, reg, width); }
    void cfgWrite(uint8_t reg, uint32_t v, int width) { configWrite(7, 5, reg, v, width); }
    uint32_t rd(uint8_t off, int width = 1) { return m->ports().read(static_cast<uint16_t>(kBase + off), width); }
    void wr(uint8_t off, uint32_t v, int width = 1) { m->ports().write(static_cast<uint16_t>(kBase + off), v, width); }
    // Runs the machine until the command register's busy bit clears; returns how long it took.
    machine::Time waitIdle() {
        machine::Time t0 = m->now();
        while ((rd(0x83) & 0x01) && m->now() - t0 < machine::kSec) m->charge(kUs);
        return m->now() - t0;
    }
    uint16_t codecRead(uint8_t idx) {
        wr(0x82, 0x80 | idx);
        waitIdle();
        return static_cast<uint16_t>(rd(0x80, 2));
    }
    void codecWrite(uint8_t idx, uint16_t v) {
        wr(0x80, v, 2);
        wr(0x82, idx);
        waitIdle();
    }
};

TEST_F(ViaTest, ConfigurationAsTheBiosLeavesIt) {
    struct Row {
        uint8_t reg;
        int width;
        uint32_t value;
    } rows[] = {
        {0x00, 2, 0x1106}, {0x02, 2, 0x3058},     {0x04, 2, 0x0005},     {0x06, 2, 0x0210},     {0x08, 1, 0x10},
        {0x09, 1, 0x00},   {0x0A, 1, 0x01},       {0x0B, 1, 0x04},       {0x0E, 1, 0x00},       {0x10, 4, 0xDC01},
        {0x14, 4, 0xE001}, {0x18, 4, 0xE401},     {0x1C, 4, 0x00000001}, {0x2C, 2, 0x1106},     {0x2E, 2, 0xAA00},
        {0x34, 1, 0xC0},   {0x3C, 1, 10},         {0x3D, 1, 0x03},       {0x40, 1, 0x01},       {0x41, 1, 0xCC},
        {0x42, 1, 0x08},   {0x43, 1, 0x1C},       {0x44, 1, 0x00},       {0x48, 1, 0x01},       {0x4A, 2, 0x0200},
        {0xC0, 2, 0x0001}, {0xC2, 2, 0x0003},
    };
    for (auto& r : rows) EXPECT_EQ(cfgRead(r.reg, r.width), r.value) << std::hex << int(r.reg);
    // A reset returns what the BIOS wrote to the power-on values; the revision is the chip's.
    m->viaAudio()->resetConfig();
    EXPECT_EQ(cfgRead(0x08, 1), 0x10u);
    EXPECT_EQ(cfgRead(0x10, 4), 0x00000001u);
    EXPECT_EQ(cfgRead(0x41, 1), 0x00u);
}

TEST_F(ViaTest, ConfigurationWritableBits) {
    struct Row {
        uint8_t reg;
        uint8_t mask;
    } rows[] = {
        {0x00, 0x00}, {0x04, 0x05}, {0x05, 0x00}, {0x08, 0x00}, {0x09, 0x00}, {0x10, 0x00}, {0x11, 0xFF},
        {0x12, 0x00}, {0x14, 0xFC}, {0x15, 0xFF}, {0x2C, 0x00}, {0x34, 0x00}, {0x3C, 0xFF}, {0x3D, 0x00},
        {0x40, 0x00}, {0x41, 0xFF}, {0x42, 0xFF}, {0x43, 0xFF}, {0x44, 0x00}, {0x48, 0x0F}, {0x4A, 0xF8},
        {0x4B, 0xFF}, {0x4C, 0x00}, {0xC4, 0x03},
    };
    for (auto& r : rows) EXPECT_EQ(m->viaAudio()->writableMask(r.reg), r.mask) << std::hex << int(r.reg);
    // Subsystem IDs take writes only while 42h bit 5 is set.
    cfgWrite(0x2C, 0xBEEF, 2);
    EXPECT_EQ(cfgRead(0x2C, 2), 0x1106u);
    cfgWrite(0x42, 0x28, 1);
    cfgWrite(0x2C, 0xBEEF, 2);
    EXPECT_EQ(cfgRead(0x2C, 2), 0xBEEFu);
}

TEST_F(ViaTest, TheRegisterBlockFollowsBaseAddressZeroAndTheIoEnable) {
    EXPECT_EQ(rd(0x82), 0x00u);
    EXPECT_EQ(m->ports().read(0xE883, 1), 0xFFu);
    cfgWrite(0x10, 0xE801, 4);
    EXPECT_EQ(cfgRead(0x10, 4), 0xE801u);
    wr(0x8C, 0x12345678, 4);  // at the old place nothing answers any more
    EXPECT_EQ(m->ports().read(0xE88C, 4), 0u);
    m->ports().write(0xE88C, 0x12345678, 4);
    EXPECT_EQ(m->ports().read(0xE88C, 4), 0x12345678u);
    EXPECT_EQ(rd(0x8C, 4), 0xFFFFFFFFu);
    cfgWrite(0x04, 0x0004, 2);  // I/O space off
    EXPECT_FALSE(m->viaAudio()->ioDecoded());
    EXPECT_EQ(m->ports().read(0xE88C, 4), 0xFFFFFFFFu);
    cfgWrite(0x04, 0x0005, 2);
    EXPECT_EQ(m->ports().read(0xE88C, 4), 0x12345678u);
    cfgWrite(0x10, 0xFFFFFFFF, 4);  // sizing: 256 bytes, bits 31-16 hardwired
    EXPECT_EQ(cfgRead(0x10, 4), 0x0000FF01u);
}

TEST_F(ViaTest, CodecReadTakesTwoToThreeFramesAndSetsValid) {
    constexpr machine::Time kFrame = machine::kSec / 48000;
    EXPECT_EQ(rd(0x83), 0x00u);
    wr(0x82, 0x80 | 0x7C);
    EXPECT_EQ(rd(0x83) & 0x01, 0x01u);
    machine::Time t = waitIdle();
    EXPECT_GE(t, 2 * kFrame - 2 * kUs);
    EXPECT_LE(t, 3 * kFrame + 2 * kUs);
    EXPECT_EQ(rd(0x83), 0x02u);
    EXPECT_EQ(rd(0x80, 2), 0x4943u);
    EXPECT_EQ(rd(0x82), 0xFCu);
    wr(0x83, 0x00);  // writing 0 leaves valid set
    EXPECT_EQ(rd(0x83), 0x02u);
    wr(0x83, 0x02);  // writing 1 clears it
    EXPECT_EQ(rd(0x83), 0x00u);
}

// Frame arithmetic at 48 kHz in nanoseconds must not overflow on a machine that has run for days.
TEST_F(ViaTest, CodecTimingHoldsAfterDaysOfRunning) {
    constexpr machine::Time kFrame = machine::kSec / 48000;
    m->waitUntil(100LL * 3600 * machine::kSec);
    wr(0x82, 0x80 | 0x7C);
    machine::Time t = waitIdle();
    EXPECT_GE(t, 2 * kFrame - 2 * kUs);
    EXPECT_LE(t, 3 * kFrame + 2 * kUs);
    EXPECT_EQ(rd(0x80, 2), 0x4943u);
}

TEST_F(ViaTest, CodecWriteTakesOneToTwoFrames) {
    constexpr machine::Time kFrame = machine::kSec / 48000;
    wr(0x80, 0x0A0A, 2);
    wr(0x82, 0x02);
    machine::Time t = waitIdle();
    EXPECT_GE(t, kFrame - 2 * kUs);
    EXPECT_LE(t, 2 * kFrame + 2 * kUs);
    EXPECT_EQ(rd(0x83) & 0x02, 0u);  // a write brings no data
    EXPECT_EQ(m->codec()->peek(0x02), 0x0A0A);
}

TEST_F(ViaTest, ADwordWriteStartsTheAccessWithItsOwnIndexAndData) {
    wr(0x80, 0x00021F1F, 4);  // index 02h, data 1F1Fh, primary codec
    waitIdle();
    EXPECT_EQ(m->codec()->peek(0x02), 0x1F1F);
    wr(0x80, 0x02820000, 4);  // read 02h and clear valid in the same write
    waitIdle();
    EXPECT_EQ(rd(0x80, 4), 0x02821F1Fu);
}

TEST_F(ViaTest, ACommandWhileBusyIsLost) {
    wr(0x80, 0x1111, 2);
    wr(0x82, 0x02);
    wr(0x80, 0x2222, 2);
    wr(0x82, 0x04);
    waitIdle();
    EXPECT_EQ(m->codec()->peek(0x02), 0x1111);  // the command took its data when it started
    EXPECT_EQ(m->codec()->peek(0x04), 0x8000);
    EXPECT_EQ(rd(0x82), 0x02u);
}

TEST_F(ViaTest, OnlyThePrimaryCodecAnswers) {
    wr(0x83, 0x40);  // secondary codec
    wr(0x82, 0x80 | 0x7C);
    waitIdle();
    EXPECT_EQ(rd(0x83), 0x40u);  // no valid bit
    // The codec is chosen when the command starts: selecting the primary one while the
    // command to the secondary one runs does not redirect it.
    wr(0x82, 0x80 | 0x7C);
    wr(0x83, 0x00);
    waitIdle();
    EXPECT_EQ(rd(0x83), 0x00u);
}

TEST_F(ViaTest, AssertedResetHoldsTheCodecAndClearsItsRegisters) {
    codecWrite(0x18, 0x0000);
    EXPECT_EQ(m->codec()->peek(0x18), 0x0000);
    cfgWrite(0x41, 0x8C, 1);  // reset asserted
    EXPECT_EQ(m->codec()->peek(0x18), 0x8808);
    EXPECT_EQ(cfgRead(0x40, 1), 0x00u);
    wr(0x83, 0x02);
    EXPECT_EQ(codecRead(0x7C), 0x0000);  // nothing answers: no data, no valid bit
    EXPECT_EQ(rd(0x83) & 0x02, 0u);
    cfgWrite(0x41, 0xCC, 1);
    EXPECT_EQ(cfgRead(0x40, 1), 0x00u);  // not yet ready
    m->waitUntil(m->now() + machine::Ac97Codec::kReadyDelay);
    EXPECT_EQ(cfgRead(0x40, 1), 0x01u);
    EXPECT_EQ(codecRead(0x7C), 0x4943);
}

TEST_F(ViaTest, TheLinkEnableGatesTheLink) {
    cfgWrite(0x41, 0x4C, 1);  // reset released, link interface off
    EXPECT_EQ(cfgRead(0x40, 1), 0x00u);
    codecWrite(0x02, 0x0000);
    EXPECT_EQ(m->codec()->peek(0x02), 0x8000);
    cfgWrite(0x41, 0xCC, 1);
    EXPECT_EQ(cfgRead(0x40, 1), 0x01u);  // the codec stayed out of reset and is ready at once
    codecWrite(0x02, 0x0000);
    EXPECT_EQ(m->codec()->peek(0x02), 0x0000);
}

TEST_F(ViaTest, LowPowerStatusFollowsTheCodec) {
    codecWrite(0x26, 0x1000);
    EXPECT_EQ(cfgRead(0x40, 1), 0x02u);  // link powered down: not ready, low power
    cfgWrite(0x41, 0xEC, 1);             // warm reset: SYNC high, then released
    cfgWrite(0x41, 0xCC, 1);
    EXPECT_EQ(cfgRead(0x40, 1), 0x01u);
}

struct StuckTest : ViaTest {
    void SetUp() override {
        ViaTest::SetUp();
        cfg.viaBusyStuck = true;
        boot();
    }
};

TEST_F(StuckTest, BusyNeverClears) {
    EXPECT_EQ(rd(0x83) & 0x01, 0x01u);
    wr(0x82, 0x80 | 0x7C);
    m->waitUntil(m->now() + machine::kSec);
    EXPECT_EQ(rd(0x83) & 0x03, 0x01u);
}

// Random accesses of every width anywhere in the block and the configuration space.
TEST_F(ViaTest, RandomAccessesNeverBreakTheModel) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        uint32_t r = rng();
        int width = 1 << (r % 3);
        auto off = static_cast<uint8_t>(rng());
        uint32_t v = rng();
        switch (r >> 8 & 3) {
        case 0: wr(off, v, width); break;
        case 1: rd(off, width); break;
        case 2:
            cfgWrite(off, v, width);
            break;
        default: cfgRead(off, width); break;
        }
        if (i % 64 == 0) m->charge(50 * kUs);
    }
    // The block back in place, a cold reset, and the codec answers as after power-on.
    cfgWrite(0x10, kBase, 4);
    cfgWrite(0x04, 0x0005, 2);
    cfgWrite(0x41, 0x8C, 1);
    cfgWrite(0x41, 0xCC, 1);
    m->waitUntil(m->now() + 10 * machine::kMs);
    wr(0x83, 0x02);
    EXPECT_EQ(codecRead(0x02), 0x8000);
    EXPECT_EQ(codecRead(0x7C), 0x4943);
}

}  // namespace
