// dvwvio's transfer operations on the ICH bus master, in process after the real ac97regInit, in
// both configurations: driven in the order the transfer loops call them, with what reaches the
// DAC, what lands in memory and what the channels show checked against the frames given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "framework/kesmora.h"
#include "framework/timer.h"
#include "hw/ich/ac97reg.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "platform/runtime.h"
#include "record/dvwvio_backend.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/loopback_pass.h"

namespace {

using machine::Deliverable;
using machine::frameAt;
using machine::frameTime;
using machine::Time;

// Frame f of a range: left f % 30000 + 1, right its negative; no two neighbours alike.
int16_t leftOf(int32_t f) { return static_cast<int16_t>(f % 30000 + 1); }

struct IchTransferTest : BackendTest {
    std::vector<int16_t> heard;  // left samples the DAC got, in order
    std::vector<uint64_t> heardAt;

    IchTransferTest() { program = "duvoich"; }
    void TearDown() override {
        ichConfiguration = &ichI865;
        BackendTest::TearDown();
    }
    void use(const IchConfiguration& c, std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
        ichConfiguration = &c;
        cfg = machine::defaultConfig(&c == &ichI810 ? Deliverable::Ich810 : Deliverable::Ich865);
        cfg.clockStart = "2026-03-05 09:07:03";
        cfg.heapKb = 1400;  // room for 32 blocks
        for (auto [k, v] : settings) machine::applySetting(k, v, cfg);
        boot();
        heard.clear();
        heardAt.clear();
        m->dacStream().addTap([this](uint32_t, uint64_t first, const int16_t* lr, size_t n) {
            for (size_t k = 0; k < n; ++k) heard.push_back(lr[2 * k]), heardAt.push_back(first + k);
        });
    }
    machine::IchAudio& ich() { return *m->ichAudio(); }
    // The table and blocks 0..last, as ioInit takes them.
    static void allocate(int blocks) {
        ioTable = static_cast<uint8_t*>(GetMem(ioEntries * 8));
        for (int i = 0; i < blocks; ++i) ioBlocks[i] = static_cast<wvtFrame*>(GetMem(ioBlockFrames * sizeof(wvtFrame)));
        ioLastBlock = static_cast<uint8_t>(blocks - 1);
        ioNoMemory = false;
    }
    // The heard samples with the repeats of a halt (the last sample again) left out.
    std::vector<int16_t> distinct() const {
        std::vector<int16_t> v;
        for (size_t k = 0; k < heard.size(); ++k)
            if (k == 0 || heard[k] != heard[k - 1]) v.push_back(heard[k]);
        return v;
    }
    static std::vector<int16_t> range(int32_t from, int32_t to) {
        std::vector<int16_t> v;
        for (int32_t f = from; f < to; ++f) v.push_back(leftOf(f));
        return v;
    }
};

// Playback of From..To-1 as the playback loop queues it, one entry a pass at most; pass() runs
// at the top of every pass (the idle chain's time), stop() ends it early.
struct Player {
    std::function<void()> pass = [] { delay(2000); };
    std::function<bool()> stop = [] { return false; };
    std::vector<int32_t> positions;  // ioPos after every pass

    void play(int32_t from, int32_t to) {
        ioPrepare(ioPlayback);
        ioRangeStart = from;
        ioLast = 31;
        ioCur = 31;
        uint8_t block = 0;
        int32_t next = from;
        for (;;) {
            pass();
            ioQueued = static_cast<uint8_t>((ioLast - ioCur) & 31);
            ioNext = static_cast<uint8_t>((ioLast + 1) & 31);
            if (ioNext != ioCur && ioQueued < ioLastBlock && next < to) {
                ioLast = ioNext;
                auto n = static_cast<uint16_t>(std::min<int32_t>(ioBlockFrames, to - next));
                for (int j = 0; j < n; ++j) ioBlocks[block][j] = {leftOf(next + j), static_cast<int16_t>(-leftOf(next + j))};
                ioFillEntry(ioLast, ioBlocks[block], n);
                ioEntryStart[ioLast] = next;
                ioEntryLen[ioLast] = n;
                next += n;
                ioPublish(ioPlayback, ioLast, next >= to);
                ioNextBlock(block);
            }
            ioPlayPos();
            positions.push_back(ioPos);
            if (stop() || (ioAtEnd(ioPlayback) && next >= to)) break;
        }
        ioFinishPlay();
    }
};

// Every frame once and in order, whatever the queue's depth, the run bit's kind and the bus
// mastering the BIOS left; the position ends at To and never goes back.
TEST_F(IchTransferTest, PlaybackPlaysEveryFrameOnceInOrder) {
    struct Row {
        const IchConfiguration* config;
        int blocks;
        const char* runBit;
        const char* busMaster;
    } rows[] = {
        {&ichI810, 32, "level", "yes"}, {&ichI810, 2, "level", "yes"},  {&ichI865, 32, "level", "yes"},
        {&ichI865, 2, "level", "yes"},  {&ichI810, 32, "advance", "yes"}, {&ichI810, 2, "advance", "yes"},
        {&ichI810, 32, "level", "no"},  {&ichI865, 2, "advance", "no"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(std::string(r.config->name) + " blocks " + std::to_string(r.blocks) + " " + r.runBit +
                     " bus master " + r.busMaster);
        use(*r.config, {{"ich.run-bit", r.runBit}, {"pci.bus-master-at-boot", r.busMaster}});
        Player p;
        run([&] {
            allocate(r.blocks);
            p.play(100, 100 + 5 * 8192 + 1234);
        });
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(distinct(), range(100, 100 + 5 * 8192 + 1234));
        ASSERT_FALSE(p.positions.empty());
        for (size_t k = 1; k < p.positions.size(); ++k) ASSERT_GE(p.positions[k], p.positions[k - 1]) << k;
        EXPECT_EQ(ioPos, 100 + 5 * 8192 + 1234);
        EXPECT_EQ(ich().peekBusMaster(0x1B, 1), 0u);  // halted
        EXPECT_EQ(ich().channel(1).unflushedFetches(), 0u);
        EXPECT_EQ(ich().channel(1).resetsWhileRunning(), 0u);
        bool bmOff = std::string(r.busMaster) == "no";
        EXPECT_EQ(log().find(": PCI command 01h -> 05h: bus master enabled") != std::string::npos, bmOff) << log();
        EXPECT_EQ(ich().peekConfig(0x04), 0x05);
    }
}

// The i810 start-up writes nothing to the configuration; the bus master bit is set when the
// first channel starts, once, as a byte write of the command with its other bits as read.
TEST_F(IchTransferTest, BusMasteringIsSetWhenTheFirstChannelStarts) {
    use(ichI810, {{"pci.bus-master-at-boot", "no"}});
    Player p;
    size_t writesAtStart = 99;
    run([&] {
        writesAtStart = ich().busWrites().size();
        allocate(2);
        p.play(0, 3000);
        p.play(0, 3000);
    });
    EXPECT_EQ(writesAtStart, 0u);
    ASSERT_EQ(ich().busWrites().size(), 1u);
    EXPECT_EQ(ich().busWrites()[0].reg, 0x04);
    EXPECT_EQ(ich().busWrites()[0].width, 1);
    EXPECT_EQ(ich().busWrites()[0].value, 0x05u);
    size_t first = log().find("bus master enabled");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log().find("bus master enabled", first + 1), std::string::npos);
    EXPECT_EQ(distinct(), [] {
        auto v = range(0, 3000);
        auto w = range(0, 3000);
        v.insert(v.end(), w.begin(), w.end());
        return v;
    }());
}

// i865: a BIOS that left PCM out at 6 channels of 20 bits; the start-up's write-back of
// GLOB_CNT gives the two 16-bit channels the blocks hold.
TEST_F(IchTransferTest, TheI865sGlobalWriteBackMakesPcmOutTwoChannelsOf16Bits) {
    use(ichI865, {{"ich.glob-cnt", "0x00600002"}});
    Player p;
    run([&] {
        allocate(4);
        p.play(0, 20000);
    });
    EXPECT_EQ(ich().globCnt() & 0x00F00000u, 0u);
    EXPECT_EQ(distinct(), range(0, 20000));
}

// An underrun (the loop held up longer than the queue lasts) leaves a gap, after which the
// engine goes on with the next entry: every frame once and in order.
TEST_F(IchTransferTest, AnUnderrunLeavesAGapButNoFrameTwice) {
    use(ichI810);
    Player p;
    int passes = 0;
    p.pass = [&] { delay(++passes == 4 ? 400000 : 2000); };  // 0.4 s: longer than two entries
    run([&] {
        allocate(2);
        p.play(0, 6 * 8192);
    });
    EXPECT_EQ(distinct(), range(0, 6 * 8192));
    EXPECT_GT(heard.size(), 6u * 8192);  // the gap: the last sample sent again
    EXPECT_GT(m->dacStream().starved(), 0u);
    EXPECT_EQ(ioPos, 6 * 8192);
}

// Left Alt: CR 00h halts at once, 01h goes on from the same sample; the position stands meanwhile.
TEST_F(IchTransferTest, PauseAndResumeKeepTheSample) {
    use(ichI865);
    Player p;
    int passes = 0;
    int32_t atPause = -1, afterPause = -1;
    p.pass = [&] {
        delay(2000);
        if (++passes != 20) return;
        ioPause(ioPlayback);
        ioPlayPos();
        atPause = ioPos;
        delay(300000);
        ioPlayPos();
        afterPause = ioPos;
        ioResume(ioPlayback);
    };
    run([&] {
        allocate(32);
        p.play(0, 4 * 8192);
    });
    EXPECT_GT(atPause, 0);
    EXPECT_EQ(afterPause, atPause);
    EXPECT_EQ(distinct(), range(0, 4 * 8192));
    // The gap is silence: nothing was delivered while paused.
    size_t k = static_cast<size_t>(atPause);
    ASSERT_LT(k, heardAt.size());
    EXPECT_GE(heardAt[k] - heardAt[k - 1], frameAt(300 * machine::kMs, 48000) - 1);
}

// Left Alt on a pass before anything is published (a file that ended before its first frame):
// the resume leaves the channel halted, though entry 0 still holds the last playback's frames.
TEST_F(IchTransferTest, AResumeBeforeAnyEntryStartsNothing) {
    use(ichI810);
    Player p;
    size_t heardBefore = 0;
    uint32_t runBit = 1;
    run([&] {
        allocate(2);
        p.play(0, 3000);
        delay(100000);
        heardBefore = distinct().size();
        ioPrepare(ioPlayback);
        ioRangeStart = 500;
        ioLast = ioCur = 31;
        ioPause(ioPlayback);
        ioResume(ioPlayback);
        delay(200000);
        runBit = ich().peekBusMaster(0x1B, 1) & 0x01;
        ioFinishPlay();
    });
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(heardBefore, 3000u);
    EXPECT_EQ(distinct(), range(0, 3000));
    EXPECT_EQ(runBit, 0u);
    EXPECT_EQ(ioPos, 500);
}

// "s" in the middle of an entry: the position is the frame reached, the first frame not played.
TEST_F(IchTransferTest, StopInTheMiddleOfAnEntry) {
    use(ichI810);
    Player p;
    int passes = 0;
    p.stop = [&] { return ++passes == 50; };
    run([&] {
        allocate(32);
        p.play(1000, 1000 + 8 * 8192);
    });
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(distinct(), range(1000, ioPos));
    EXPECT_GT(ioPos % 8192, 0);
}

// The position read: CIV, PICB, CIV again until both CIVs agree. An entry that ends between the
// first two reads pairs the next entry's count with the new index, not the old one.
TEST_F(IchTransferTest, APositionReadAcrossAnEntryChange) {
    use(ichI810);
    std::vector<std::pair<uint8_t, uint16_t>> reads;
    run([&] {
        allocate(4);
        for (uint8_t e = 0; e < 2; ++e) {
            ioFillEntry(e, ioBlocks[e], e == 0 ? 100 : 4000);
            ioEntryStart[e] = e == 0 ? 0 : 100;
            ioEntryLen[e] = e == 0 ? 100 : 4000;
        }
        ioPrepare(ioPlayback);
        ioPublish(ioPlayback, 0, false);
        ioPublish(ioPlayback, 1, true);
        // Entry 0 ends 100 frames after the start: the first CIV read comes just before.
        auto& mc = machine::current();
        uint64_t f0 = frameAt(mc.now(), 48000);
        mc.waitUntil(frameTime(f0 + 100, 48000) - 1500);
        ioPlayPos();
        reads.push_back({ioCur, ioDone});
    });
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].first, 1u);
    EXPECT_LE(reads[0].second, 1u);
    EXPECT_EQ(ioPos, 100 + ioDone);
}

// Capture of whole entries into the blocks as the recording loop queues them; stopped from the
// first pass on, nothing was captured at all.
TEST_F(IchTransferTest, CaptureHoldsTheAdcFramesAndAStopOnTheFirstPassNone) {
    use(ichI865, {{"analog.line", "tone 997 -3"}, {"codec.boot-regs", "1A:0404,1C:0000"}});
    std::vector<int16_t> got, want(2 * 3 * 8192);
    uint64_t first = 0;
    int32_t donePrompt = -1, posPrompt = -1;
    run([&] {
        allocate(4);
        ioEntryStart[0] = 5000;  // an earlier transfer's
        // "s" on the first pass: the position read before any entry was published.
        ioPrepare(ioCapture);
        ioLast = ioCur = 31;
        ioPause(ioCapture);
        ioRecPos();
        donePrompt = ioDone;
        posPrompt = ioPos;
        ioStop(ioCapture);
        // Three entries.
        ioPrepare(ioCapture);
        for (uint8_t e = 0; e < 3; ++e) {
            ioFillEntry(e, ioBlocks[e], ioBlockFrames);
            ioEntryStart[e] = e * ioBlockFrames;
            ioPublish(ioCapture, e, false);
            if (e == 0) first = frameAt(machine::current().now(), 48000);  // the run write was the last access
        }
        while (!(PortRead8(static_cast<uint16_t>(BM_Alloc + 0x06)) & 0x02)) delay(1000);
        ioPause(ioCapture);
        ioRecPos();
        for (int b = 0; b < 3; ++b) {
            auto* p = reinterpret_cast<int16_t*>(ioBlocks[b]);
            got.insert(got.end(), p, p + 2 * ioBlockFrames);
        }
    });
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(donePrompt, 0);
    EXPECT_EQ(posPrompt, 0);
    EXPECT_EQ(ioCur, 2u);
    EXPECT_EQ(ioDone, 8192u);
    EXPECT_EQ(ioPos, 3 * 8192);
    m->adcStream().take(48000, first + 1, 3 * 8192, want.data());
    EXPECT_EQ(got, want);
    EXPECT_GT(*std::max_element(want.begin(), want.end()), 20000);  // the tone
}

// Loopback: capture runs on without a pause, playback trails it and plays each block as
// captured, from entry 0 on; the same on the emulator's controller, where every run write
// moves a channel to its next entry.
TEST_F(IchTransferTest, LoopbackPlaysWhatWasCaptured) {
    for (const char* runBit : {"level", "advance"}) {
        SCOPED_TRACE(runBit);
        use(ichI810, {{"analog.line", "tone 1000 -6"}, {"codec.boot-regs", "1A:0404,1C:0000"}, {"ich.run-bit", runBit}});
        uint64_t first = 0;
        int captureHalts = 0;
        run([&] {
            allocate(2);
            first = frameAt(machine::current().now(), 48000);
            ioLoopStart();
            uint8_t prev = 31;
            for (int pass = 0; pass < 2000; ++pass) {
                delay(1000);
                loopbackPass(prev);
                if (PortRead8(static_cast<uint16_t>(BM_Alloc + 0x06)) & 0x02) ++captureHalts;
            }
            ioLoopStop();
        });
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(captureHalts, 0);
        EXPECT_EQ(ich().peekBusMaster(0x0B, 1), 0u);
        EXPECT_EQ(ich().peekBusMaster(0x1B, 1), 0u);
        // Capture took about 2 s: some 11 entries; playback plays entry i once capture left it.
        std::vector<int16_t> adc(2 * 12 * 8192);
        m->adcStream().take(48000, first + 1, 12 * 8192, adc.data());
        ASSERT_GT(heard.size(), 8u * 8192);
        // Entries 0..7 as played: block (i and 1) holds what capture wrote in entry i.
        for (int e = 0; e < 8; ++e) {
            std::vector<int16_t> block;
            for (int j = 0; j < 8192; ++j) block.push_back(adc[2 * (e * 8192 + j)]);
            auto at = std::search(heard.begin(), heard.end(), block.begin(), block.end());
            EXPECT_NE(at, heard.end()) << "entry " << e;
        }
        EXPECT_EQ(ich().channel(0).resetsWhileRunning() + ich().channel(1).resetsWhileRunning(), 0u);
    }
}

// Every way out halts PCM in and PCM out: a halt in the middle of a recording leaves both
// channels standing, and memory is not written after the end.
TEST_F(IchTransferTest, TheExitProcedureHaltsBothChannels) {
    struct Row {
        const char* how;
        std::function<void()> end;
    } rows[] = {
        {"halt", [] { Halt(0); }},
        {"run-time error", [] { RunError(201); }},
        {"fatal log line", [] { AddLog("Ошибка"); }},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.how);
        use(ichI810);
        run([&] {
            allocate(4);
            ioPrepare(ioCapture);
            for (uint8_t e = 0; e < 3; ++e) {
                ioFillEntry(e, ioBlocks[e], ioBlockFrames);
                ioPublish(ioCapture, e, false);
            }
            ioPrepare(ioPlayback);
            ioFillEntry(0, ioBlocks[3], ioBlockFrames);
            ioPublish(ioPlayback, 0, true);
            delay(50000);
            r.end();
        });
        EXPECT_EQ(ich().peekBusMaster(0x0B, 1), 0u);
        EXPECT_EQ(ich().peekBusMaster(0x1B, 1), 0u);
        ich().sync();
        uint32_t picb = ich().peekBusMaster(0x08, 2);
        m->waitUntil(m->now() + machine::kSec);
        ich().sync();
        EXPECT_EQ(ich().peekBusMaster(0x08, 2), picb);
        EXPECT_EQ(ich().peekBusMaster(0x06, 2) & 0x01, 0x01u);  // DCH
    }
}

}  // namespace
