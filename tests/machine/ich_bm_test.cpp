// The ICH bus-master channels on a small descriptor list, through the ports: what they fetch and
// play or capture, and when; CIV, LVI, SR and PICB as they go; the run bit, RR, buffers of length
// 0 and bus mastering switched off.
#include "machine/ich_bm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/host.h"
#include "tests/support/files.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine::Deliverable;
using machine::frameAt;
using machine::frameTime;
using machine::Time;

constexpr uint32_t kList = 0x20000;    // descriptor list
constexpr uint32_t kBlock0 = 0x21000;  // buffers of up to 1024 frames, 4 KB apart
constexpr uint8_t PI = 0x00, PO = 0x10, MC = 0x20;
constexpr uint8_t BDBAR = 0x0, CIV = 0x4, LVI = 0x5, SR = 0x6, PICB = 0x8, PIV = 0xA, CR = 0xB;
constexpr uint32_t IOC = 0x80000000, BUP = 0x40000000;
constexpr uint8_t DCH = 0x01, CELV = 0x02, LVBCI = 0x04, BCIS = 0x08, FIFOE = 0x10;

struct Played {
    uint64_t frame;
    int16_t l, r;
};

struct IchBmTest : MachineTest {
    std::vector<Played> played;

    void use(Deliverable d, const std::string& runBit = "level", bool busMaster = true) {
        cfg = machine::defaultConfig(d);
        cfg.clockStart = "2026-03-05 09:07:03";
        machine::applySetting("ich.run-bit", runBit, cfg);
        cfg.busMasterAtBoot = busMaster;
        boot();
        played.clear();
        m->dacStream().addTap([this](uint32_t, uint64_t first, const int16_t* lr, size_t n) {
            for (size_t k = 0; k < n; ++k) played.push_back({first + k, lr[2 * k], lr[2 * k + 1]});
        });
    }
    void SetUp() override {
        MachineTest::SetUp();
        use(Deliverable::Ich810);
    }
    machine::IchAudio& ich() { return *m->ichAudio(); }
    uint16_t port(uint8_t off) { return static_cast<uint16_t>(ich().busMasterBase() + off); }
    uint32_t rd(uint8_t off, int width = 1) { return m->ports().read(port(off), width); }
    void wr(uint8_t off, uint32_t v, int width = 1) { m->ports().write(port(off), v, width); }
    static uint32_t block(int b) { return kBlock0 + 0x1000u * b; }
    void entry(int i, uint32_t addr, uint32_t samples, uint32_t ctl = 0) {
        uint32_t d[2] = {addr, samples | ctl};
        std::memcpy(m->mem() + kList + 8 * i, d, 8);
    }
    // Frame j of block b: left b * 1000 + j + 1, right its negative (no frame is silent).
    void fill(int b, int frames) {
        for (int j = 0; j < frames; ++j) {
            auto l = static_cast<int16_t>(b * 1000 + j + 1);
            int16_t lr[2] = {l, static_cast<int16_t>(-l)};
            std::memcpy(m->mem() + block(b) + 4 * j, lr, 4);
        }
    }
    // An entry of block b with frames of it.
    void queue(int i, int b, int frames, uint32_t ctl = 0) {
        fill(b, frames);
        entry(i, block(b), 2u * frames, ctl);
    }
    void prepare(uint8_t ch) {
        wr(ch + CR, 0x02);
        wr(ch + BDBAR, kList, 4);
    }
    void start(uint8_t ch, uint8_t lvi) {
        m->writeBackCache();
        wr(ch + LVI, lvi);
        wr(ch + CR, 0x01);
    }
    void runTo(Time t) {
        m->waitUntil(t);
        ich().sync();
    }
    void runFrames(uint64_t n, uint32_t rate = 48000) { runTo(frameTime(frameAt(m->now(), rate) + n, rate)); }
    std::vector<int> lefts() const {
        std::vector<int> v;
        for (auto& p : played) v.push_back(p.l);
        return v;
    }
    static std::vector<int> blockLefts(std::initializer_list<std::pair<int, int>> blocks) {
        std::vector<int> v;
        for (auto [b, n] : blocks)
            for (int j = 0; j < n; ++j) v.push_back(b * 1000 + j + 1);
        return v;
    }
    bool contiguous() const {
        for (size_t k = 1; k < played.size(); ++k)
            if (played[k].frame != played[k - 1].frame + 1) return false;
        return true;
    }
    // The frames played, with the repeats of a halt (copies of the frame before) left out.
    std::vector<int> distinctLefts() const {
        std::vector<int> v;
        for (size_t k = 0; k < played.size(); ++k)
            if (k == 0 || played[k].l != played[k - 1].l || played[k].r != played[k - 1].r) v.push_back(played[k].l);
        return v;
    }
};

TEST_F(IchBmTest, PlaysFromEntryZeroAndHaltsAfterTheLastValidBuffer) {
    queue(0, 0, 100), queue(1, 1, 50), queue(2, 2, 30);
    queue(3, 3, 100);  // never reached
    prepare(PO);
    Time t0 = m->now();
    start(PO, 2);
    EXPECT_EQ(rd(PO + SR), 0x00);  // running
    EXPECT_EQ(rd(PO + PICB, 2), 200u);
    EXPECT_EQ(rd(PO + PIV), 1u);
    runFrames(180);
    EXPECT_EQ(lefts(), blockLefts({{0, 100}, {1, 50}, {2, 30}}));
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.front().frame, frameAt(t0, 48000) + 1);  // the next frame after the start
    EXPECT_EQ(played[5].r, -6);
    EXPECT_TRUE(contiguous());
    EXPECT_EQ(rd(PO + SR), DCH | CELV | LVBCI);
    EXPECT_EQ(rd(PO + CIV), 2u);
    EXPECT_EQ(rd(PO + PICB, 2), 0u);
    EXPECT_EQ(rd(PO + PIV), 3u);
    EXPECT_EQ(rd(PO + CR), 0x01u);  // RPBM stays set
    EXPECT_EQ(ich().globSta() & 0x40, 0x40u);  // PCM out interrupt status follows LVBCI
    EXPECT_EQ(m->dacStream().starved(), 0u);
    // Halted with RPBM set, the channel sends its last sample again (BUP clear).
    runFrames(100);
    ASSERT_EQ(played.size(), 280u);
    for (size_t k = 180; k < played.size(); ++k) EXPECT_EQ(played[k].l, 2030) << k;
    EXPECT_EQ(m->dacStream().starved(), 100u);
    EXPECT_EQ(ich().channel(1).unflushedFetches(), 0u);
    wr(PO + SR, LVBCI);  // write 1 to clear; CELV and DCH are state
    EXPECT_EQ(rd(PO + SR), DCH | CELV);
}

TEST_F(IchBmTest, WithBupTheHaltSendsZeros) {
    queue(0, 0, 10, BUP);
    prepare(PO);
    start(PO, 0);
    runFrames(50);
    EXPECT_EQ(lefts(), blockLefts({{0, 10}}));  // zeros are no data: nothing more delivered
    EXPECT_EQ(m->dacStream().starved(), 40u);
}

// CIV and PICB as the channel goes: PICB counts the samples not yet sent.
TEST_F(IchBmTest, IndexAndPositionAsTheChannelGoes) {
    queue(0, 0, 100), queue(1, 1, 20), queue(2, 2, 100);
    prepare(PO);
    EXPECT_EQ(rd(PO + CIV), 0u);
    EXPECT_EQ(rd(PO + PICB, 2), 0u);
    start(PO, 2);
    uint64_t f0 = frameAt(m->now(), 48000);
    struct Row {
        uint64_t played;
        uint32_t civ, picb;
    } rows[] = {{0, 0, 200}, {1, 0, 198}, {99, 0, 2}, {100, 1, 40}, {119, 1, 2}, {120, 2, 200}, {219, 2, 2}, {220, 2, 0}};
    for (auto& r : rows) {
        runTo(frameTime(f0 + r.played, 48000));
        EXPECT_EQ(rd(PO + CIV), r.civ) << r.played;
        EXPECT_EQ(rd(PO + PICB, 2), r.picb) << r.played;
        // One dword read: CIV, LVI, SR; another: PICB, PIV, CR.
        EXPECT_EQ(rd(PO + CIV, 4) & 0xFFFF, r.civ | 2u << 8) << r.played;
        EXPECT_EQ(rd(PO + PICB, 4) & 0xFFFF, r.picb) << r.played;
    }
}

TEST_F(IchBmTest, WrapsFromEntry31ToEntry0) {
    for (int i = 0; i < 32; ++i) queue(i, i % 4, 10);
    prepare(PO);
    start(PO, 31);
    runFrames(305);  // into entry 30
    EXPECT_EQ(rd(PO + CIV), 30u);
    wr(PO + LVI, 1);  // the engine goes on past 31
    runFrames(100);
    std::vector<int> want;
    for (int i = 0; i < 34; ++i)
        for (int j = 0; j < 10; ++j) want.push_back(i % 4 * 1000 + j + 1);
    EXPECT_EQ(distinctLefts(), want);
    EXPECT_EQ(rd(PO + CIV), 1u);
    EXPECT_EQ(rd(PO + PIV), 2u);
    EXPECT_EQ(rd(PO + SR), DCH | CELV | LVBCI);
}

// IOC: BCIS at the end of that buffer only.
TEST_F(IchBmTest, InterruptOnCompletionSetsBcis) {
    queue(0, 0, 10), queue(1, 1, 10, IOC), queue(2, 2, 10);
    prepare(PO);
    start(PO, 2);
    runFrames(15);
    EXPECT_EQ(rd(PO + SR), 0x00);
    runFrames(10);
    EXPECT_EQ(rd(PO + SR), BCIS);
    wr(PO + SR, BCIS);
    EXPECT_EQ(rd(PO + SR), 0x00);
    runFrames(10);
    EXPECT_EQ(rd(PO + SR), DCH | CELV | LVBCI);
}

// A new LVI clears CELV at once and, with RPBM set, runs the next entry: a gap, but every frame
// once and in order. The same LVI again changes nothing.
TEST_F(IchBmTest, ANewLastValidIndexResumesAtTheNextEntry) {
    queue(0, 0, 50);
    prepare(PO);
    start(PO, 0);
    runFrames(80);
    ASSERT_EQ(rd(PO + SR), DCH | CELV | LVBCI);
    queue(1, 1, 40);
    m->writeBackCache();
    wr(PO + LVI, 0);
    EXPECT_EQ(rd(PO + SR), DCH | CELV | LVBCI);
    wr(PO + LVI, 1);
    EXPECT_EQ(rd(PO + SR), LVBCI);  // CELV and DCH cleared by the write itself
    EXPECT_EQ(rd(PO + CIV), 1u);
    EXPECT_EQ(rd(PO + PICB, 2), 80u);
    runFrames(60);
    EXPECT_EQ(distinctLefts(), blockLefts({{0, 50}, {1, 40}}));
    EXPECT_EQ(played.size(), 140u);  // 30 repeats of the last frame of entry 0 in between
    EXPECT_EQ(rd(PO + SR), DCH | CELV | LVBCI);
    EXPECT_EQ(rd(PO + CIV), 1u);
}

// With RPBM clear a new LVI ends CELV but the channel stays halted until the run bit.
TEST_F(IchBmTest, ANewLastValidIndexWhileHaltedWaitsForTheRunBit) {
    queue(0, 0, 20), queue(1, 1, 20);
    prepare(PO);
    start(PO, 0);
    runFrames(30);
    wr(PO + CR, 0x00);
    wr(PO + LVI, 1);
    EXPECT_EQ(rd(PO + SR), DCH | LVBCI);
    EXPECT_EQ(rd(PO + CIV), 0u);
    size_t before = played.size();
    runFrames(50);
    EXPECT_EQ(played.size(), before);
    wr(PO + CR, 0x01);
    EXPECT_EQ(rd(PO + CIV), 1u);
    runFrames(30);
    EXPECT_EQ(distinctLefts(), blockLefts({{0, 20}, {1, 20}}));
}

// RPBM is a level: 00h halts at once keeping every register, 01h goes on at the same sample.
TEST_F(IchBmTest, PauseAndResumeAtTheSameSample) {
    queue(0, 0, 400);
    prepare(PO);
    start(PO, 0);
    runFrames(100);
    wr(PO + CR, 0x00);
    EXPECT_EQ(rd(PO + SR), DCH);
    uint32_t picb = rd(PO + PICB, 2);
    EXPECT_EQ(picb, 600u);
    size_t atPause = played.size();
    runFrames(1000);
    EXPECT_EQ(played.size(), atPause);  // silence: nothing delivered, nothing starved
    EXPECT_EQ(m->dacStream().starved(), 0u);
    EXPECT_EQ(rd(PO + PICB, 2), picb);
    EXPECT_EQ(rd(PO + CIV), 0u);
    wr(PO + CR, 0x01);
    EXPECT_EQ(rd(PO + SR), 0x00);
    runFrames(300);
    EXPECT_EQ(lefts(), blockLefts({{0, 400}}));
    ASSERT_EQ(played.size(), 400u);
    EXPECT_EQ(played[100].frame, played[99].frame + 1001);  // the gap: the 1000 frames of the pause
}

// A run write to a running channel: nothing on the data-sheet chip; with ich.run-bit=advance,
// CIV moves to the next entry and the rest of the current one is lost.
TEST_F(IchBmTest, ARunWriteWhileRunning) {
    struct Row {
        const char* runBit;
        std::vector<int> played;
        uint32_t civ, picb;
    } rows[] = {
        {"level", blockLefts({{0, 80}}), 0, 40},
        {"advance", blockLefts({{0, 30}, {1, 40}, {2, 10}}), 2, 180},
    };
    for (auto& r : rows) {
        use(Deliverable::Ich810, r.runBit);
        queue(0, 0, 100), queue(1, 1, 50), queue(2, 2, 100);
        prepare(PO);
        start(PO, 2);
        runFrames(30);
        wr(PO + CR, 0x01);
        EXPECT_EQ(rd(PO + SR), 0x00) << r.runBit;
        runFrames(40);
        wr(PO + CR, 0x01);
        runFrames(10);
        EXPECT_EQ(lefts(), r.played) << r.runBit;
        EXPECT_EQ(rd(PO + CIV), r.civ) << r.runBit;
        EXPECT_EQ(rd(PO + PICB, 2), r.picb) << r.runBit;
    }
}

// A run write to a channel that stands after its last valid buffer: the data-sheet chip stays
// there; the emulator's takes the entry after LVI and plays it.
TEST_F(IchBmTest, ARunWriteAfterTheLastValidBuffer) {
    struct Row {
        const char* runBit;
        std::vector<int> played;
        uint32_t civ, picb;
        uint8_t sr;
    } rows[] = {
        {"level", blockLefts({{0, 20}}), 0, 0, DCH | CELV | LVBCI},
        {"advance", blockLefts({{0, 20}, {1, 10}}), 1, 20, LVBCI},
    };
    for (auto& r : rows) {
        use(Deliverable::Ich810, r.runBit);
        queue(0, 0, 20), queue(1, 1, 20);
        prepare(PO);
        start(PO, 0);
        runFrames(30);
        ASSERT_EQ(rd(PO + SR), DCH | CELV | LVBCI) << r.runBit;
        wr(PO + CR, 0x01);
        runFrames(10);
        EXPECT_EQ(distinctLefts(), r.played) << r.runBit;
        EXPECT_EQ(rd(PO + CIV), r.civ) << r.runBit;
        EXPECT_EQ(rd(PO + PICB, 2), r.picb) << r.runBit;
        EXPECT_EQ(rd(PO + SR), r.sr) << r.runBit;
    }
}

// The emulator's run bit after RR begins at entry 0, as the data sheet's does.
TEST_F(IchBmTest, TheAdvancingRunBitStartsAtEntryZero) {
    use(Deliverable::Ich810, "advance");
    queue(0, 0, 10), queue(1, 1, 10);
    prepare(PO);
    start(PO, 1);
    EXPECT_EQ(rd(PO + CIV), 0u);
    runFrames(30);
    EXPECT_EQ(distinctLefts(), blockLefts({{0, 10}, {1, 10}}));
}

// RR: the channel's registers back to their reset values but the enables as written; one
// written while the channel runs is counted.
TEST_F(IchBmTest, ResetRegisters) {
    queue(0, 0, 100), queue(1, 1, 100);
    prepare(PO);
    wr(PO + CR, 0x1C);  // the interrupt enables
    start(PO, 1);
    runFrames(150);
    wr(PO + CR, 0x1C);  // halted
    wr(PO + CR, 0x1E);
    EXPECT_EQ(rd(PO + BDBAR, 4), 0u);
    EXPECT_EQ(rd(PO + CIV, 4), 0x00010000u);  // CIV, LVI 0, SR DCH
    EXPECT_EQ(rd(PO + PICB, 4), 0x1C000000u);  // PICB, PIV 0, CR the enables
    EXPECT_EQ(ich().channel(1).resetsWhileRunning(), 0u);
    size_t n = played.size();
    runFrames(100);
    EXPECT_EQ(played.size(), n);
    // Set up again; RR while running stops the channel, and is counted.
    prepare(PO);
    start(PO, 1);
    runFrames(10);
    wr(PO + CR, 0x02);
    EXPECT_EQ(ich().channel(1).resetsWhileRunning(), 1u);
    EXPECT_EQ(rd(PO + CIV, 4), 0x00010000u);
    n = played.size();
    runFrames(100);
    EXPECT_EQ(played.size(), n);
    EXPECT_EQ(ich().channel(0).resetsWhileRunning(), 0u);
}

// Length 0: nothing to process; the buffer ends as it is fetched.
TEST_F(IchBmTest, ABufferOfLengthZero) {
    queue(0, 0, 10);
    entry(1, block(1), 0, IOC);
    queue(2, 2, 10);
    entry(3, block(3), 0);
    prepare(PO);
    start(PO, 3);
    runFrames(10);
    EXPECT_EQ(rd(PO + CIV), 2u);  // entry 1 ended when it was fetched
    EXPECT_EQ(rd(PO + SR), BCIS);
    runFrames(20);
    EXPECT_EQ(distinctLefts(), blockLefts({{0, 10}, {2, 10}}));
    EXPECT_EQ(rd(PO + CIV), 3u);
    EXPECT_EQ(rd(PO + SR), DCH | CELV | LVBCI | BCIS);
    // A first entry of length 0 at LVI: the channel halts at the start.
    prepare(PO);
    entry(0, block(0), 0);
    start(PO, 0);
    EXPECT_EQ(rd(PO + SR), DCH | CELV | LVBCI);
    EXPECT_EQ(rd(PO + CIV), 0u);
}

// Without bus mastering nothing reaches memory: CIV and PICB stand still, FIFOE, PCM out
// repeats its last sample; PCM in loses what comes. Switched on, both go on where they stood.
TEST_F(IchBmTest, BusMasteringOff) {
    use(Deliverable::Ich810, "level", false);
    queue(0, 0, 100), queue(1, 1, 100);
    prepare(PO);
    start(PO, 1);
    runFrames(50);
    EXPECT_TRUE(played.empty());  // the last sample is none yet: silence
    EXPECT_EQ(rd(PO + CIV), 0u);
    EXPECT_EQ(rd(PO + PICB, 2), 0u);
    EXPECT_EQ(rd(PO + SR), FIFOE);
    EXPECT_EQ(m->dacStream().starved(), 50u);
    EXPECT_EQ(ich().channel(1).unflushedFetches(), 0u);  // nothing fetched
    configWrite(31, 5, 0x04, 0x05, 1);
    EXPECT_EQ(rd(PO + PICB, 2), 200u);
    runFrames(30);
    configWrite(31, 5, 0x04, 0x01, 1);
    runFrames(40);
    EXPECT_EQ(rd(PO + CIV), 0u);
    EXPECT_EQ(rd(PO + PICB, 2), 140u);
    configWrite(31, 5, 0x04, 0x05, 1);
    runFrames(170);
    EXPECT_EQ(distinctLefts(), blockLefts({{0, 100}, {1, 100}}));
    for (size_t k = 30; k < 70; ++k) EXPECT_EQ(played[k].l, 30) << k;  // the 30th frame again
    // PCM in: frames lost while it runs without bus mastering.
    prepare(PI);
    entry(0, block(5), 200);
    configWrite(31, 5, 0x04, 0x01, 1);
    start(PI, 0);
    runFrames(60);
    EXPECT_EQ(rd(PI + SR), FIFOE);
    EXPECT_EQ(rd(PI + PICB, 2), 0u);
    EXPECT_EQ(m->adcStream().lost(), 60u);
}

// PCM in writes what the ADC takes, frame for frame, from the frame after the start; it halts
// at LVI like PCM out, losing what comes until a new LVI.
TEST_F(IchBmTest, CaptureWritesTheAdcFramesToMemory) {
    cfg = machine::defaultConfig(Deliverable::Ich810);
    cfg.clockStart = "2026-03-05 09:07:03";
    machine::applySetting("analog.line", "tone 1000 -6", cfg);
    machine::applySetting("codec.boot-regs", "1A:0404,1C:0000", cfg);  // line in, record gain 0 dB
    boot();
    std::memset(m->mem() + block(0), 0x55, 0x4000);
    entry(0, block(0), 200), entry(1, block(1), 200), entry(2, block(2), 200);
    prepare(PI);
    Time t0 = m->now();
    start(PI, 1);
    runFrames(150);
    EXPECT_EQ(rd(PI + CIV), 1u);
    EXPECT_EQ(rd(PI + PICB, 2), 100u);
    runFrames(100);
    EXPECT_EQ(rd(PI + SR), DCH | CELV | LVBCI);
    std::vector<int16_t> want(400);
    m->adcStream().take(48000, frameAt(t0, 48000) + 1, 200, want.data());
    std::vector<int16_t> got(400);
    std::memcpy(got.data(), m->mem() + block(0), 400);
    std::memcpy(got.data() + 200, m->mem() + block(1), 400);
    EXPECT_EQ(got, want);
    EXPECT_NE(want[50], 0);  // the tone is there
    EXPECT_EQ(m->mem()[block(2)], 0x55u);  // entry 2 not yet valid
    EXPECT_EQ(m->adcStream().lost(), 50u);
    wr(PI + LVI, 2);
    Time t1 = m->now();
    runFrames(100);
    m->adcStream().take(48000, frameAt(t1, 48000) + 1, 100, want.data());
    std::memcpy(got.data(), m->mem() + block(2), 400);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 200, got.begin()));
}

// PCM out plays the buffer PCM in fills, 512 frames behind it, while software looks at PCM in
// alone: every frame PCM out sends was captured before it, none after. The line input's frames
// carry their numbers, which are the ADC's (and the DAC's) frame numbers at 48 kHz.
TEST_F(IchBmTest, PcmOutPlaysWhatPcmInWroteBeforeItNeverAfter) {
    cfg = machine::defaultConfig(Deliverable::Ich810);
    cfg.clockStart = "2026-03-05 09:07:03";
    auto wave = std::make_shared<machine::WaveData>();
    wave->rate = 48000;
    for (int f = 0; f < 48000; ++f) {
        wave->lr.push_back(static_cast<int16_t>(f & 0x7FFF));
        wave->lr.push_back(static_cast<int16_t>(f >> 15));
    }
    cfg.analog[machine::inLine] = {machine::AnalogInputSetting::Wave, 0, 0, "", wave};
    machine::applySetting("codec.boot-regs", "1A:0404,1C:0000", cfg);  // line in, record gain 0 dB
    boot();
    m->dacStream().addTap([this](uint32_t, uint64_t first, const int16_t* lr, size_t n) {
        for (size_t k = 0; k < n; ++k) played.push_back({first + k, lr[2 * k], lr[2 * k + 1]});
    });
    entry(0, block(0), 2048), entry(1, block(0), 2048);  // PCM in goes round the buffer twice
    prepare(PI);
    start(PI, 1);
    runFrames(512);
    prepare(PO);
    start(PO, 0);
    for (int ms = 0; ms < 40; ++ms) {
        m->waitUntil(m->now() + machine::kMs);
        rd(PI + PICB, 2);
    }
    ich().sync();
    ASSERT_GE(played.size(), 1024u);
    size_t late = 0;
    for (size_t k = 0; k < 1024; ++k) {
        int64_t number = int64_t(played[k].r) << 15 | (played[k].l & 0x7FFF);
        late += number > int64_t(played[k].frame) - 500;
    }
    EXPECT_EQ(late, 0u);
}

// The mic channel walks its list at 48 kHz, one sample a frame; these codecs send nothing in its slot.
TEST_F(IchBmTest, TheMicChannelRuns) {
    std::memset(m->mem() + block(0), 0x55, 0x200);
    entry(0, block(0), 100), entry(1, block(1), 100);
    prepare(MC);
    start(MC, 1);
    runFrames(150);
    EXPECT_EQ(rd(MC + CIV), 1u);
    EXPECT_EQ(rd(MC + PICB, 2), 50u);
    EXPECT_EQ(m->mem()[block(0)], 0u);
    EXPECT_EQ(m->mem()[block(0) + 199], 0u);
    EXPECT_EQ(m->mem()[block(0) + 200], 0x55u);
}

// The converter's actual rate paces the channel: the DAC at 22050 Hz with VRA on.
TEST_F(IchBmTest, TheCodecsRatePacesTheChannel) {
    m->ports().write(ich().mixerBase() + 0x2A, 0x0001, 2);
    m->ports().takeStall();
    m->ports().write(ich().mixerBase() + 0x2C, 22050, 2);
    m->ports().takeStall();
    runFrames(10);
    ASSERT_EQ(m->codec()->dacRate(), 22050u);
    queue(0, 0, 100);
    prepare(PO);
    Time t0 = m->now();
    start(PO, 0);
    runTo(frameTime(frameAt(t0, 22050) + 99, 22050));
    EXPECT_EQ(played.size(), 99u);
    EXPECT_EQ(rd(PO + SR), 0x00);
    runFrames(1, 22050);
    EXPECT_EQ(played.back().frame, frameAt(t0, 22050) + 100);
    EXPECT_EQ(rd(PO + SR), DCH | CELV | LVBCI);
}

// Nothing moves while the codec is held in its cold reset.
TEST_F(IchBmTest, NothingMovesWithoutTheAcLink) {
    queue(0, 0, 100);
    prepare(PO);
    wr(0x2C, 0x00, 4);  // cold reset asserted
    start(PO, 0);
    runFrames(200);
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(rd(PO + PICB, 2), 200u);
}

// A descriptor written after the WBINVD is a fetch of unflushed bytes.
TEST_F(IchBmTest, FetchesOfDescriptorsNotWrittenBack) {
    queue(0, 0, 10);
    prepare(PO);
    start(PO, 1);
    queue(1, 1, 10);  // after the write-back
    runFrames(30);
    EXPECT_EQ(ich().channel(1).unflushedFetches(), 1u);
    EXPECT_EQ(distinctLefts(), blockLefts({{0, 10}, {1, 10}}));  // the engine reads memory as it is
}

// ICH5: GLOB_CNT's channel count and sample width shape PCM out; the DAC takes the first two
// samples of each frame, of 20-bit containers the upper half. PICB counts samples.
TEST_F(IchBmTest, TheIch5sPcmOutFormat) {
    struct Row {
        uint32_t globCnt;
        int samples, bytes;
    } rows[] = {{0x00000002, 2, 2}, {0x00100002, 4, 2}, {0x00200002, 6, 2}, {0x00400002, 2, 4}, {0x00600002, 6, 4}};
    for (auto& r : rows) {
        use(Deliverable::Ich865);
        wr(0x2C, r.globCnt, 4);
        ASSERT_EQ(ich().globCnt(), r.globCnt);
        uint8_t* b = m->mem() + block(0);
        for (int f = 0; f < 50; ++f)
            for (int s = 0; s < r.samples; ++s) {
                int v = 100 * f + s + 1;
                uint8_t* at = b + (f * r.samples + s) * r.bytes;
                if (r.bytes == 4) at[0] = 0xAB, at[1] = 0xCD, at += 2;  // the low half is not heard
                at[0] = static_cast<uint8_t>(v), at[1] = static_cast<uint8_t>(v >> 8);
            }
        entry(0, block(0), 50u * r.samples);
        prepare(PO);
        start(PO, 0);
        runFrames(10);
        EXPECT_EQ(rd(PO + PICB, 2), 40u * r.samples) << std::hex << r.globCnt;
        runFrames(50);
        ASSERT_GE(played.size(), 50u) << std::hex << r.globCnt;
        for (int f = 0; f < 50; ++f) {
            EXPECT_EQ(played[f].l, 100 * f + 1) << std::hex << r.globCnt << " " << f;
            EXPECT_EQ(played[f].r, 100 * f + 2) << std::hex << r.globCnt << " " << f;
        }
        EXPECT_EQ(rd(PO + SR), DCH | CELV | LVBCI) << std::hex << r.globCnt;
    }
}

// In a transfer while a channel runs, stands after its last valid buffer with RPBM set, or is
// paused in the middle of its list; not after it halted at its end, nor after RR.
TEST_F(IchBmTest, WhileAChannelIsInATransfer) {
    EXPECT_FALSE(ich().transferring());
    queue(0, 0, 100), queue(1, 1, 100);
    prepare(PO);
    EXPECT_FALSE(ich().transferring());
    start(PO, 1);
    runFrames(50);
    EXPECT_TRUE(ich().transferring());
    wr(PO + CR, 0x00);  // paused
    EXPECT_TRUE(ich().transferring());
    wr(PO + CR, 0x01);
    runFrames(200);  // after the last valid buffer, RPBM set
    EXPECT_TRUE(ich().transferring());
    wr(PO + CR, 0x00);  // halted at the end
    EXPECT_FALSE(ich().transferring());
    prepare(PI);
    entry(2, block(2), 200);
    wr(PI + LVI, 2);
    wr(PI + CR, 0x01);
    runFrames(10);
    EXPECT_TRUE(ich().transferring());
    wr(PI + CR, 0x00);
    wr(PI + CR, 0x02);  // reset
    EXPECT_FALSE(ich().transferring());
}

// The state lines: each channel's registers, RR while running, unflushed fetches.
TEST_F(IchBmTest, TheStateLinesShowTheChannels) {
    queue(0, 0, 100), queue(1, 1, 100);
    prepare(PO);
    start(PO, 1);
    queue(1, 2, 100);  // written after the write-back
    runFrames(150);
    prepare(PI);
    entry(2, block(4), 200);
    m->writeBackCache();
    wr(PI + LVI, 2);
    wr(PI + CR, 0x11);
    wr(PI + CR, 0x02);  // RR while running
    wr(MC + LVI, 7);
    auto dir = testfiles::testDir();
    testfiles::freshDir(dir);
    host::writeState((dir / "state.txt").string(), *m, 0);
    std::string st = testfiles::slurp(dir / "state.txt");
    for (const char* line : {"ich.pcm-in=CR:00 SR:0001 CIV:00 LVI:00 PICB:0000\n",
                             "ich.pcm-out=CR:01 SR:0000 CIV:01 LVI:01 PICB:0064\n",
                             "ich.mic=CR:00 SR:0001 CIV:00 LVI:07 PICB:0000\n", "ich.rr-while-running=1\n",
                             "ich.unflushed-fetches=1\n"})
        EXPECT_NE(st.find(line), std::string::npos) << line << st;
    std::filesystem::remove_all(dir);
}

}  // namespace
