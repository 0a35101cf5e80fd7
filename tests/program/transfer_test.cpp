// Playback, recording and the loopback monitor inside the real program, driven as the editor's
// keys will drive them: the real start-up, the file opened as the editor opens it, then the loop
// with keys arriving on the machine's clock.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/kesmora.h"
#include "host/host.h"
#include "hw/via686a/ac97reg.h"
#include "mixer/dvmixr.h"
#include "platform/graph.h"
#include "platform/ports.h"
#include "record/dvwvio_backend.h"
#include "tests/program/io_fixture.h"
#include "tests/support/audio.h"
#include "viewer/dvwvvw.h"
#include "viewer/dvwvvw_private.h"

namespace {

using iotest::frameOf;
using iotest::numberOf;
using machine::kMs;
using machine::kSec;
using machine::Time;

constexpr int64_t kBlock = 8192;

struct TransferTest : iotest::IoTest {
    // The DAC's frames with their numbers, as they came.
    struct Dac {
        uint64_t frame;
        int64_t number;
    };
    std::vector<Dac> dac;
    void tapFrames() {
        m->dacStream().addTap([this](uint32_t, uint64_t first, const int16_t* lr, size_t n) {
            for (size_t k = 0; k < n; ++k) dac.push_back({first + k, numberOf(lr[2 * k], lr[2 * k + 1])});
        });
    }
    // Both channels stopped, the interrupt's vector and mask as the BIOS and mouse driver left them.
    void expectControllerLeftAlone(const std::map<std::string, std::string>& st, const std::string& what) {
        EXPECT_EQ(std::stoi(st.at("via.read-status"), nullptr, 16) & 0x80, 0) << what;
        EXPECT_EQ(std::stoi(st.at("via.write-status"), nullptr, 16) & 0x80, 0) << what;
        EXPECT_EQ(st.at("pic.slave-mask"), "8F") << what;
        EXPECT_EQ(st.at("ivt.72"), "bios") << what;
    }
};

// ---- playback ----

// A file a hundred entries long, around the ring three times, reaches the DAC bit for bit; at
// the end of the file the viewer stands at 0.
TEST_F(TransferTest, PlaybackOfAWholeFileThroughThreeWraps) {
    writeMaterial("in.wav", 100 * kBlock + 1234);
    host::Options o;
    o.audioOut = path("dac.wav");
    o.audioOutTap = "dac";
    for (auto& h : host::startHooks()) h(o, *m);
    auto r = run([&] {
        open("in.wav");
        wvvwNewPos(5000, true);
        PlayFile(0, wvRlen);
        EXPECT_EQ(wvvwPos, 0);
        EXPECT_EQ(KeyInResult, 0);
    });
    EXPECT_EQ(r.code, 0);
    for (auto& h : host::endHooks()) h(o, *m, 0);
    host::writeState(path("state.txt"), *m, 0);
    auto s = testaudio::soxRead(path("dac.wav"));
    ASSERT_EQ(s.frames(), static_cast<size_t>(100 * kBlock + 1234));
    size_t bad = 0;
    for (size_t f = 0; f < s.frames(); ++f) bad += numberOf(s.samples[2 * f], s.samples[2 * f + 1]) != int64_t(f);
    EXPECT_EQ(bad, 0u);
    auto st = stateOf("state.txt");
    EXPECT_EQ(st["audio.dac-empty"], "0");
    EXPECT_EQ(st["via.unflushed-fetches"], "0");
}

// Each row: a range, and where the viewer ends.
TEST_F(TransferTest, ShortRangesStartAtTheirLastEntry) {
    struct Row {
        int32_t from, to;
        int32_t viewer;
    } rows[] = {
        {1000, 9000, 9000},     // one entry
        {0, 16384, 16384},      // two entries
        {20000, 30000, 0},      // to the end of the file
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.from);
        again();
        dac.clear();
        tapFrames();
        writeMaterial("in.wav", 30000);
        auto r = run([&] {
            open("in.wav");
            PlayFile(row.from, row.to);
            EXPECT_EQ(wvvwPos, row.viewer);
        });
        EXPECT_EQ(r.code, 0);
        ASSERT_EQ(dac.size(), static_cast<size_t>(row.to - row.from));
        for (size_t i = 0; i < dac.size(); ++i)
            if (dac[i].number != row.from + int64_t(i) || (i && dac[i].frame != dac[i - 1].frame + 1)) {
                ADD_FAILURE() << "frame " << i;
                break;
            }
    }
}

// "s" stops at once, in the middle of an entry; "S" does not. The viewer stands on the frame
// reached and the key is consumed.
TEST_F(TransferTest, PlaybackStopsOnLowerCaseSOnly) {
    tapFrames();
    writeMaterial("in.wav", 20 * kBlock);
    Time sAt = 0;
    auto r = run([&] {
        open("in.wav");
        keys("wait 500ms\nkey S\nwait 500ms\nkey s\n");
        Time t0 = m->now();
        PlayFile(0, wvRlen);
        sAt = m->now() - t0;
        EXPECT_EQ(KeyInResult, 0);
        EXPECT_EQ(wvvwPos, ioPos);
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_GT(sAt, kSec);
    ASSERT_FALSE(dac.empty());
    int64_t last = dac.back().number;
    EXPECT_NE(last % kBlock, kBlock - 1);  // not at an entry end
    // The viewer shows the position read last: what was fetched, at most the FIFO's line ahead.
    EXPECT_GE(wvvwPos, last);
    EXPECT_LE(wvvwPos, last + 1 + 8);
    for (size_t i = 0; i < dac.size(); ++i) ASSERT_EQ(dac[i].number, int64_t(i));
}

// Left Alt held 2 s: the viewer shows the paused frame, and playback goes on with the next one.
TEST_F(TransferTest, LeftAltPausesWithTheViewerOnThePausedFrame) {
    tapFrames();
    writeMaterial("in.wav", 40 * kBlock);
    int32_t viewerWhilePaused = -1, posWhilePaused = -2;
    auto r = run([&] {
        open("in.wav");
        keys("wait 1s\ndown lalt\nwait 2s\nup lalt\nwait 1s\nkey s\n");
        m->scheduler().at(m->now() + 2 * kSec, [&] {
            viewerWhilePaused = wvvwPos;
            posWhilePaused = ioPos;
        });
        PlayFile(0, wvRlen);
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(viewerWhilePaused, posWhilePaused);
    size_t jumps = 0;
    for (size_t i = 1; i < dac.size(); ++i) {
        ASSERT_EQ(dac[i].number, dac[i - 1].number + 1) << i;  // no frame lost or twice
        if (dac[i].frame != dac[i - 1].frame + 1) {
            ++jumps;
            EXPECT_GE(dac[i].frame - dac[i - 1].frame, uint64_t(2 * 48000 - 4800));  // held 2 s, seen within a pass
            // The frame after the pause is the paused frame the viewer showed (8 fetched ahead).
            EXPECT_NEAR(static_cast<double>(dac[i].number), static_cast<double>(viewerWhilePaused), 9);
        }
    }
    EXPECT_EQ(jumps, 1u);
}

// With two blocks playback is whole and in order; each entry ends in a gap (the next entry's
// block still plays when the only queued entry's EOL is latched).
TEST_F(TransferTest, TwoBlocksPlayEveryFrameOnceInOrder) {
    tapFrames();
    writeMaterial("in.wav", 6 * kBlock + 100);
    auto r = run([&] {
        heapWith(131072);
        ioAllocBlocks();
        ASSERT_EQ(ioLastBlock, 1);
        open("in.wav");
        PlayFile(0, wvRlen);
    });
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(dac.size(), static_cast<size_t>(6 * kBlock + 100));
    for (size_t i = 0; i < dac.size(); ++i) ASSERT_EQ(dac[i].number, int64_t(i));
}

// The program hangs for longer than the queue lasts: the channel runs dry and stops; playback
// goes on with the next frames after one silent gap, and the log says so once.
TEST_F(TransferTest, AStallPastTheQueueLeavesOneGapAndNoReplay) {
    tapFrames();
    writeMaterial("in.wav", 80 * kBlock);
    auto r = run([&] {
        open("in.wav");
        keys("wait 2s\nstall 7s\n");
        PlayFile(0, wvRlen);
    });
    EXPECT_EQ(r.code, 0);
    size_t jumps = 0;
    for (size_t i = 1; i < dac.size(); ++i) {
        ASSERT_EQ(dac[i].number, dac[i - 1].number + 1) << i;
        jumps += dac[i].frame != dac[i - 1].frame + 1;
    }
    EXPECT_EQ(dac.size(), static_cast<size_t>(80 * kBlock));
    EXPECT_EQ(jumps, 1u);
    std::string log = slurp(DUVO_NAME ".log");
    EXPECT_NE(log.find(":SGD: канал перезапущен после остановки на EOL 1 раз, впервые с кадра "), std::string::npos)
        << log;
}

// A complete redraw with playback's break test, which reads the keyboard flags after every frame
// of the window, in a pass of a loop (right after its idle call): it costs what its work costs,
// whether no transfer was started, the channel runs, or it stands after running dry (the
// channel is not terminated until playback ends). The redraws differ only by where the retrace
// falls; one slowed by its reads would take a millisecond a frame.
TEST_F(TransferTest, ARedrawCostsTheSameWhetherATransferRunsOrNot) {
    writeMaterial("in.wav", 60 * 48000);
    std::vector<std::pair<const char*, Time>> took;
    auto r = run([&] {
        open("in.wav");
        wvvw.ScaleX = 0.01f;  // 56 300 frames in the window
        ioWantsData = false;
        ioSavedBreak = wvvwNoBreak;
        wvvwBreakBuild = ioBreakTest;
        auto redraw = [&](const char* what) {
            DosIdle();
            Time t0 = m->now();
            wvvwRedraw(true, true);
            took.emplace_back(what, m->now() - t0);
        };
        redraw("no transfer");
        ioPrepare(ioPlayback);
        ioLast = 31;
        ioCur = 31;
        for (uint8_t e = 0; e < 3; ++e) {  // the third entry starts the channel
            ioLast = e;
            ioFillEntry(e, ioBlocks[e], ioBlockFrames);
            ioEntryStart[e] = e * ioBlockFrames;
            ioEntryLen[e] = ioBlockFrames;
            ioPublish(ioPlayback, e, false);
        }
        ASSERT_NE(PortRead8(SGD_Alloc + sgdR_Stat) & 0x80, 0);
        redraw("running");
        m->waitUntil(m->now() + kSec);
        ASSERT_EQ(PortRead8(SGD_Alloc + sgdR_Stat) & 0x82, 0x02);  // stopped at its EOL
        redraw("run dry");
        ioFinishPlay();
        wvvwBreakBuild = wvvwNoBreak;
    });
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(took.size(), 3u);
    for (auto& [what, t] : took) {
        EXPECT_GT(t, 56 * kMs) << what;  // at least a microsecond a frame
        EXPECT_LT(t, 300 * kMs) << what;
        EXPECT_NEAR(double(t), double(took[0].second), double(17 * kMs)) << what;
    }
}

// Left Ctrl cuts every redraw short (the saved break test is never asked); right Ctrl lets
// redraws finish even while the queue could take a block.
TEST_F(TransferTest, LeftAndRightCtrlDecideTheViewersRedraws) {
    static long asked;
    struct Row {
        const char* held;
        bool askedAtAll;
    } rows[] = {{"lctrl", false}, {"rctrl", true}};
    for (auto& row : rows) {
        SCOPED_TRACE(row.held);
        again();
        writeMaterial("in.wav", 10 * kBlock);
        asked = 0;
        long askedInPlayback = -1;
        auto r = run([&] {
            open("in.wav");
            wvvwBreakBuild = [] {
                ++asked;
                return false;
            };
            keys(std::string("down ") + row.held + "\nwait 1500ms\nkey s\n");
            m->scheduler().at(m->now() + 1400 * kMs, [&] { askedInPlayback = asked; });
            PlayFile(0, wvRlen);
            EXPECT_EQ(wvvwBreakBuild(), false);  // the viewer's own test is back
        });
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(askedInPlayback > 0, row.askedAtAll);
    }
}

// The file holds fewer frames than its header claims: playback ends where they end. A range
// backwards plays nothing and ends on "s" with the viewer at its start.
TEST_F(TransferTest, ShortFilesAndBackwardRanges) {
    tapFrames();
    wavetest::Wav w;
    w.freq = 48000;
    for (int64_t f = 0; f < 10000; ++f) {
        wvtFrame x = frameOf(f);
        w.data += wavetest::le16(uint16_t(x.L)) + wavetest::le16(uint16_t(x.R));
    }
    w.dataSize = 4 * 30000;
    put("short.wav", w.build());
    writeMaterial("in.wav", 20000);
    auto r = run([&] {
        open("short.wav");
        ASSERT_EQ(wvRlen, 30000);
        Time t0 = m->now();
        PlayFile(0, wvRlen);
        EXPECT_LT(m->now() - t0, 2 * kSec);
        EXPECT_EQ(wvvwPos, 10000);
        open("in.wav");
        keys("wait 300ms\nkey s\n");
        PlayFile(15000, 5000);
        EXPECT_EQ(wvvwPos, 15000);
    });
    EXPECT_EQ(r.code, 0);
    ASSERT_EQ(dac.size(), 10000u);
    for (size_t i = 0; i < dac.size(); ++i) ASSERT_EQ(dac[i].number, int64_t(i));
}

// ---- recording ----

struct RecordTest : TransferTest {};

// The recorded file is the line input from the first frame captured on: the ADC frame that
// follows the capture channel's start (the recording began about two passes after RecFile).
TEST_F(RecordTest, RecordingIsTheLineInputFromItsFirstCapturedFrame) {
    lineIn(48000 * 20);
    machine::Time t0 = 0;
    int32_t pos = 0;
    auto r = run([&] {
        recordFrom();
        keys("wait 3s\nkey s\n");
        t0 = m->now();
        RecFile(name("rec.wav"));
        pos = ioPos;
        EXPECT_EQ(KeyInResult, 0);
        EXPECT_EQ(wvvwPos, 0);
    });
    EXPECT_EQ(r.code, 0);
    int64_t first = 0;
    auto v = recorded("rec.wav", &first);
    EXPECT_EQ(breaks(v), std::make_pair(size_t(0), size_t(0)));
    EXPECT_EQ(static_cast<int64_t>(v.size()), pos);
    EXPECT_GT(v.size(), 8u * kBlock);
    EXPECT_GT(first, static_cast<int64_t>(machine::frameAt(t0, 48000)));
    EXPECT_LT(first, static_cast<int64_t>(machine::frameAt(t0 + 500 * kMs, 48000)));
    auto s = testaudio::soxRead(path("rec.wav"));
    EXPECT_EQ(s.rate, 48000);
    EXPECT_EQ(s.channels, 2);
    expectHeaderMatchesData("rec.wav", 4);
}

TEST_F(RecordTest, EightBitMonoRecordingsConvertInPutSamples) {
    lineIn(48000 * 10, [](int64_t f) { return wvtFrame{static_cast<int16_t>((f & 0x7F) << 8), 1000}; });
    auto r = run([&] {
        recordFrom(1, 1);
        keys("wait 2s\nkey s\n");
        RecFile(name("rec8.wav"));
    });
    EXPECT_EQ(r.code, 0);
    auto s = testaudio::soxRead(path("rec8.wav"));
    EXPECT_EQ(s.bits, 8);
    EXPECT_EQ(s.channels, 1);
    ASSERT_GT(s.frames(), 4u * kBlock);
    size_t bad = 0;
    for (size_t i = 1; i < s.frames(); ++i) bad += ((s.samples[i] >> 8) & 0x7F) != (((s.samples[i - 1] >> 8) + 1) & 0x7F);
    EXPECT_EQ(bad, 0u);
    expectHeaderMatchesData("rec8.wav", 1);
}

// Each row: how the recording ends. A backlog of completed blocks is saved, one a pass, before
// the partial block; "s" while the channel is stopped at the end of an entry (an overrun) ends
// the file at that entry's end; "s" before the capture began leaves the header only.
TEST_F(RecordTest, StopWithABacklogOnAnEntryEndAndBeforeTheStart) {
    struct Row {
        const char* what;
        const char* keys;
        bool wholeEntries;
        size_t minFrames, maxFrames;
    } rows[] = {
        {"backlog", "wait 2s\nstall 1500ms\nkey s\n", false, 10 * kBlock, 25 * kBlock},
        {"entry end", "wait 1s\nstall 7s\nkey s\n", true, 31 * kBlock, 40 * kBlock},
        {"before the start", "key s\n", true, 0, 0},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        lineIn(48000 * 20);
        uint16_t done = 0;
        auto r = run([&] {
            recordFrom();
            keys(row.keys);
            RecFile(name("rec.wav"));
            done = ioDone;
        });
        EXPECT_EQ(r.code, 0);
        auto v = recorded("rec.wav");
        EXPECT_EQ(breaks(v), std::make_pair(size_t(0), size_t(0)));
        EXPECT_GE(v.size(), row.minFrames);
        EXPECT_LE(v.size(), row.maxFrames);
        EXPECT_EQ(v.size() % kBlock == 0, row.wholeEntries) << v.size() << " " << done;
        expectHeaderMatchesData("rec.wav", 4);
    }
}

// With two blocks the capture starts once both entries are queued and runs from the first
// into the second without a break; each later entry ends in an overrun (its EOL is latched
// before the next entry can be queued), so the file is the input in order with a gap there.
TEST_F(RecordTest, TwoBlocksRecordEveryFrameOnceInOrder) {
    lineIn(48000 * 10);
    int32_t pos = 0;
    auto r = run([&] {
        heapWith(131072);
        ioAllocBlocks();
        ASSERT_EQ(ioLastBlock, 1);
        recordFrom();
        keys("wait 3s\nkey s\n");
        RecFile(name("rec.wav"));
        pos = ioPos;
    });
    EXPECT_EQ(r.code, 0);
    auto v = recorded("rec.wav");
    ASSERT_GT(v.size(), 6u * kBlock);
    EXPECT_EQ(static_cast<int64_t>(v.size()), pos);
    auto [gaps, wrong] = breaks(v);
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(gaps, 0u);
    EXPECT_LT(gaps, v.size() / kBlock);
    std::vector<int64_t> firstTwo(v.begin(), v.begin() + 2 * kBlock);
    EXPECT_EQ(breaks(firstTwo), std::make_pair(size_t(0), size_t(0)));
    expectHeaderMatchesData("rec.wav", 4);
}

// The program hangs longer than the queued entries last: the capture stops at its newest entry;
// afterwards no block is overwritten before it is saved, and the file is the input with one gap.
// With fewer blocks than entries the entry test alone would queue the oldest unsaved block.
TEST_F(RecordTest, AnOverrunLeavesOneGapAndOverwritesNothing) {
    for (int blocks : {32, 6}) {
        SCOPED_TRACE(blocks);
        lineIn(48000 * 30);
        auto r = run([&] {
            if (blocks < 32) {
                heapWith(static_cast<uint32_t>((blocks - 1) * 32768 + 98304));
                ioAllocBlocks();
                ASSERT_EQ(ioLastBlock, blocks - 1);
            }
            recordFrom();
            keys("wait 2s\nstall 7s\nwait 8s\nkey s\n");
            RecFile(name("rec.wav"));
        });
        EXPECT_EQ(r.code, 0);
        auto v = recorded("rec.wav");
        EXPECT_EQ(breaks(v), std::make_pair(size_t(1), size_t(0)));
        EXPECT_GT(v.size(), 20u * kBlock);
        std::string log = slurp(DUVO_NAME ".log");
        EXPECT_NE(log.find(":SGD: канал перезапущен после остановки на EOL 1 раз"), std::string::npos) << log;
    }
}

// ---- every way a transfer ends ----

// Each row: a transfer and how it ends. Every run leaves both channels stopped and the
// interrupt's vector and mask restored; every recording is read back by sox, its header matches
// its data, and it holds every whole frame that reached the disk, in order.
TEST_F(RecordTest, EveryEndOfEveryTransfer) {
    enum Kind { Play, Rec, Loop };
    struct Row {
        const char* what;
        Kind kind;
        const char* keys;
        int code;
        bool fullDisk = false;
    } rows[] = {
        {"playback, s", Play, "wait 2s\nkey s\nwait 1s\nkey esc\n", 0},
        {"playback, Ctrl + Right Shift", Play, "wait 2s\ndown lctrl\ndown rshift\n", 0},
        {"playback, run-time error 201", Play, "wait 2s\nfault runerror 201\nwait 1s\ndown lctrl\ndown rshift\n", 201},
        {"recording, s", Rec, "wait 2s\nkey s\nwait 1s\nkey esc\n", 0},
        {"recording, Ctrl + Right Shift", Rec, "wait 2s\ndown lctrl\ndown rshift\n", 0},
        {"recording, run-time error 201", Rec, "wait 2s\nfault runerror 201\nwait 1s\ndown lctrl\ndown rshift\n", 201},
        {"recording, the codec hangs", Rec, "wait 2s\nfault codec-silent\n", 0},
        {"recording, the disk fills", Rec, "wait 4s\ndown lctrl\ndown rshift\n", 101, true},
        {"loopback, s", Loop, "wait 2s\nkey s\nwait 1s\nkey esc\n", 0},
        {"loopback, Ctrl + Right Shift", Loop, "wait 2s\ndown lctrl\ndown rshift\n", 0},
        {"loopback, run-time error 201", Loop, "wait 2s\nfault runerror 201\nwait 1s\ndown lctrl\ndown rshift\n", 201},
        {"loopback, the codec hangs", Loop, "wait 2s\nfault codec-silent\n", 0},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        cfg.diskFullAfter = row.fullDisk ? 44 + 5 * 32768 + 10000 : -1;
        lineIn(48000 * 20);
        writeMaterial("in.wav", 48000 * 20);
        auto r = run([&] {
            recordFrom();
            ioRecACL = aclMaxsSearch;  // the level control on: the hung codec is found by it
            ioLoopACL = aclMaxsSearch;
            open("in.wav");
            keys(row.keys);
            if (row.kind == Play) PlayFile(0, wvRlen);
            if (row.kind == Rec) RecFile(name("rec.wav"));
            if (row.kind == Loop) ShowLevel();
            ProgramLoop();
        });
        ioRecACL = aclNone;
        EXPECT_EQ(r.code, row.code);
        host::writeState(path("end.txt"), *m, r.code);
        expectControllerLeftAlone(stateOf("end.txt"), row.what);
        if (row.kind != Rec) continue;
        auto v = recorded("rec.wav");
        EXPECT_EQ(breaks(v), std::make_pair(size_t(0), size_t(0)));
        EXPECT_GT(v.size(), 0u);
        expectHeaderMatchesData("rec.wav", 4);
        if (row.fullDisk) {
            EXPECT_EQ(std::filesystem::file_size(dir / "rec.wav"), uint64_t(44 + 5 * 32768 + 10000));
            EXPECT_EQ(v.size(), (5u * 32768 + 10000) / 4);
        }
    }
}

// ---- automatic level control and the meter ----

// A steady tone that overloads at the top of Record Gain: each block measured lowers the gain a
// step. A block is measured after it completed, while the next one is captured at the old
// gain, so the gain settles one step below the first that no longer overloads: a tone at -10
// dBFS overloads above +9.75 dB (step 6.5), the first clean step is 6, and it settles at 5.
TEST_F(RecordTest, LevelControlStepsDownBlockByBlockAndSettles) {
    machine::applySetting("analog.line", "tone 750 -10", cfg);
    again();
    static std::vector<uint16_t> gains;
    static bool sampling;
    gains.clear();
    struct Sampler {
        static void at(machine::Machine& mc) {
            if (!sampling) return;
            uint16_t g = mc.codec()->peek(0x1C);
            if (gains.empty() || gains.back() != g) gains.push_back(g);
            mc.scheduler().at(mc.now() + 20 * kMs, [&mc] { at(mc); });
        }
    };
    auto r = run([&] {
        recordFrom();
        setAR(arRecGn, 0x0F0F);
        ioRecACL = aclMaxsSearch;
        keys("wait 5s\nkey s\n");
        getAR(arRecGn);  // the write has reached the codec
        sampling = true;
        Sampler::at(*m);
        RecFile(name("rec.wav"));
        sampling = false;
        EXPECT_GT(ioClipL, 8);
        EXPECT_EQ(ioClipL, ioClipR);
    });
    ioRecACL = aclNone;
    EXPECT_EQ(r.code, 0);
    std::vector<uint16_t> want;
    for (int g = 15; g >= 5; --g) want.push_back(static_cast<uint16_t>(g << 8 | g));
    EXPECT_EQ(gains, want);
}

TEST_F(RecordTest, OptimalRaisesAndNoneNeverWrites) {
    struct Row {
        iotAutoCtrlLevel mode;
        uint16_t start, end;
        bool writes;
    } rows[] = {{aclOptimal, 0x0000, 0x0F0F, true}, {aclNone, 0x0303, 0x0303, false}};
    for (auto& row : rows) {
        SCOPED_TRACE(int(row.mode));
        machine::applySetting("analog.line", "tone 750 -40", cfg);
        again();
        int writes = 0;
        auto r = run([&] {
            recordFrom();
            setAR(arRecGn, row.start);
            getAR(arRecGn);
            ioRecACL = row.mode;
            m->codec()->addChangeListener([&] { ++writes; });
            keys("wait 5s\nkey s\n");
            RecFile(name("rec.wav"));
        });
        ioRecACL = aclNone;
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(m->codec()->peek(0x1C), row.end);
        EXPECT_EQ(writes > 0, row.writes);
    }
}

// A tone at -6 dBFS: its peak 16423 sits 38 rows above the zero line (16423 / 32767 * 76) and
// its mean (0: 750 Hz fills a block with whole periods) on it.
TEST_F(RecordTest, TheMeterPlotsPeakAndMeanWhereTheFormulasSay) {
    machine::applySetting("analog.line", "tone 750 -6", cfg);
    again();
    auto r = run([&] {
        recordFrom();
        keys("wait 2s\nkey s\n");
        RecFile(name("rec.wav"));
        uint16_t max = GetMaxColor();
        int x = 726 + ioSweepX;
        EXPECT_EQ(GetPixel(x, 554 + 76 - 38), max - 4);
        EXPECT_EQ(GetPixel(x, 554 + 76), max - 3);
        EXPECT_EQ(GetPixel(x + 144, 554 + 76 - 38), max - 4);
        EXPECT_EQ(ioClipL, 0);
    });
    EXPECT_EQ(r.code, 0);
}

// ---- loopback ----

// Equal rates: after the first entries the DAC plays the input a constant delay later, through
// the loopback filter (left inverted here). The delay is one block, 8192 frames, plus what the
// capture had got into its second entry when the first pass after the change let playback go
// (28 frames here). Where playback's FIFO fetched the first line of a block before the program
// had filtered it (the hold is decided when the processing begins), that line plays unfiltered,
// at the same delay.
TEST_F(RecordTest, LoopbackPlaysTheInputAConstantDelayLater) {
    lineIn(48000 * 20);
    struct Heard {
        uint64_t frame;
        int16_t l, r;
    };
    std::vector<Heard> heard;
    m->dacStream().addTap([&](uint32_t, uint64_t first, const int16_t* lr, size_t n) {
        for (size_t k = 0; k < n; ++k) heard.push_back({first + k, lr[2 * k], lr[2 * k + 1]});
    });
    auto r = run([&] {
        recordFrom();
        ioLoopFL = wvfl180;
        ioLoopACL = aclNone;
        keys("wait 6s\nkey s\n");
        ShowLevel();
        EXPECT_EQ(KeyInRes[0], 's');  // left for the editor
    });
    ioLoopFL = wvflNothing;
    ioLoopACL = aclMaxsSearch;
    EXPECT_EQ(r.code, 0);
    ASSERT_GT(heard.size(), 4u * kBlock);
    std::map<int64_t, size_t> filtered, unfiltered;
    for (size_t i = 3 * kBlock; i < heard.size(); ++i) {
        auto d = static_cast<int64_t>(heard[i].frame);
        int64_t inverted = static_cast<int64_t>(heard[i].r) << 15 | ((-heard[i].l) & 0x7FFF);
        if (heard[i].l <= 0) filtered[d - inverted]++;
        else unfiltered[d - numberOf(heard[i].l, heard[i].r)]++;
    }
    ASSERT_EQ(filtered.size(), 1u);
    int64_t delay = filtered.begin()->first;
    EXPECT_GE(delay, kBlock);
    EXPECT_LT(delay, kBlock + 48000 / 10);
    if (!unfiltered.empty()) {
        EXPECT_EQ(unfiltered.size(), 1u);
        EXPECT_EQ(unfiltered.begin()->first, delay);
        EXPECT_LE(unfiltered.begin()->second, 8u * (heard.size() / kBlock));
    }
}

// The DAC slower than the ADC: capture waits, and input is lost, but playback never plays a frame
// older than one it played before.
TEST_F(RecordTest, LoopbackWithTheDacSlowerLosesInputButPlaysNothingOverwritten) {
    lineIn(48000 * 20);
    std::vector<int64_t> heard;
    m->dacStream().addTap([&](uint32_t, uint64_t, const int16_t* lr, size_t n) {
        for (size_t k = 0; k < n; ++k) heard.push_back(numberOf(lr[2 * k], lr[2 * k + 1]));
    });
    auto r = run([&] {
        recordFrom();
        setAR(arExtCt, 0x0001);
        setAR(arFrDAC, 32000);
        setAR(arLRADC, 48000);
        keys("wait 8s\nkey s\n");
        ShowLevel();
    });
    EXPECT_EQ(r.code, 0);
    size_t k = 0;
    while (k < heard.size() && heard[k] < 1000) ++k;
    ASSERT_LT(k + 4 * kBlock, heard.size());
    size_t back = 0, jumps = 0;
    for (size_t i = k + 1; i < heard.size(); ++i) {
        back += heard[i] <= heard[i - 1];
        jumps += heard[i] > heard[i - 1] + 1;
    }
    EXPECT_EQ(back, 0u);
    EXPECT_GT(jumps, 0u);
}

// Loopback heard as a lab hears it, the input's frames numbered at the ADC's rate: runs of
// consecutive input frames. With the DAC slower than the ADC, capture waits once an entry, so at
// most one break falls in any entry played; with it faster, playback waits and nothing is lost;
// at equal rates nothing waits. Nothing is played twice.
// After a stall of 6 s (the interrupt keeps both channels going meanwhile) the input plays
// frame by frame again within a second.
TEST_F(RecordTest, LoopbackPlaysRunsOfTheInputAtEveryRateOrder) {
    for (const LoopRow& row : kLoopRows) {
        SCOPED_TRACE(row.what);
        checkLoopback(row, false);
    }
}

}  // namespace
