// Playback, recording and the loopback monitor of the ICH deliverables inside the real program,
// over the simulated ICH bus master, driven as the editor's keys drive them: the real start-up,
// the file opened as the editor opens it, then the loop with keys arriving on the machine's clock.
// PCM out sends its last frame again while it stands after its last valid buffer (an underrun,
// the end of a range): such repeats are gaps, not frames played twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework/kesmora.h"
#include "host/host.h"
#include "mixer/dvmixr.h"
#include "platform/ports.h"
#include "record/dvwvio.h"
#include "tests/program/io_fixture.h"
#include "viewer/dvwvvw.h"

namespace {

using iotest::numberOf;
using machine::kMs;
using machine::kSec;

constexpr int64_t kBlock = 8192;
#if DUVO_DELIVERABLE == 1
constexpr machine::Deliverable kBoard = machine::Deliverable::Ich865;
#else
constexpr machine::Deliverable kBoard = machine::Deliverable::Ich810;
#endif

struct IchTransfer : iotest::IoTest {
    void SetUp() override {
        cfg = machine::defaultConfig(kBoard);
        IoTest::SetUp();
        tap();
    }
    // Machine settings, then a fresh machine.
    void use(std::initializer_list<std::pair<const char*, std::string>> settings) {
        cfg = machine::defaultConfig(kBoard);
        cfg.clockStart = "2026-03-05 09:07:03";
        cfg.heapKb = 2048;
        for (auto& [k, v] : settings) machine::applySetting(k, v, cfg);
        again();
    }
    // The frames played with the repeats of a halt left out; repeatRuns: how many runs of
    // repeats came before the last frame played.
    std::vector<int64_t> distinct(size_t* repeatRuns = nullptr) const {
        std::vector<int64_t> v;
        size_t runs = 0;
        bool inRun = false;
        for (size_t i = 0; i < played.size(); ++i) {
            if (i > 0 && played[i] == played[i - 1]) {
                if (!inRun) ++runs;
                inRun = true;
                continue;
            }
            inRun = false;
            v.push_back(played[i]);
        }
        if (inRun) --runs;  // the repeats after the end
        if (repeatRuns) *repeatRuns = runs;
        return v;
    }
    // Blocks 0..blocks-1 only, as a heap of that size gives them.
    void onlyBlocks(int blocks) {
        if (blocks >= 32) return;
        heapWith(static_cast<uint32_t>((blocks - 1) * 32768 + 98304));
        ioAllocBlocks();
        ASSERT_EQ(ioLastBlock, blocks - 1);
    }
    std::map<std::string, std::string> stateNow() {
        host::writeState(path("state.txt"), *m, 0);
        return stateOf("state.txt");
    }
    // Both channels halted, and the program never reset one that ran.
    void expectChannelsHalted(const std::map<std::string, std::string>& st, const std::string& what) {
        EXPECT_EQ(st.at("ich.pcm-in").substr(0, 5), "CR:00") << what << " " << st.at("ich.pcm-in");
        EXPECT_EQ(st.at("ich.pcm-out").substr(0, 5), "CR:00") << what << " " << st.at("ich.pcm-out");
        EXPECT_EQ(st.at("ich.rr-while-running"), "0") << what;
        EXPECT_EQ(st.at("ich.unflushed-fetches"), "0") << what;
    }
};

// ---- playback ----

// Every frame of the file once and in order, with 32 blocks and with exactly 2, on the data
// sheet's controller and on one as an emulator makes it (every run write moves to the next
// entry; the BIOS left bus mastering off); on the i865 also with PCM out left at 6 channels of
// 20 bits by the BIOS. The viewer ends at 0, the end of the file.
TEST_F(IchTransfer, APlayedFileComesOutSampleForSample) {
    struct Row {
        const char* what;
        int blocks;
        std::vector<std::pair<const char*, std::string>> settings;
        bool i865Only = false;
    } rows[] = {
        {"32 blocks", 32, {}},
        {"2 blocks", 2, {}},
        {"run bit advances", 32, {{"ich.run-bit", "advance"}}},
        {"run bit advances, 2 blocks", 2, {{"ich.run-bit", "advance"}}},
        {"bus mastering off", 32, {{"pci.bus-master-at-boot", "no"}}},
        {"emulator: both, 2 blocks", 2, {{"ich.run-bit", "advance"}, {"pci.bus-master-at-boot", "no"}}},
        {"PCM out at 6 channels of 20 bits", 32, {{"ich.glob-cnt", "0x00600002"}}, true},
    };
    const int64_t n = 6 * kBlock + 1234;
    for (auto& row : rows) {
        if (row.i865Only && kBoard != machine::Deliverable::Ich865) continue;
        SCOPED_TRACE(row.what);
        cfg = machine::defaultConfig(kBoard);
        cfg.clockStart = "2026-03-05 09:07:03";
        cfg.heapKb = 2048;
        for (auto& [k, v] : row.settings) machine::applySetting(k, v, cfg);
        again();
        writeMaterial("in.wav", n);
        auto r = runIo([&] {
            onlyBlocks(row.blocks);
            open("in.wav");
            PlayFile(0, wvRlen);
            EXPECT_EQ(wvvwPos, 0);
            EXPECT_EQ(KeyInResult, 0);
        });
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(distinct(), upTo(n));
        EXPECT_EQ(gaps, 0u);
        auto st = stateNow();
        expectChannelsHalted(st, row.what);
        std::string log = slurp(DUVO_NAME ".log");
        // The i865's start-up sets the command register itself; the i810's leaves it as found.
        bool bmOff = row.settings.size() && std::string(row.settings.back().first) == "pci.bus-master-at-boot" &&
                     kBoard == machine::Deliverable::Ich810;
        EXPECT_EQ(log.find(": PCI command 01h -> 05h: bus master enabled") != std::string::npos, bmOff) << log;
        EXPECT_EQ(st.at("ich.command"), "0005");
    }
}

// Left Alt held 2 s leaves a silent gap, a stall past the queue one where the last frame is
// sent again; either way every frame comes once and in order, and the engine goes on with the
// next entry. While paused the viewer shows the position.
TEST_F(IchTransfer, APauseAndAnUnderrunLeaveAGapButEveryFrameOnce) {
    struct Row {
        const char* what;
        int blocks;
        const char* keys;
        size_t jumps, repeatRuns;
    } rows[] = {
        {"Left Alt", 32, "wait 1s\ndown lalt\nwait 2s\nup lalt\n", 1, 0},
        {"stall past the queue", 32, "wait 1s\nstall 6s\n", 0, 1},
    };
    const int64_t n = 60 * kBlock;
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        again();
        writeMaterial("in.wav", n);
        int32_t viewerWhilePaused = -1, posWhilePaused = -2;
        auto r = runIo([&] {
            onlyBlocks(row.blocks);
            open("in.wav");
            keys(row.keys);
            m->scheduler().at(m->now() + 2 * kSec, [&] {
                viewerWhilePaused = wvvwPos;
                posWhilePaused = ioPos;
            });
            PlayFile(0, wvRlen);
        });
        EXPECT_EQ(r.code, 0);
        size_t runs = 0;
        EXPECT_EQ(distinct(&runs), upTo(n));
        EXPECT_EQ(gaps, row.jumps);
        EXPECT_EQ(runs, row.repeatRuns);
        if (row.jumps) {
            EXPECT_EQ(viewerWhilePaused, posWhilePaused);
        }
        expectChannelsHalted(stateNow(), row.what);
    }
}

// On a controller that takes every run write as "next buffer" (the emulator's), the run write
// that ends a Left Alt pause begins the next entry: the rest of the entry in flight is lost,
// one stretch up to that entry's end, and everything else plays once, in order.
TEST_F(IchTransfer, OnTheEmulatorsControllerALeftAltPauseLosesTheRestOfTheEntryInFlight) {
    use({{"ich.run-bit", "advance"}});
    const int64_t n = 60 * kBlock;
    writeMaterial("in.wav", n);
    auto r = runIo([&] {
        open("in.wav");
        keys("wait 1s\ndown lalt\nwait 1s\nup lalt\n");
        PlayFile(0, wvRlen);
    });
    EXPECT_EQ(r.code, 0);
    auto v = distinct();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front(), 0);
    EXPECT_EQ(v.back(), n - 1);
    size_t breaks = 0;
    for (size_t i = 1; i < v.size(); ++i) {
        ASSERT_GT(v[i], v[i - 1]) << i;
        if (v[i] == v[i - 1] + 1) continue;
        ++breaks;
        EXPECT_EQ(v[i] % kBlock, 0) << "the next entry begins";
        EXPECT_LT(v[i] - v[i - 1] - 1, kBlock) << "lost: the rest of one entry";
    }
    EXPECT_EQ(breaks, 1u);
}

// "s" in the middle of an entry: the viewer stands on the frame reached, the first not played.
TEST_F(IchTransfer, StopInTheMiddleOfAnEntryLeavesTheViewerOnTheFrameReached) {
    writeMaterial("in.wav", 20 * kBlock);
    auto r = runIo([&] {
        open("in.wav");
        keys("wait 1500ms\nkey s\n");
        PlayFile(0, wvRlen);
        EXPECT_EQ(KeyInResult, 0);
    });
    EXPECT_EQ(r.code, 0);
    auto v = distinct();
    ASSERT_GT(v.size(), 2u * kBlock);
    EXPECT_EQ(v, upTo(static_cast<int64_t>(v.size())));
    EXPECT_EQ(wvvwPos, static_cast<int32_t>(v.size()));
    EXPECT_NE(wvvwPos % kBlock, 0);
}

// ---- recording ----

// The file holds exactly the line input's frames from the first one captured, read back by
// sox; an overrun (a stall past the queued entries) leaves one gap and overwrites nothing.
TEST_F(IchTransfer, ARecordingHoldsExactlyTheInputFrames) {
    struct Row {
        const char* what;
        int blocks;
        const char* keys;
        size_t gaps;
    } rows[] = {
        {"32 blocks", 32, "wait 3s\nkey s\n", 0},
        {"2 blocks", 2, "wait 3s\nkey s\n", 0},
        {"overrun", 32, "wait 2s\nstall 7s\nwait 10s\nkey s\n", 1},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        lineIn(48000 * 30);
        machine::Time t0 = 0;
        int32_t pos = 0;
        auto r = runIo([&] {
            onlyBlocks(row.blocks);
            recordFrom();
            keys(row.keys);
            t0 = m->now();
            RecFile(name("rec.wav"));
            pos = ioPos;
            EXPECT_EQ(KeyInResult, 0);
        });
        EXPECT_EQ(r.code, 0);
        int64_t first = 0;
        auto v = recorded("rec.wav", &first);
        EXPECT_EQ(breaks(v), std::make_pair(row.gaps, size_t(0)));
        EXPECT_EQ(static_cast<int64_t>(v.size()), pos);
        EXPECT_GT(v.size(), 8u * kBlock);
        EXPECT_GT(first, static_cast<int64_t>(machine::frameAt(t0, 48000)));
        EXPECT_LT(first, static_cast<int64_t>(machine::frameAt(t0 + 500 * kMs, 48000)));
        expectHeaderMatchesData("rec.wav", 4);
        expectChannelsHalted(stateNow(), row.what);
    }
}

// "r" then "s" at once: the recording ends before its first entry, and the file is its header.
TEST_F(IchTransfer, ARecordingStoppedAtOnceIsA44ByteFile) {
    lineIn(48000 * 5);
    auto r = runIo([&] {
        recordFrom();
        KeyInResult = 's';
        RecFile(name("rec.wav"));
        EXPECT_EQ(ioDone, 0);
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "rec.wav"), 44u);
    auto s = testaudio::soxRead(path("rec.wav"));
    EXPECT_EQ(s.frames(), 0u);
    EXPECT_EQ(s.channels, 2);
}

// ---- loopback ----

// The input comes back in order; with aclNone the codec is never written, while the default
// level control lowers Record Gain on an overloading input.
TEST_F(IchTransfer, LoopbackWithoutLevelControlWritesNoCodecRegister) {
    struct Row {
        iotAutoCtrlLevel mode;
        bool writes;
    } rows[] = {{aclNone, false}, {aclMaxsSearch, true}};
    for (auto& row : rows) {
        SCOPED_TRACE(int(row.mode));
        machine::applySetting("analog.line", "tone 750 +6", cfg);
        again();
        int writes = 0;
        auto r = runIo([&] {
            recordFrom();
            ioLoopACL = row.mode;
            m->codec()->addChangeListener([&] { ++writes; });
            keys("wait 3s\nkey s\n");
            ShowLevel();
            EXPECT_EQ(KeyInResult & 0xFF, 's');
        });
        ioLoopACL = aclMaxsSearch;
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(writes > 0, row.writes) << writes;
        expectChannelsHalted(stateNow(), "loopback");
    }
    // What capture took comes back in order, a block or so later.
    lineIn(48000 * 10);
    auto r = runIo([&] {
        recordFrom();
        ioLoopACL = aclNone;
        keys("wait 4s\nkey s\n");
        ShowLevel();
    });
    ioLoopACL = aclMaxsSearch;
    EXPECT_EQ(r.code, 0);
    auto v = distinct();
    size_t k = 0;
    while (k < v.size() && v[k] < 2 * kBlock) ++k;  // the first, stale blocks
    ASSERT_LT(k + 8 * kBlock, v.size());
    size_t back = 0;
    for (size_t i = k + 1; i < v.size(); ++i) back += v[i] <= v[i - 1];
    EXPECT_EQ(back, 0u);
}

// Loopback heard as a lab hears it, the input's frames numbered at the ADC's rate, on the data
// sheet's controller and on one whose every run write moves to the next entry: runs of
// consecutive input frames. With the DAC slower than the ADC capture halts at the end of an entry
// until playback has gone on, so input is lost between entries; with it faster playback halts
// after its last valid buffer (sending its last frame meanwhile) and nothing is lost; at equal
// rates nothing waits. Nothing is played twice. After a stall of 6 s, which the channels outrun
// to their last valid buffers, the input plays frame by frame again within a second.
TEST_F(IchTransfer, LoopbackPlaysRunsOfTheInputAtEveryRateOrderAndRunBit) {
    for (const char* runBit : {"level", "advance"})
        for (const LoopRow& row : kLoopRows) {
            SCOPED_TRACE(std::string(runBit) + ", " + row.what);
            use({{"ich.run-bit", runBit}});
            checkLoopback(row, true);
            expectChannelsHalted(stateNow(), "loopback");
        }
}

// ---- every way out ----

// Ctrl + Right Shift or a run-time error in the middle of a transfer: the exit procedure halts
// PCM in and PCM out, so nothing moves after the program's end.
TEST_F(IchTransfer, EveryEndInTheMiddleOfATransferLeavesBothChannelsHalted) {
    enum Kind { Play, Rec, Loop };
    struct Row {
        const char* what;
        Kind kind;
        const char* keys;
        int code;
    } rows[] = {
        {"recording, Ctrl + Right Shift", Rec, "wait 2s\ndown lctrl\ndown rshift\n", 0},
        {"recording, run-time error 201", Rec, "wait 2s\nfault runerror 201\nwait 1s\ndown lctrl\ndown rshift\n", 201},
        {"playback, Ctrl + Right Shift", Play, "wait 2s\ndown lctrl\ndown rshift\n", 0},
        {"loopback, Ctrl + Right Shift", Loop, "wait 2s\ndown lctrl\ndown rshift\n", 0},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        lineIn(48000 * 20);
        writeMaterial("in.wav", 48000 * 20);
        auto r = run([&] {
            recordFrom();
            open("in.wav");
            keys(row.keys);
            if (row.kind == Play) PlayFile(0, wvRlen);
            if (row.kind == Rec) RecFile(name("rec.wav"));
            if (row.kind == Loop) ShowLevel();
            ProgramLoop();
        });
        EXPECT_EQ(r.code, row.code);
        auto st = stateNow();
        expectChannelsHalted(st, row.what);
        // Nothing moves afterwards.
        m->waitUntil(m->now() + kSec);
        auto later = stateNow();
        EXPECT_EQ(later.at("ich.pcm-in"), st.at("ich.pcm-in"));
        EXPECT_EQ(later.at("ich.pcm-out"), st.at("ich.pcm-out"));
        if (row.kind == Rec) expectHeaderMatchesData("rec.wav", 4);
    }
}

}  // namespace
