// The ICH and ICH5 audio functions on their boards, reached through the ports.
#include "machine/ich_audio.h"

#include <gtest/gtest.h>

#include "tests/support/machine_fixture.h"

namespace {

using machine::Deliverable;
using machine::kMs;
using machine::kUs;
using machine::Time;

struct IchTest : MachineTest {
    void use(Deliverable d) {
        cfg = machine::defaultConfig(d);
        cfg.clockStart = "2026-03-05 09:07:03";
        boot();
    }
    machine::IchAudio& ich() { return *m->ichAudio(); }
    uint32_t cfgRead(uint8_t reg, int width) { return configRead(31, 5, reg, width); }
    void cfgWrite(uint8_t reg, uint32_t v, int width) { configWrite(31, 5, reg, v, width); }
    // Accesses as the processor makes them: a stalled access lets machine time run.
    uint32_t in(uint16_t port, int width) {
        uint32_t v = m->ports().read(port, width);
        if (Time t = m->ports().takeStall()) m->waitUntil(t);
        return v;
    }
    void out(uint16_t port, uint32_t v, int width) {
        m->ports().write(port, v, width);
        if (Time t = m->ports().takeStall()) m->waitUntil(t);
    }
    uint16_t nam() const { return const_cast<IchTest*>(this)->ich().mixerBase(); }
    uint16_t nabm() const { return const_cast<IchTest*>(this)->ich().busMasterBase(); }
    uint32_t bm(uint8_t off, int width = 4) { return in(static_cast<uint16_t>(nabm() + off), width); }
    void bmWrite(uint8_t off, uint32_t v, int width = 4) { out(static_cast<uint16_t>(nabm() + off), v, width); }
};

TEST_F(IchTest, ConfigurationAsTheBiosLeavesIt) {
    struct Row {
        uint8_t reg;
        int width;
        uint32_t ich, ich5;
    } rows[] = {
        {0x00, 2, 0x8086, 0x8086},         {0x02, 2, 0x2415, 0x24D5},         {0x04, 2, 0x0005, 0x0005},
        {0x06, 2, 0x0280, 0x0290},         {0x08, 1, 0x01, 0x02},             {0x09, 1, 0x00, 0x00},
        {0x0A, 1, 0x01, 0x01},             {0x0B, 1, 0x04, 0x04},             {0x0E, 1, 0x00, 0x00},
        {0x10, 4, 0x0000E001, 0x0000E001}, {0x14, 4, 0x0000E101, 0x0000E101}, {0x18, 4, 0x00000000, 0x00000000},
        {0x1C, 4, 0x00000000, 0x00000000}, {0x2C, 2, 0x8086, 0x8086},         {0x2E, 2, 0x4D44, 0x524C},
        {0x34, 1, 0x00, 0x50},             {0x3C, 1, 10, 10},                 {0x3D, 1, 0x02, 0x02},
        {0x40, 1, 0x00, 0x09},             {0x41, 1, 0x00, 0x01},             {0x50, 2, 0x0000, 0x0001},
        {0x52, 2, 0x0000, 0xC9C2},         {0x54, 2, 0x0000, 0x0000},
    };
    for (Deliverable d : {Deliverable::Ich810, Deliverable::Ich865}) {
        use(d);
        for (auto& r : rows)
            EXPECT_EQ(cfgRead(r.reg, r.width), d == Deliverable::Ich810 ? r.ich : r.ich5)
                << (d == Deliverable::Ich810 ? "ich " : "ich5 ") << std::hex << int(r.reg);
        EXPECT_TRUE(ich().ioDecoded());
    }
}

TEST_F(IchTest, ConfigurationWritableBits) {
    struct Row {
        uint8_t reg;
        uint8_t ich, ich5;
    } rows[] = {
        {0x00, 0x00, 0x00}, {0x04, 0x05, 0x07}, {0x05, 0x00, 0x00}, {0x06, 0x00, 0x00}, {0x08, 0x00, 0x00},
        {0x10, 0x00, 0x00}, {0x11, 0xFF, 0xFF}, {0x12, 0x00, 0x00}, {0x14, 0xC0, 0xC0}, {0x15, 0xFF, 0xFF},
        {0x19, 0x00, 0xFE}, {0x1C, 0x00, 0x00}, {0x1D, 0x00, 0xFF}, {0x1F, 0x00, 0xFF},
        {0x2C, 0x00, 0x00},  // the BIOS wrote the subsystem IDs: locked
        {0x34, 0x00, 0x00}, {0x3C, 0xFF, 0xFF}, {0x3D, 0x00, 0x00}, {0x40, 0x00, 0x0F}, {0x41, 0x00, 0x01},
        {0x52, 0x00, 0x00}, {0x54, 0x00, 0x03}, {0x55, 0x00, 0x01},
    };
    for (Deliverable d : {Deliverable::Ich810, Deliverable::Ich865}) {
        use(d);
        for (auto& r : rows)
            EXPECT_EQ(ich().writableMask(r.reg), d == Deliverable::Ich810 ? r.ich : r.ich5)
                << (d == Deliverable::Ich810 ? "ich " : "ich5 ") << std::hex << int(r.reg);
    }
}

TEST_F(IchTest, SubsystemIdsTakeOneWrite) {
    use(Deliverable::Ich810);
    auto f = std::make_unique<machine::IchAudio>(m->ports(), m->scheduler(), m->clock(), *m->codec(),
                                                 machine::IchAudio::Settings{});
    f->configWriteWide(0x2C, 2, 0x1234);
    f->configWriteWide(0x2C, 2, 0x5678);
    f->configWriteWide(0x2E, 1, 0xAB);
    f->configWriteWide(0x2E, 2, 0xCDEF);
    EXPECT_EQ(f->peekConfig32(0x2C), 0xCDAB1234u);  // the second byte of 2Eh had not been written
}

// With IOSE clear the BARs are read-only and nothing decodes; the program sets 41h first.
TEST_F(IchTest, IoSpaceEnableGatesTheBars) {
    use(Deliverable::Ich865);
    cfgWrite(0x41, 0x00, 1);
    EXPECT_FALSE(ich().ioDecoded());
    cfgWrite(0x10, 0x0000A000, 4);
    cfgWrite(0x14, 0x0000A200, 4);
    EXPECT_EQ(cfgRead(0x10, 4), 0x0000E001u);  // the writes before 41h did not stick
    EXPECT_EQ(cfgRead(0x14, 4), 0x0000E101u);
    EXPECT_EQ(m->ports().read(0xE000 + 0x7C, 2), 0xFFFFu);  // no decode: the bus floats
    cfgWrite(0x41, 0x01, 1);
    cfgWrite(0x04, 0x05, 1);
    cfgWrite(0x10, 0x0000A000, 4);
    cfgWrite(0x14, 0x0000A200, 4);
    EXPECT_EQ(cfgRead(0x10, 4), 0x0000A001u);
    EXPECT_EQ(cfgRead(0x14, 4), 0x0000A201u);
    EXPECT_TRUE(ich().ioDecoded());
    EXPECT_EQ(in(0xA000 + 0x7C, 2), 0x4144u);
    EXPECT_EQ(bm(0x30), 0x10700000u);
}

TEST_F(IchTest, PowerStates) {
    use(Deliverable::Ich865);
    cfgWrite(0x2C, 0xBEEF, 2);  // locked since the BIOS's write
    cfgWrite(0x54, 0x0001, 2);  // D1 and D2 are discarded
    EXPECT_EQ(cfgRead(0x54, 2), 0x0000u);
    cfgWrite(0x54, 0x0103, 2);  // D3hot, PME enable
    EXPECT_EQ(cfgRead(0x54, 2), 0x0103u);
    EXPECT_FALSE(ich().ioDecoded());
    EXPECT_EQ(cfgRead(0x10, 4), 0x0000E001u);  // configuration cycles still work
    cfgWrite(0x54, 0x0002, 2);
    EXPECT_EQ(cfgRead(0x54, 2) & 3, 3u);
    // Back to D0: the function resets but for its subsystem IDs.
    cfgWrite(0x54, 0x0000, 2);
    EXPECT_EQ(cfgRead(0x54, 2), 0x0000u);
    EXPECT_EQ(cfgRead(0x04, 2), 0x0000u);
    EXPECT_EQ(cfgRead(0x10, 4), 0x00000001u);
    EXPECT_EQ(cfgRead(0x41, 1), 0x00u);
    EXPECT_EQ(cfgRead(0x3C, 1), 0x00u);
    EXPECT_EQ(cfgRead(0x2C, 4), 0x524C8086u);
    EXPECT_EQ(ich().globCnt(), 0x00000000u);  // the codec's reset line is asserted again
    EXPECT_TRUE(m->codec()->resetAsserted());
    EXPECT_FALSE(ich().ioDecoded());
}

// PME enable and status sit in the resume well: the reset on the way back to D0 keeps them.
TEST_F(IchTest, PmeContextSurvivesTheWayBackToD0) {
    use(Deliverable::Ich865);
    cfgWrite(0x55, 0x01, 1);  // PME enable
    cfgWrite(0x54, 0x03, 1);  // D3hot
    cfgWrite(0x54, 0x00, 1);  // D0: the function resets
    EXPECT_EQ(cfgRead(0x54, 2), 0x0100u);
    EXPECT_EQ(cfgRead(0x10, 4), 0x00000001u);  // the rest did reset
}

TEST_F(IchTest, BusMasteringAsTheBiosLeftIt) {
    for (bool on : {true, false}) {
        cfg = machine::defaultConfig(Deliverable::Ich810);
        cfg.busMasterAtBoot = on;
        boot();
        EXPECT_EQ(cfgRead(0x04, 2), on ? 0x0005u : 0x0001u);
    }
}

// A read holds the processor until the data come back in the frame after the command; a write
// holds the link for its frame, so a read right after it waits for that too.
TEST_F(IchTest, CodecAccessesTakeTheirAcLinkFrames) {
    use(Deliverable::Ich810);
    constexpr Time kFrame = machine::kSec / 48000;
    Time t0 = m->now();
    EXPECT_EQ(in(nam() + 0x7C, 2), 0x4144u);
    Time read = m->now() - t0;
    EXPECT_GT(read, kFrame);
    EXPECT_LE(read, 2 * kFrame + 1);
    out(nam() + 0x02, 0x0A0A, 2);
    EXPECT_EQ(m->codec()->peek(0x02), 0x0A0A);
    t0 = m->now();
    out(nam() + 0x18, 0x0808, 2);  // waits for the link
    EXPECT_GT(m->now() - t0, 0);
    t0 = m->now();
    EXPECT_EQ(in(nam() + 0x02, 2), 0x0A0Au);
    EXPECT_GT(m->now() - t0, 2 * kFrame - kFrame / 2);
    // Other widths do not reach the codec.
    EXPECT_EQ(in(nam() + 0x7C, 1), 0xFFu);
    EXPECT_EQ(in(nam() + 0x7C, 4), 0xFFFFFFFFu);
    out(nam() + 0x02, 0x1F1F, 1);
    out(nam() + 0x02, 0x00001F1F, 4);
    EXPECT_EQ(m->codec()->peek(0x02), 0x0A0A);
    EXPECT_EQ(bm(0x30) & machine::ichreg::kReadTimeOut, 0u);
}

TEST_F(IchTest, AReadNobodyAnswersGivesAllOnesAndTheTimeOutStatus) {
    struct Row {
        const char* why;
        uint16_t index;
        bool answers;
        uint32_t globCnt;
    } rows[] = {
        {"secondary window", 0x82, true, 0x02},
        {"silent codec", 0x02, false, 0x02},
        {"codec in cold reset", 0x02, true, 0x00},
        {"link shut off", 0x02, true, 0x0A},
    };
    for (auto& r : rows) {
        cfg = machine::defaultConfig(Deliverable::Ich810);
        cfg.codecAnswers = r.answers;
        cfg.ichGlobCnt = r.globCnt;
        boot();
        Time t0 = m->now();
        EXPECT_EQ(in(nam() + r.index, 2), 0xFFFFu) << r.why;
        EXPECT_GE(m->now() - t0, 4 * machine::kSec / 48000) << r.why;  // four frames' wait
        EXPECT_NE(bm(0x30) & machine::ichreg::kReadTimeOut, 0u) << r.why;
        bmWrite(0x30, machine::ichreg::kReadTimeOut);  // write 1 to clear
        EXPECT_EQ(bm(0x30) & machine::ichreg::kReadTimeOut, 0u) << r.why;
    }
}

TEST_F(IchTest, TheSecondaryWindowLeavesThePrimaryCodecAlone) {
    use(Deliverable::Ich810);
    out(nam() + 0x82, 0x0000, 2);
    EXPECT_EQ(m->codec()->peek(0x02), 0x8000);
}

// The codec's ready bit is the one of the input it is wired to, on inputs the chip has.
TEST_F(IchTest, ReadyBitFollowsTheCodecInput) {
    struct Row {
        Deliverable d;
        uint8_t input;
        uint32_t ready;  // GLOB_STA bits 8, 9 and 28
    } rows[] = {
        {Deliverable::Ich810, 0, 0x00000100}, {Deliverable::Ich810, 1, 0x00000200},
        {Deliverable::Ich810, 2, 0x00000000},  // the 82801AA has no AC_SDIN2
        {Deliverable::Ich865, 0, 0x00000100}, {Deliverable::Ich865, 1, 0x00000200},
        {Deliverable::Ich865, 2, 0x10000000},
    };
    for (auto& r : rows) {
        cfg = machine::defaultConfig(r.d);
        cfg.ichCodecInput = r.input;
        boot();
        EXPECT_EQ(bm(0x30) & 0x10000300u, r.ready) << int(r.input);
        EXPECT_EQ(in(nam() + 0x7E, 2), r.ready ? m->codec()->peek(0x7E) : 0xFFFFu) << int(r.input);
    }
}

TEST_F(IchTest, GlobalControlDrivesTheCodecsResetLine) {
    use(Deliverable::Ich865);
    out(nam() + 0x02, 0x0000, 2);
    bmWrite(0x2C, 0x00000000);
    EXPECT_TRUE(m->codec()->resetAsserted());
    EXPECT_EQ(m->codec()->peek(0x02), 0x8000);  // back to its defaults
    EXPECT_EQ(bm(0x30), 0x08700000u);           // no ready bit; no bit clock
    bmWrite(0x2C, 0x00000002);
    Time released = m->now();
    EXPECT_EQ(bm(0x30), 0x00700000u);  // the bit clock runs from the release, not ready yet
    while (!(bm(0x30) & 0x10000000) && m->now() - released < 10 * kMs) m->charge(10 * kUs);
    EXPECT_GE(m->now() - released, machine::Ac97Codec::kReadyDelay);
    EXPECT_LT(m->now() - released, machine::Ac97Codec::kReadyDelay + 100 * kUs);
    EXPECT_EQ(bm(0x30) & 0x08000000u, 0u);
    // Warm reset wakes the link from PR4, where the bit clock stands, and clears itself.
    out(nam() + 0x26, 0x1000, 2);
    EXPECT_TRUE(m->codec()->lowPower());
    EXPECT_EQ(bm(0x30) & 0x08000000u, 0x08000000u);
    bmWrite(0x2C, 0x00000006);
    EXPECT_FALSE(m->codec()->lowPower());
    EXPECT_EQ(bm(0x30) & 0x08000000u, 0u);
    EXPECT_EQ(bm(0x2C), 0x00000006u);
    m->charge(100 * kUs);
    EXPECT_EQ(bm(0x2C), 0x00000002u);
    // The link shut off (GLOB_CNT bit 3): the ICH sees no bit clock.
    bmWrite(0x2C, 0x0000000A);
    EXPECT_EQ(bm(0x30) & 0x08000000u, 0x08000000u);
    bmWrite(0x2C, 0x00000002);
    EXPECT_EQ(bm(0x30) & 0x08000000u, 0u);
}

// A codec that never answers drives no bit clock either.
TEST_F(IchTest, ACodecThatNeverAnswersDrivesNoBitClock) {
    cfg = machine::defaultConfig(Deliverable::Ich865);
    cfg.codecAnswers = false;
    boot();
    EXPECT_EQ(bm(0x30) & 0x18000000u, 0x08000000u);
}

TEST_F(IchTest, GlobalRegistersWritableBits) {
    struct Row {
        Deliverable d;
        uint32_t globCnt;  // after writing all ones and a cold reset release
        uint32_t staSet;   // GLOB_STA bits that stay after writing all ones (then zeros)
    } rows[] = {
        {Deliverable::Ich810, 0x0000003B, 0x00030000},  // bit 2 (warm reset) clears itself
        {Deliverable::Ich865, 0xC0F0007B, 0x00030000},
    };
    for (auto& r : rows) {
        use(r.d);
        bmWrite(0x2C, 0xFFFFFFFF);
        m->charge(100 * kUs);
        EXPECT_EQ(bm(0x2C), r.globCnt);
        bmWrite(0x2C, 0x00000002);
        uint32_t before = bm(0x30);
        bmWrite(0x30, 0xFFFFFFFF);
        EXPECT_EQ(bm(0x30), before | r.staSet);
        bmWrite(0x30, 0x00000000);
        EXPECT_EQ(bm(0x30), before);
    }
}

TEST_F(IchTest, CapabilityBitsOfTheIch5) {
    for (uint8_t caps : {0x0, 0x7, 0xA}) {
        cfg = machine::defaultConfig(Deliverable::Ich865);
        cfg.ichCaps = caps;
        boot();
        EXPECT_EQ(bm(0x30) >> 20 & 0xF, caps);
    }
    use(Deliverable::Ich810);
    EXPECT_EQ(bm(0x30) >> 20 & 0xF, 0u);  // the 82801AA has none
}

// CAS: a read returns the semaphore and takes it; the next codec access frees it when done.
TEST_F(IchTest, CodecAccessSemaphore) {
    use(Deliverable::Ich810);
    EXPECT_EQ(bm(0x34, 1), 0u);
    EXPECT_EQ(bm(0x34, 1), 1u);
    EXPECT_EQ(ich().peekBusMaster(0x34, 1), 1u);
    EXPECT_EQ(ich().peekBusMaster(0x34, 1), 1u);  // a peek takes nothing
    in(nam() + 0x02, 2);
    EXPECT_EQ(bm(0x34, 1), 0u);
    out(nam() + 0x02, 0x8000, 2);  // the write's frame has not passed yet
    EXPECT_EQ(bm(0x34, 1), 1u);
    m->charge(100 * kUs);
    EXPECT_EQ(bm(0x34, 1), 1u);  // still held: no access since the last read took it
}

TEST_F(IchTest, ChannelRegistersAsRows) {
    use(Deliverable::Ich865);
    for (uint8_t base : {0x00, 0x10, 0x20}) {
        EXPECT_EQ(bm(base + 0x0), 0x00000000u);
        EXPECT_EQ(bm(base + 0x4), 0x00010000u);  // CIV, LVI, SR with DCH
        EXPECT_EQ(bm(base + 0x8), 0x00000000u);  // PICB, PIV, CR
        bmWrite(base + 0x0, 0xFFFFFFFF);
        EXPECT_EQ(bm(base + 0x0), 0xFFFFFFF8u) << int(base);  // 8-byte aligned
        bmWrite(base + 0x4, 0xFFFFFFFF);  // CIV and SR's status bits do not take it
        EXPECT_EQ(bm(base + 0x4), 0x00011F00u) << int(base);
        bmWrite(base + 0x8, 0xFFFFFFFF);  // PICB and PIV neither; RR resets the channel but the enables
        EXPECT_EQ(bm(base + 0x8), 0x1C000000u) << int(base);
        EXPECT_EQ(bm(base + 0x0), 0u) << int(base);
        EXPECT_EQ(bm(base + 0x4), 0x00010000u) << int(base);
        bmWrite(base + 0xB, 0x1D, 1);
        EXPECT_EQ(bm(base + 0xB, 1), 0x1Du);
        bmWrite(base + 0x5, 0x07, 1);
        bmWrite(base + 0xB, 0x02, 1);  // RR: registers back, the enables as written stay
        EXPECT_EQ(bm(base + 0x0), 0u);
        EXPECT_EQ(bm(base + 0x5, 1), 0u);
        EXPECT_EQ(bm(base + 0x6, 2), 0x0001u);
        EXPECT_EQ(bm(base + 0xB, 1), 0x00u);
        bmWrite(base + 0xB, 0x1E, 1);
        EXPECT_EQ(bm(base + 0xB, 1), 0x1Cu);
    }
    EXPECT_EQ(bm(0x30) & 0xE0, 0u);  // no channel interrupt status
}

}  // namespace
