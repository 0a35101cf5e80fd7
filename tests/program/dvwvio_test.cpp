// Record and playback inside the real program: the block ring and its memory report, the
// transfer panel, automatic level control, the break test, and the VIA back-end's operations
// on the simulated channels (the loops that call them come with playback and recording).
#include "record/dvwvio_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "framework/kesmora.h"
#include "framework/qor.h"
#include "host/host.h"
#include "hw/via686a/ac97reg.h"
#include "mixer/dvmixr.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "platform/ports.h"
#include "tests/program/io_fixture.h"
#include "tests/support/audio.h"
#include "tests/support/loopback_pass.h"
#include "tests/support/screen_text.h"

namespace {

using machine::kMs;
using machine::kSec;
using machine::Time;
using iotest::frameOf;
using iotest::numberOf;
using IoTest = iotest::IoTest;

TEST_F(IoTest, TheMemoryReportCountsTheBlocksTheHeapGives) {
    struct Row {
        uint32_t largest;  // largest free heap block before the allocation
        uint8_t lastBlock;
        bool noMemory;
        uint32_t after;  // largest free block afterwards
        const char* title;
    } rows[] = {
        {98296, 0, true, 98296, "Памяти совсем мало :(("},
        {98304, 0, true, 98304, "Памяти совсем мало :(("},  // one block taken, given back
        {131064, 0, true, 131064, "Памяти совсем мало :(("},
        {131072, 1, false, 65536, "Память:   2 блоков x 32 Кб"},
        {1200000, 31, false, 1200000 - 32 * 32768, "Память:  32 блоков x 32 Кб"},
    };
    auto r = runIo([&] {
        for (auto& row : rows) {
            heapWith(row.largest);
            ioAllocBlocks();
            EXPECT_EQ(ioLastBlock, row.lastBlock) << row.largest;
            EXPECT_EQ(ioNoMemory, row.noMemory) << row.largest;
            EXPECT_EQ(MaxAvail(), row.after) << row.largest;
            PString title = PString("\xFF" "1") + PString::fromUtf8(row.title);
            EXPECT_TRUE(testtext::shows(testtext::centred(726, 1008, title), 456, title, GetMaxColor())) << row.title;
            EXPECT_EQ(GetPixel(720, 600), GetMaxColor() - 5);  // the panel's outline
        }
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(IoTest, NextBlockWithTwoBlocksAlternates) {
    auto r = runIo([&] {
        heapWith(131072);
        ioAllocBlocks();
        uint8_t b = 0;
        std::vector<int> seen;
        for (int i = 0; i < 4; ++i) {
            ioNextBlock(b);
            seen.push_back(b);
        }
        EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(IoTest, TheQueueGaugeAndItsText) {
    auto r = runIo([&] {
        uint16_t max = GetMaxColor();
        ioShowPanel("Воспроизведение");
        struct Row {
            uint8_t queued, total;
            int fillTo;  // last column filled
        } rows[] = {{3, 14, 786}, {13, 14, 986}, {0, 14, 726}};
        for (auto& row : rows) {
            ioShowFifo(8192 / 48000.0f, row.queued, row.total);
            EXPECT_EQ(GetPixel(726, 494), max - 2);
            EXPECT_EQ(GetPixel(1008, 507), max - 2);
            if (row.fillTo > 726) {
                EXPECT_EQ(GetPixel(row.fillTo, 500), max / 2) << int(row.queued);
            }
            EXPECT_EQ(GetPixel(row.fillTo + 1, 500), 0) << int(row.queued);
            PString text = wvvwSec2Str(row.queued * static_cast<RealType>(8192 / 48000.0f)) + "\xFF" "4/" +
                           wvvwSec2Str(row.total * static_cast<RealType>(8192 / 48000.0f)) + "  \xFF" "4(\xFF" "5" +
                           ValToStr(row.queued, 0x50) + "\xFF" "4/\xFF" "5" + ValToStr(row.total, 0x50) + "\xFF" "4)";
            EXPECT_TRUE(testtext::shows(testtext::centred(726, 1008, text), 510, text, max)) << int(row.queued);
        }
        ioShowFifo(0, 0, 0);
        PString unused = "\xFF" "4Не используется";
        EXPECT_TRUE(testtext::shows(testtext::centred(726, 1008, unused), 494, unused, max));
    });
    EXPECT_EQ(r.code, 0);
}

// Peak and mean pixels of the level plots, the overload counts and their colours.
TEST_F(IoTest, LevelPlotsAndOverloadCounts) {
    auto r = runIo([&] {
        uint16_t max = GetMaxColor();
        ioShowPanel("Запись");
        std::vector<wvtFrame> block(8192);
        for (size_t i = 0; i < block.size(); ++i) {
            int s = i % 2 ? -1 : 1;
            block[i] = {static_cast<int16_t>(s * 16384), static_cast<int16_t>(s * 32767)};
        }
        block[1].L = 1000 - 16384;  // the left mean: (8192 * 0 + 1000) / 8192 = 0 (integer division)
        ioBlockLevel(block.data(), 8192, aclNone);
        EXPECT_EQ(ioSweepX, 0);
        EXPECT_EQ(GetPixel(726, 554 + 76 - 38), max - 4);  // 16384 / 32767 * 76 = 38.001
        EXPECT_EQ(GetPixel(726, 554 + 76), max - 3);       // mean 0, drawn over the zero line
        EXPECT_EQ(GetPixel(800, 554 + 76), max);           // the zero line
        EXPECT_EQ(GetPixel(870, 554), max - 4);            // full scale: 76 rows up
        EXPECT_EQ(ioClipL, 0);
        EXPECT_EQ(ioClipR, 1);
        EXPECT_TRUE(testtext::shows(816, 690, ValToStr(0, 0x68), max / 3));
        EXPECT_TRUE(testtext::shows(960, 690, ValToStr(1, 0x68), max - 2));
        // The next block is the next column; a mean of 1000 sits 23 rows up (1000 / 65535 * 1520).
        for (auto& f : block) f = {1000, 1000};
        ioBlockLevel(block.data(), 8192, aclNone);
        EXPECT_EQ(ioSweepX, 1);
        EXPECT_EQ(GetPixel(727, 554 + 76 - 23), max - 3);
        EXPECT_EQ(GetPixel(727, 554 + 76 - 2), max - 4);  // peak 1000: 2.3 rows
        // A sweep has 139 columns; the 140th block clears the plots and starts again.
        ioSweepX = 138;
        ioBlockLevel(block.data(), 8192, aclNone);
        EXPECT_EQ(ioSweepX, 0);
        EXPECT_EQ(GetPixel(727, 554 + 76 - 23), 0);
    });
    EXPECT_EQ(r.code, 0);
}

// Each row: the mode, the two peaks of a block, Record Gain before and after, codec writes.
TEST_F(IoTest, AutomaticLevelControlStepsRecordGain) {
    struct Row {
        iotAutoCtrlLevel mode;
        int16_t peakL, peakR;
        uint16_t before, after;
        int writes;
    } rows[] = {
        {aclNone, 32767, 32767, 0x0808, 0x0808, 0},
        {aclMaxsSearch, 32001, 100, 0x0808, 0x0708, 1},
        {aclMaxsSearch, 32000, 32000, 0x0808, 0x0808, 1},  // exactly 32000: no step, still a write
        {aclMaxsSearch, 100, 100, 0x0808, 0x0808, 1},       // only lowered in this mode
        {aclOptimal, 100, 32001, 0x0808, 0x0907, 1},
        {aclOptimal, 100, 100, 0x0F0F, 0x0F0F, 1},          // at the top of the field
        {aclMaxsSearch, 32767, 32767, 0x8000, 0x8000, 1},   // at the bottom, muted: stays so
    };
    auto r = runIo([&] {
        int writes = 0;
        m->codec()->addChangeListener([&] { ++writes; });
        std::vector<wvtFrame> block(8192);
        for (auto& row : rows) {
            setAR(arRecGn, row.before);
            for (auto& f : block) f = {0, 0};
            block[100] = {row.peakL, row.peakR};
            getAR(arRecGn);  // the write before has gone out on the link
            writes = 0;
            ioBlockLevel(block.data(), 8192, row.mode);
            EXPECT_EQ(getAR(arRecGn), row.after) << int(row.mode) << " " << row.peakL << " " << row.peakR;
            EXPECT_EQ(writes, row.writes) << int(row.mode) << " " << row.peakL << " " << row.peakR;
        }
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(IoTest, TheBreakTest) {
    struct Row {
        const char* what;
        uint16_t key;
        bool lctrl, rctrl, wants, saved;
        bool breaks;
    } rows[] = {
        {"nothing", 0, false, false, false, false, false},
        {"s", 0x1F73, false, false, false, false, true},
        {"S does not", 0x1F53, false, false, false, false, false},
        {"left Ctrl", 0, true, false, false, false, true},
        {"the queue can take a block", 0, false, false, true, false, true},
        {"right Ctrl holds it off", 0, false, true, true, false, false},
        {"the saved test", 0, false, false, false, true, true},
    };
    static bool savedAnswer = false;
    auto r = runIo([&] {
        for (auto& row : rows) {
            KeyInResult = row.key;
            m->keyboard().setShift(machine::ShiftKey::LCtrl, row.lctrl);
            m->keyboard().setShift(machine::ShiftKey::RCtrl, row.rctrl);
            ioWantsData = row.wants;
            savedAnswer = row.saved;
            ioSavedBreak = [] { return savedAnswer; };
            EXPECT_EQ(ioBreakTest(), row.breaks) << row.what;
        }
        KeyInResult = 0;
        m->keyboard().setShift(machine::ShiftKey::LCtrl, false);
        m->keyboard().setShift(machine::ShiftKey::RCtrl, false);
    });
    EXPECT_EQ(r.code, 0);
}

// Each row: blocks, frames played, what the channel does when. The start rule: at the third
// entry, with the last entry of a short range, and with two blocks once the queue is full.
TEST_F(IoTest, TheStartRule) {
    struct Row {
        uint32_t heap;  // largest free block for the ring
        int32_t frames;
        int startedAt;  // pass on which the channel was first active
        bool gapless;
    } rows[] = {
        {1200000, 3 * 8192, 2, true},  // the third entry starts it
        {1200000, 8192, 0, true},      // one entry: last
        {1200000, 12000, 1, true},     // two entries: the second is the last
        // Two blocks: the second entry fills the queue and starts the channel, which goes on
        // from entry 0 into entry 1. From then on it latches each entry's EOL before the next
        // can be queued (its block still plays), so every later entry ends in a gap.
        {131072, 5 * 8192, 1, false},
        {131072, 2 * 8192, 1, true},  // a range of two entries plays without a gap
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.frames);
        again();
        int started = -1;
        auto r = runIo([&] {
            heapWith(row.heap);
            ioAllocBlocks();
            play(row.frames, 2 * kMs, [&](int n) {
                if (started < 0 && (PortRead8(static_cast<uint16_t>(SGD_Alloc + sgdR_Stat)) & 0x80)) started = n - 1;
            });
        });
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(started, row.startedAt);
        EXPECT_EQ(inOrder(row.frames), "");  // in order, no frame twice
        EXPECT_EQ(gaps, row.gapless ? 0u : 3u);
        EXPECT_EQ(ioPos, row.frames);
    }
}

// Positions of a channel that is not running: before its first start entry 0 at the transfer's
// start (entry 0 still an earlier transfer's: "s" before anything was queued), after an EOL stop
// the end of the entry it stopped on.
TEST_F(IoTest, PositionsOfAChannelThatDoesNotRun) {
    auto r = runIo([&] {
        ioEntryStart[0] = 5000;
        for (iotChannel ch : {ioPlayback, ioCapture}) {
            SCOPED_TRACE(int(ch));
            ioRangeStart = 1234;
            ioPrepare(ch);
            ioCur = 7;
            ioDone = 99;
            ch == ioPlayback ? ioPlayPos() : ioRecPos();
            EXPECT_EQ(ioCur, 0);
            EXPECT_EQ(ioDone, 0);
            EXPECT_EQ(ioPos, ch == ioPlayback ? 1234 : 0);
        }
        ioPrepare(ioPlayback);
        ioRangeStart = 1234;
        ioFinishPlay();
        EXPECT_EQ(ioPos, 1234);
        // A range of two entries that ends: the channel stops on entry 1 at its end.
        ioRangeStart = 0;
        play(8192 + 100, 2 * kMs);
        EXPECT_EQ(ioPos, 8292);
        ioPlayPos();
        EXPECT_EQ(ioCur, 1);
        EXPECT_EQ(ioDone, 100);
        EXPECT_EQ(ioPos, 8292);
    });
    EXPECT_EQ(r.code, 0);
}

// Two blocks: the channel stops at the EOL it latched on entry 1 while entry 2 waits, and only
// ioFinishPlay sees it. Playback stopped at the end of entry 1; the channel is not begun again.
TEST_F(IoTest, FinishingAfterAnUnseenStopKeepsWhereItStopped) {
    auto r = runIo([&] {
        heapWith(131072);
        ioAllocBlocks();
        ASSERT_EQ(ioLastBlock, 1);
        tap();
        ioPrepare(ioPlayback);
        ioLast = 31;
        ioCur = 31;
        auto queue = [](uint8_t e) {
            for (uint16_t j = 0; j < ioBlockFrames; ++j) ioBlocks[e & 1][j] = frameOf(e * 8192 + j);
            ioFillEntry(e, ioBlocks[e & 1], ioBlockFrames);
            ioEntryStart[e] = e * 8192;
            ioEntryLen[e] = ioBlockFrames;
            ioLast = e;
            ioPublish(ioPlayback, e, false);
        };
        queue(0);
        ioPlayPos();
        queue(1);  // both blocks queued: the channel starts
        m->waitUntil(m->now() + 250 * kMs);
        ioPlayPos();
        ASSERT_EQ(ioCur, 1);
        queue(2);
        m->waitUntil(m->now() + 300 * kMs);  // entry 1 has ended
        ioFinishPlay();
        EXPECT_EQ(ioPos, 16384);
        EXPECT_EQ(ioRestarts, 0);
        EXPECT_EQ(PortRead8(static_cast<uint16_t>(SGD_Alloc + sgdR_Stat)) & 0x80, 0);
        m->waitUntil(m->now() + 100 * kMs);
        EXPECT_EQ(inOrder(16384), "");
    });
    EXPECT_EQ(r.code, 0);
}

// A current count that no entry can hold leaves the position where it was.
TEST_F(IoTest, ACountPastTheRingKeepsThePosition) {
    auto r = runIo([&] {
        ioPrepare(ioPlayback);
        // A table of 40 entries of 8 frames, no flags: the channel runs past entry 31.
        auto* table = static_cast<uint8_t*>(GetMem(40 * 8));
        for (int i = 0; i < 40; ++i) {
            uint32_t d[2] = {PhysAddr(ioBlocks[0]), 32};
            std::memcpy(table + 8 * i, d, 8);
        }
        for (int i = 0; i < ioEntries; ++i) ioEntryLen[i] = 8;
        setBM32(sgdR_Tabl, static_cast<int32_t>(PhysAddr(table)));
        WriteBackInvalidateCache();
        PortWrite8(static_cast<uint16_t>(SGD_Alloc + sgdR_Ctrl), 0x80);
        m->waitUntil(m->now() + 3 * kMs);  // about 144 frames: entry 18 or so
        ioPlayPos();
        uint8_t cur = ioCur;
        EXPECT_GT(cur, 10);
        EXPECT_LT(cur, 31);
        int32_t before = ioPos;
        m->waitUntil(m->now() + 3 * kMs);  // past entry 32
        EXPECT_GT(static_cast<uint32_t>(getBM32(sgdR_Curr)) >> 24, 31u);
        ioPlayPos();
        EXPECT_EQ(ioCur, cur);
        EXPECT_EQ(ioPos, before);
        for (auto& len : ioEntryLen) len = 0;  // entries shorter than the channel's
        PortWrite8(static_cast<uint16_t>(SGD_Alloc + sgdR_Ctrl), 0x40);
        PortWrite8(static_cast<uint16_t>(SGD_Alloc + sgdR_Ctrl), 0x80);
        m->waitUntil(m->now() + 350 * machine::kUs);
        ioPlayPos();
        EXPECT_EQ(ioCur, cur);
        EXPECT_EQ(ioPos, before);
        PortWrite8(static_cast<uint16_t>(SGD_Alloc + sgdR_Ctrl), 0x40);
    });
    EXPECT_EQ(r.code, 0);
}

// The queue runs dry in the middle of a transfer: the channel stops at the EOL of its newest
// entry, and the next entry published starts it again on the ring moved to the table base.
TEST_F(IoTest, AfterAnUnderrunPlaybackGoesOnWithTheNextFrames) {
    auto r = runIo([&] {
        heapWith(5 * 32768 + 98304);
        ioAllocBlocks();
        ASSERT_EQ(ioLastBlock, 5);
        tap();
        std::vector<int> stalls;
        play(40 * 8192, 2 * kMs, [&](int n) {
            if (n == 30 || n == 400) {  // the program stops for two seconds, twice
                stalls.push_back(n);
                m->waitUntil(m->now() + 2 * kSec);
            }
        });
        EXPECT_EQ(inOrder(40 * 8192), "");  // every frame once, in order
        EXPECT_EQ(gaps, 2u);                 // one silent gap each
        EXPECT_EQ(ioRestarts, 2);
        EXPECT_EQ(ioPos, 40 * 8192);
        EXPECT_EQ(m->viaAudio()->channel(0).unflushedFetches(), 0u);
    });
    EXPECT_EQ(r.code, 0);
    auto log = slurp(DUVO_NAME ".log");
    EXPECT_NE(log.find(":SGD: канал перезапущен после остановки на EOL 2 раз, впервые с кадра "), std::string::npos)
        << log;
}

// 100 entries around the ring three times, written by the DAC tap as they came.
TEST_F(IoTest, ThreeWrapsReachTheDacBitForBit) {
    host::Options o;
    o.audioOut = path("dac.wav");
    o.audioOutTap = "dac";
    auto r = runIo([&] {
        for (auto& h : host::startHooks()) h(o, *m);
        play(100 * 8192, 3 * kMs);
        for (auto& h : host::endHooks()) h(o, *m, 0);
        host::writeState(path("state.txt"), *m, 0);
    });
    EXPECT_EQ(r.code, 0);
    auto s = testaudio::soxRead(path("dac.wav"));
    EXPECT_EQ(s.rate, 48000);
    ASSERT_EQ(s.frames(), 100u * 8192);
    for (size_t f = 0; f < s.frames(); ++f)
        if (numberOf(s.samples[2 * f], s.samples[2 * f + 1]) != static_cast<int64_t>(f)) {
            ADD_FAILURE() << "frame " << f;
            break;
        }
    auto st = slurp("state.txt");
    EXPECT_NE(st.find("audio.dac-empty=0\n"), std::string::npos) << st;
    EXPECT_NE(st.find("via.unflushed-fetches=0\n"), std::string::npos) << st;
    EXPECT_NE(st.find("via.read-status=00\n"), std::string::npos) << st;  // ended, EOL cleared
}

// Loopback with the ADC faster than the DAC: capture waits instead of writing over what
// playback has not fetched; playback never plays a frame older than one it played before.
TEST_F(IoTest, LoopbackPacingAtUnequalRates) {
    auto wave = std::make_shared<machine::WaveData>();
    wave->rate = 48000;
    for (int64_t f = 0; f < 48000 * 20; ++f) {
        wvtFrame x = frameOf(f);
        wave->lr.push_back(x.L);
        wave->lr.push_back(x.R);
    }
    cfg.analog[machine::inLine] = {machine::AnalogInputSetting::Wave, 0, 0, "", wave};
    struct Row {
        uint16_t dac, adc;
    } rows[] = {{48000, 48000}, {44100, 48000}, {32000, 48000}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.dac);
        again();
        auto r = runIo([&] {
            setAR(arExtCt, 0x0001);
            setAR(arFrDAC, row.dac);
            setAR(arLRADC, row.adc);
            setAR(arRecSl, 0x0404);
            setAR(arRecGn, 0x0000);
            ioLoopStart();
            uint8_t prev = 31;
            Time end = m->now() + 10 * kSec;
            while (m->now() < end) {
                loopbackPass(prev);
                m->waitUntil(m->now() + 2 * kMs);
            }
            ioLoopStop();
        });
        EXPECT_EQ(r.code, 0);
        // From the first captured frame on, what plays only ever moves forward.
        size_t k = 0;
        while (k < played.size() && played[k] < 1000) ++k;
        ASSERT_LT(k, played.size());
        size_t back = 0;
        for (size_t i = k + 1; i < played.size(); ++i) back += played[i] <= played[i - 1];
        EXPECT_EQ(back, 0u);
        EXPECT_GT(played.size(), static_cast<size_t>(row.dac) * 9);
    }
}

}  // namespace

namespace {

// A halt in the middle of a transfer, by each way the program can end there: both channels are
// stopped and the interrupt's vector and mask are back, at the end and already while the error
// screen shows.
TEST_F(IoTest, EveryEndInTheMiddleOfATransferStopsBothChannels) {
    struct Row {
        const char* what;
        const char* script;
        int code;
        bool errorScreen;
    } rows[] = {
        {"fault halt 3", "wait 300ms\nfault halt 3\nwait 500ms\nstate err.txt\ndown lctrl\ndown rshift\n", 3, true},
        {"fault runerror 201", "wait 300ms\nfault runerror 201\nwait 500ms\nstate err.txt\ndown lctrl\ndown rshift\n",
         201, true},
        {"Ctrl + Right Shift", "wait 300ms\ndown lctrl\ndown rshift\n", 0, false},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        again();
        std::unique_ptr<host::ScriptRunner> script;
        bool wereRunning = false;
        auto r = runIo([&] {
            ioLoopStart();  // both channels round the ring, wrapped by the interrupt
            script = std::make_unique<host::ScriptRunner>(*m, host::parseScript(row.script, "halt"));
            script->start();
            m->waitUntil(m->now() + 100 * kMs);
            wereRunning = (PortRead8(static_cast<uint16_t>(SGD_Alloc + sgdR_Stat)) & 0x80) &&
                          (PortRead8(static_cast<uint16_t>(SGD_Alloc + sgdW_Stat)) & 0x80);
            ProgramLoop();
        });
        EXPECT_EQ(r.code, row.code);
        EXPECT_TRUE(wereRunning);
        host::writeState(path("end.txt"), *m, r.code);
        std::vector<std::string> files{"end.txt"};
        if (row.errorScreen) files.push_back("err.txt");
        for (auto& f : files) {
            std::string st = slurp(f);
            SCOPED_TRACE(f);
            auto value = [&](const std::string& key) {
                size_t at = st.find("\n" + key + "=");
                return at == std::string::npos ? std::string("?") : st.substr(at + key.size() + 2, st.find('\n', at + 1) - at - key.size() - 2);
            };
            EXPECT_EQ(std::stoi(value("via.read-status"), nullptr, 16) & 0x85, 0);
            EXPECT_EQ(std::stoi(value("via.write-status"), nullptr, 16) & 0x85, 0);
            EXPECT_EQ(value("pic.slave-mask"), "8F");  // as the mouse driver left it before the hook
            EXPECT_EQ(value("ivt.72"), "bios");
            EXPECT_EQ(value("audio.adc-lost"), "0");
        }
    }
}

}  // namespace
