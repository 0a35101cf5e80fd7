// The VT82C686A scatter-gather channels on a small descriptor table, through the ports: what
// they fetch and play or capture, and when; status, index and count; the interrupt.
#include "machine/via686a_sgd.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/ports.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine::frameAt;
using machine::frameTime;
using machine::kMs;
using machine::kSec;
using machine::Time;

constexpr uint16_t kBase = 0xDC00;
constexpr uint32_t kTable = 0x20000;  // descriptor table
constexpr uint32_t kBlock0 = 0x21000;  // blocks of up to 1024 frames, 4 KB apart
constexpr uint8_t R = 0x00, W = 0x10;  // read and write channel
constexpr uint32_t EOL = 0x80000000, FLAG = 0x40000000, STOP = 0x20000000;

struct Played {
    uint64_t frame;
    int16_t l, r;
};
std::vector<Played> gPlayed;
std::vector<Time> gIrqAt;
std::function<void()> gIsr;

void isr() {
    gIrqAt.push_back(machine::current().now());
    if (gIsr) gIsr();
}

// What the controller's interrupt handler of the program does: restart every channel that shows
// FLAG or STOP, then end the interrupt.
void wrapHandler(bool eoi) {
    for (uint16_t ch : {uint16_t(0x00), uint16_t(0x10)}) {
        uint8_t st = PortRead8(kBase + ch);
        if (st & 0x05) {
            PortWrite8(kBase + ch + 1, 0x40);
            PortWrite8(kBase + ch, 0x05);
            PortWrite8(kBase + ch + 1, 0x80);
        }
    }
    if (eoi) {
        PortWrite8(0xA0, 0x20);
        PortWrite8(0x20, 0x20);
    }
}

struct SgdTest : MachineTest {
    void SetUp() override {
        MachineTest::SetUp();
        hook();
    }
    void TearDown() override {
        gIsr = nullptr;
        MachineTest::TearDown();
    }
    void hook() {
        gPlayed.clear();
        gIrqAt.clear();
        gIsr = nullptr;
        m->dacStream().addTap([](uint32_t, uint64_t first, const int16_t* lr, size_t n) {
            for (size_t k = 0; k < n; ++k) gPlayed.push_back({first + k, lr[2 * k], lr[2 * k + 1]});
        });
        m->interrupts().vectors[0x72] = {isr, machine::VectorOwner::Program};
        m->ports().write(0xA1, 0x9B, 1);  // IRQ 10 open
    }
    uint8_t rd(uint8_t off) { return static_cast<uint8_t>(m->ports().read(kBase + off, 1)); }
    uint32_t rd32(uint8_t off) { return m->ports().read(kBase + off, 4); }
    void wr(uint8_t off, uint8_t v) { m->ports().write(kBase + off, v, 1); }
    void wr32(uint8_t off, uint32_t v) { m->ports().write(kBase + off, v, 4); }
    uint8_t* mem() { return m->mem(); }
    static uint32_t block(int b) { return kBlock0 + 0x1000u * b; }
    void entry(int i, uint32_t addr, uint32_t frames, uint32_t flags) {
        uint32_t d[2] = {addr, frames * 4 | flags};
        std::memcpy(mem() + kTable + 8 * i, d, 8);
    }
    // Frame j of block b: left b * 1000 + j, right its negative.
    void fill(int b, int frames) {
        for (int j = 0; j < frames; ++j) {
            auto l = static_cast<int16_t>(b * 1000 + j);
            int16_t lr[2] = {l, static_cast<int16_t>(-l)};
            std::memcpy(mem() + block(b) + 4 * j, lr, 4);
        }
    }
    void prepare(uint8_t ch, uint8_t type = 0x35) {
        wr(ch + 1, 0x40);
        wr(ch, 0x07);
        wr(ch + 2, type);
        wr32(ch + 4, kTable);
    }
    void flush() { m->writeBackCache(); }
    void start(uint8_t ch) {
        flush();
        wr(ch + 1, 0x80);
    }
    // Lets time pass, then looks (as a register read would), so every frame up to now is out.
    void runTo(Time t) {
        m->waitUntil(t);
        m->viaAudio()->sync();
    }
    void runFrames(uint64_t n, uint32_t rate = 48000) {
        runTo(frameTime(frameAt(m->now(), rate) + n, rate));
    }
    // The left samples played, in order.
    std::vector<int> lefts() const {
        std::vector<int> v;
        for (auto& p : gPlayed) v.push_back(p.l);
        return v;
    }
    static std::vector<int> blockLefts(std::initializer_list<std::pair<int, int>> blocks) {
        std::vector<int> v;
        for (auto [b, n] : blocks)
            for (int j = 0; j < n; ++j) v.push_back(b * 1000 + j);
        return v;
    }
    bool contiguous() const {
        for (size_t k = 1; k < gPlayed.size(); ++k)
            if (gPlayed[k].frame != gPlayed[k - 1].frame + 1) return false;
        return true;
    }
    bool irqRequested() { return m->pic().slave().irr() & 0x04; }
};

TEST_F(SgdTest, PlaysTheTableFromItsBaseAndEndsAtEolWithoutInterrupt) {
    fill(0, 100), fill(1, 50), fill(2, 30);
    entry(0, block(0), 100, 0);
    entry(1, block(1), 50, 0);
    entry(2, block(2), 30, EOL);
    entry(3, block(0), 100, 0);  // never reached
    prepare(R);
    Time t0 = m->now();
    start(R);
    EXPECT_EQ(rd(R), 0x80);
    runFrames(1000);
    EXPECT_EQ(lefts(), blockLefts({{0, 100}, {1, 50}, {2, 30}}));
    ASSERT_FALSE(gPlayed.empty());
    EXPECT_EQ(gPlayed.front().frame, frameAt(t0, 48000) + 1);  // the next frame after the start
    EXPECT_EQ(gPlayed.front().r, 0);
    EXPECT_EQ(gPlayed[5].r, -5);
    EXPECT_TRUE(contiguous());
    EXPECT_EQ(rd(R), 0x02);  // ended: EOL, not active
    EXPECT_TRUE(gIrqAt.empty());
    EXPECT_FALSE(irqRequested());
    EXPECT_EQ(m->dacStream().starved(), 0u);
    EXPECT_EQ(m->viaAudio()->channel(0).unflushedFetches(), 0u);
}

// Index in bits 31-24 and bytes left in bits 23-0 run ahead of the sound by the FIFO's line.
TEST_F(SgdTest, IndexAndCountAsTheChannelGoes) {
    entry(0, block(0), 100, 0);
    entry(1, block(1), 20, 0);
    entry(2, block(2), 100, EOL);
    prepare(R);
    EXPECT_EQ(rd32(R + 0x0C), 0u);
    start(R);
    uint64_t f0 = frameAt(m->now(), 48000);
    struct Row {
        uint64_t played;  // frames played by then
        uint32_t count;
    } rows[] = {
        {0, 0x00000000 | (100 - 8) * 4},
        {50, 0x00000000 | (100 - 58) * 4},
        {91, 0x00000000 | 1 * 4},
        {92, 0x01000000 | 20 * 4},  // entry 0 fetched: the DMA is on entry 1
        {93, 0x01000000 | 19 * 4},
        {112, 0x02000000 | 100 * 4},
        {150, 0x02000000 | (100 - 38) * 4},
        {212, 0x02000000},  // all fetched, the last line playing
        {219, 0x02000000},
    };
    for (auto& r : rows) {
        runTo(frameTime(f0 + r.played, 48000));
        EXPECT_EQ(rd32(R + 0x0C), r.count) << r.played;
    }
    EXPECT_EQ(rd(R), 0x80);
    runFrames(1);
    EXPECT_EQ(rd(R), 0x02);
}

TEST_F(SgdTest, TerminateStopsAtOnceAndPauseResumesFromTheSameFrame) {
    fill(0, 400);
    entry(0, block(0), 400, EOL);
    prepare(R);
    start(R);
    runFrames(100);
    wr(R + 1, 0x08);  // pause
    size_t atPause = gPlayed.size();
    EXPECT_EQ(rd(R), 0xC0);
    uint32_t count = rd32(R + 0x0C);
    runFrames(1000);
    EXPECT_EQ(gPlayed.size(), atPause);
    EXPECT_EQ(rd32(R + 0x0C), count);
    wr(R + 1, 0x00);  // go on
    runFrames(100);
    wr(R + 1, 0x40);  // terminate
    EXPECT_EQ(rd(R), 0x00);
    size_t atEnd = gPlayed.size();
    runFrames(1000);
    EXPECT_EQ(gPlayed.size(), atEnd);
    // Every frame once, in order; the pause is a gap in time only.
    std::vector<int> want;
    for (size_t j = 0; j < atEnd; ++j) want.push_back(static_cast<int>(j));
    EXPECT_EQ(lefts(), want);
    EXPECT_GE(gPlayed[atPause].frame - gPlayed[atPause - 1].frame, 1000u);
    EXPECT_EQ(m->dacStream().starved(), 0u);  // paused and ended are not starved
}

// Entry 2 holds FLAG and STOP: the channel stops there with both set, active, and raises the
// interrupt when its last frame has been sent; the handler starts it again at entry 0.
TEST_F(SgdTest, StopHoldsWithTheInterruptAndTheHandlerWrapsTheRing) {
    for (int b = 0; b < 3; ++b) fill(b, 64);
    entry(0, block(0), 64, 0);
    entry(1, block(1), 64, 0);
    entry(2, block(2), 64, FLAG | STOP);
    prepare(R);
    start(R);
    uint64_t f0 = frameAt(m->now(), 48000);
    runFrames(400);
    ASSERT_EQ(gIrqAt.size(), 1u);
    EXPECT_EQ(gIrqAt[0], frameTime(f0 + 192, 48000));  // at the last frame of entry 2
    EXPECT_EQ(rd(R), 0x85);
    EXPECT_EQ(rd32(R + 0x0C), 0x02000000u);
    EXPECT_EQ(gPlayed.size(), 192u);
    EXPECT_GT(m->dacStream().starved(), 0u);  // held, active, nothing to play
    // Without a handler's EOI the line stays in service: one interrupt only.
    runFrames(1000);
    EXPECT_EQ(gIrqAt.size(), 1u);

    boot();
    hook();
    for (int b = 0; b < 3; ++b) fill(b, 64);
    entry(0, block(0), 64, 0);
    entry(1, block(1), 64, 0);
    entry(2, block(2), 64, FLAG | STOP);
    gIsr = [] { wrapHandler(true); };
    prepare(R);
    start(R);
    runFrames(192 * 3 + 10);
    EXPECT_EQ(gIrqAt.size(), 3u);
    std::vector<int> want;
    for (int k = 0; k < 3; ++k)
        for (int v : blockLefts({{0, 64}, {1, 64}, {2, 64}})) want.push_back(v);
    std::vector<int> got = lefts();
    got.resize(std::min(got.size(), want.size()));
    EXPECT_EQ(got, want);
    EXPECT_TRUE(contiguous());  // the wrap costs no frame
    EXPECT_EQ(m->dacStream().starved(), 0u);
    EXPECT_FALSE(irqRequested());
}

TEST_F(SgdTest, AHandlerThatForgetsItsEoiGetsNoSecondWrap) {
    for (int b = 0; b < 2; ++b) fill(b, 64);
    entry(0, block(0), 64, 0);
    entry(1, block(1), 64, FLAG | STOP);
    gIsr = [] { wrapHandler(false); };
    prepare(R);
    start(R);
    runFrames(128 * 4);
    EXPECT_EQ(gIrqAt.size(), 1u);
    EXPECT_EQ(gPlayed.size(), 256u);  // once round, once more, then held for good
    EXPECT_EQ(rd(R), 0x85);
}

// Each row: the type written, what the channel shows at the end of an EOL entry.
TEST_F(SgdTest, TypeDecidesTheEolInterruptAndAutoStart) {
    struct Row {
        uint8_t type;
        bool interrupt;
        uint8_t status;
        size_t played;  // frames within 300 frames of a 2-entry table of 40 + 40
    } rows[] = {
        {0x35, false, 0x02, 80},  // the program's type: interrupt on FLAG only
        {0x37, true, 0x02, 80},   // EOL interrupt on
        {0xB5, false, 0x82, 300},  // auto-start: around again from the base
    };
    for (auto& r : rows) {
        boot();
        hook();
        fill(0, 40), fill(1, 40);
        entry(0, block(0), 40, 0);
        entry(1, block(1), 40, EOL);
        prepare(R, r.type);
        start(R);
        runFrames(300);
        EXPECT_EQ(irqRequested(), r.interrupt) << std::hex << int(r.type);
        EXPECT_EQ(rd(R), r.status) << std::hex << int(r.type);
        EXPECT_NEAR(static_cast<double>(gPlayed.size()), static_cast<double>(r.played), 1.0) << std::hex << int(r.type);
        EXPECT_TRUE(contiguous());
    }
}

// A descriptor's flags are latched when its entry begins: EOL moved off the entry in flight does
// not keep the channel going, and EOL moved on before an entry is fetched does.
TEST_F(SgdTest, TheEolBitIsLatchedWhenTheEntryBegins) {
    for (int b = 0; b < 3; ++b) fill(b, 100);
    entry(0, block(0), 100, EOL);
    entry(1, block(1), 100, 0);
    entry(2, block(2), 100, 0);
    prepare(R);
    start(R);
    runFrames(10);
    entry(0, block(0), 100, 0);  // the program moves EOL on to entry 2 while entry 0 plays
    entry(2, block(2), 100, EOL);
    flush();
    runFrames(500);
    EXPECT_EQ(lefts(), blockLefts({{0, 100}}));
    EXPECT_EQ(rd(R), 0x02);

    boot();
    hook();
    for (int b = 0; b < 3; ++b) fill(b, 100);
    entry(0, block(0), 100, 0);
    entry(1, block(1), 100, EOL);
    entry(2, block(2), 100, 0);
    prepare(R);
    start(R);
    runFrames(10);
    entry(1, block(1), 100, 0);  // before entry 1 is fetched
    entry(2, block(2), 100, EOL);
    flush();
    runFrames(500);
    EXPECT_EQ(lefts(), blockLefts({{0, 100}, {1, 100}, {2, 100}}));
    EXPECT_EQ(m->viaAudio()->channel(0).unflushedFetches(), 0u);
}

TEST_F(SgdTest, FetchesOfDescriptorsWrittenAfterTheLastWbinvdAreCounted) {
    fill(0, 100), fill(1, 100);
    entry(0, block(0), 100, 0);
    entry(1, block(1), 100, EOL);
    prepare(R);
    start(R);
    entry(1, block(1), 50, EOL);  // no WBINVD after it
    runFrames(300);
    EXPECT_EQ(m->viaAudio()->channel(0).unflushedFetches(), 1u);
    EXPECT_EQ(gPlayed.size(), 150u);  // the fetch reads memory as it is
}

// The channel runs at the codec's DAC rate: 48 kHz with VRA off, the rate register with it on.
TEST_F(SgdTest, FramesComeAtTheDacRate) {
    struct Row {
        bool vra;
        uint16_t rate;
        uint32_t expect;
    } rows[] = {{false, 22050, 48000}, {true, 22050, 22050}, {true, 8000, 8000}};
    for (auto& r : rows) {
        boot();
        hook();
        if (r.vra) m->codec()->write(0x2A, 0x0001);
        m->codec()->write(0x2C, r.rate);
        entry(0, block(0), 1000, 0);
        entry(1, block(0), 1000, 0);
        entry(2, block(0), 1000, EOL);
        prepare(R);
        start(R);
        Time t0 = m->now();
        runTo(t0 + 50 * kMs);
        EXPECT_NEAR(static_cast<double>(gPlayed.size()), r.expect * 0.05, 1.0) << r.rate;
    }
}

// A rate change while the channel plays takes effect from that moment; nothing is lost.
TEST_F(SgdTest, ARateChangeMidEntryKeepsEveryFrame) {
    fill(0, 1000);
    m->codec()->write(0x2A, 0x0001);
    entry(0, block(0), 1000, EOL);
    prepare(R);
    start(R);
    runTo(m->now() + 5 * kMs);
    size_t before = gPlayed.size();
    m->codec()->write(0x2C, 8000);
    runTo(m->now() + 10 * kMs);
    EXPECT_NEAR(static_cast<double>(gPlayed.size() - before), 80.0, 1.0);
    runTo(m->now() + kSec);
    std::vector<int> want;
    for (int j = 0; j < 1000; ++j) want.push_back(j);
    EXPECT_EQ(lefts(), want);
}

// Capture takes the ADC's frames into memory, a line of 8 frames at a time, the rest of an entry
// at its end; the count shows what is in memory.
TEST_F(SgdTest, CaptureWritesTheAdcFramesALineAtATime) {
    auto wave = std::make_shared<machine::WaveData>();
    wave->rate = 48000;
    for (int i = 0; i < 48000; ++i) {
        wave->lr.push_back(static_cast<int16_t>(i * 7));
        wave->lr.push_back(static_cast<int16_t>(-i * 3));
    }
    cfg.analog[machine::inLine] = {machine::AnalogInputSetting::Wave, 0, 0, "", wave};
    boot();
    hook();
    m->codec()->write(0x1A, 0x0404);  // record select: line
    m->codec()->write(0x1C, 0x0000);  // record gain 0 dB, unmuted
    std::memset(mem() + block(0), 0x55, 0x3000);
    entry(0, block(0), 100, 0);
    entry(1, block(1), 37, EOL);
    prepare(W);
    start(W);
    uint64_t f0 = frameAt(m->now(), 48000);
    runTo(frameTime(f0 + 20, 48000));
    EXPECT_EQ(rd32(W + 0x0C), (100 - 16) * 4u);
    runTo(frameTime(f0 + 100, 48000));
    EXPECT_EQ(rd32(W + 0x0C), 0x01000000u | 37 * 4);
    runTo(frameTime(f0 + 200, 48000));
    EXPECT_EQ(rd(W), 0x02);
    auto sample = [&](uint32_t addr) {
        int16_t v;
        std::memcpy(&v, mem() + addr, 2);
        return v;
    };
    for (int j : {0, 1, 50, 99})
        EXPECT_EQ(sample(block(0) + 4 * j), static_cast<int16_t>((f0 + 1 + j) * 7)) << j;
    EXPECT_EQ(sample(block(0) + 4 * 3 + 2), static_cast<int16_t>(-(static_cast<int64_t>(f0) + 4) * 3));
    EXPECT_EQ(sample(block(1) + 4 * 36), static_cast<int16_t>((f0 + 137) * 7));
    EXPECT_EQ(mem()[block(1) + 4 * 37], 0x55);  // nothing past the entry
    EXPECT_EQ(m->adcStream().lost(), 0u);
}

TEST_F(SgdTest, RegistersReadAsTheDataSheetSays) {
    entry(0, block(0), 8, EOL);
    for (uint8_t ch : {uint8_t(0x00), uint8_t(0x10), uint8_t(0x20)}) {
        prepare(ch);
        flush();
        wr(ch + 1, 0xFF);  // terminate, start and pause at once
        EXPECT_EQ(rd(ch + 1), 0x08u) << int(ch);  // only the pause bit reads back
        EXPECT_EQ(rd(ch), 0xC0u) << int(ch);      // active and paused
        EXPECT_EQ(rd32(ch + 4), kTable + 8) << int(ch);  // the pointer reads the next descriptor
        EXPECT_EQ(rd32(ch + 0x0C), ch == W ? 8 * 4u : 0u) << int(ch);  // playback has fetched its line
        wr(ch + 1, 0x40);
        EXPECT_EQ(rd(ch), 0x00u) << int(ch);
        wr(ch + 2, 0xFF);
        EXPECT_EQ(rd(ch + 2), ch == 0 ? 0xBFu : ch == 0x10 ? 0xB3u : 0x8Fu) << int(ch);
        wr32(ch + 4, 0x0001F2A9);
        EXPECT_EQ(rd32(ch + 4), 0x0001F2A8u) << int(ch);  // the table sits at an even address
        wr32(ch + 0x0C, 0x12345678);                      // read-only
        EXPECT_NE(rd32(ch + 0x0C), 0x12345678u) << int(ch);
    }
    // Status bits 2-0 clear by writing 1; active and pause are the state.
    entry(0, block(0), 8, FLAG | STOP);
    entry(1, block(1), 8, EOL);
    prepare(R);
    start(R);
    runFrames(20);
    EXPECT_EQ(rd(R), 0x85);
    EXPECT_EQ(m->ports().read(kBase + 0x84, 4), 0x1000u | 0x0001 | 0x0100);
    wr(R, 0x01);
    EXPECT_EQ(rd(R), 0x84);
    wr(R, 0x04);  // write 1 to resume: on with entry 1
    EXPECT_EQ(rd(R), 0x80);
    EXPECT_EQ(rd32(R + 0x0C), 0x01000000u);
    runFrames(20);
    EXPECT_EQ(rd(R), 0x02);
    EXPECT_EQ(gPlayed.size(), 16u);
}

}  // namespace
