// Transfers of both ICH deliverables through the binary, driven by the editor's keys: what
// reached the DAC (--audio-out-tap=dac) and every WAVE file written, read back by sox; the
// channels' registers from the `state` command during a run and at its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/scenario/editor_support.h"

namespace {

using namespace editortest;

const char* const kIch[] = {"duvoich-i865", "duvoich-i810"};
constexpr int64_t kBlock = 8192;

// Heap sizes that leave the transfers 32 blocks and exactly 2.
const std::string kHeap32 = "[memory]\nheap-kb = 2048\n", kHeap2 = "[memory]\nheap-kb = 240\n";
// The line input selected for recording at 0 dB.
const std::string kLineRecorded = "[codec]\nboot-regs = 1A:0404,1C:0000\n";

// The frames played, each new frame once: a frame equal to the one before is PCM out sending
// its last sample again (it stood after its last valid buffer), a 0 after the first frame is a
// frame without data (the channel halted). Runs of either before the last new frame are counted.
struct Heard {
    std::vector<int64_t> frames;
    size_t repeats = 0, silences = 0;
};
Heard heard(const scenario::Run& r) {
    Heard h;
    size_t* pending = nullptr;
    for (int64_t f : played(r)) {
        if (!h.frames.empty() && f == h.frames.back()) {
            pending = &h.repeats;
        } else if (!h.frames.empty() && f == 0) {
            pending = &h.silences;
        } else {
            if (pending) ++*pending;
            pending = nullptr;
            h.frames.push_back(f);
        }
    }
    return h;
}

// Queued entries of PCM out (LVI - CIV, mod 32) in a `state` line `CR:01 SR:0000 CIV:03 ...`.
int queued(const std::string& channel) {
    const int civ = std::stoi(channel.substr(channel.find("CIV:") + 4, 2), nullptr, 16);
    const int lvi = std::stoi(channel.substr(channel.find("LVI:") + 4, 2), nullptr, 16);
    return (lvi - civ) & 31;
}

// "state sN.txt" after each of `seconds` seconds.
std::string statesEverySecond(int seconds) {
    std::string s;
    for (int i = 1; i <= seconds; ++i) s += "wait 1s\nstate s" + std::to_string(i) + ".txt\n";
    return s;
}

// At the end both channels stand, and the program never reset a running one nor let the engine
// fetch a descriptor it had not written back.
void expectChannelsHalted(const std::map<std::string, std::string>& st) {
    EXPECT_EQ(st.at("ich.pcm-in").substr(0, 5), "CR:00") << st.at("ich.pcm-in");
    EXPECT_EQ(st.at("ich.pcm-out").substr(0, 5), "CR:00") << st.at("ich.pcm-out");
    EXPECT_EQ(st.at("ich.rr-while-running"), "0");
    EXPECT_EQ(st.at("ich.unflushed-fetches"), "0");
}

std::vector<std::string> withState(const scenario::Run& r, std::vector<std::string> options) {
    options.push_back("--state-at-exit=" + r.path("state.txt"));
    return options;
}

using testfiles::count;

// ---- playback ----

// "p" plays the whole file, every frame once and in order, with 32 blocks (31 entries queued at
// the most) and with exactly 2 (one queued); on a controller as an emulator makes it (every run
// write moves to the next entry; the BIOS left bus mastering off); on the i865 also with PCM out
// left at 6 channels of 20 bits by the BIOS, which the start-up puts back to 2 of 16.
TEST(IchTransfer, APlayedFileComesOutSampleForSample) {
    struct Row {
        const char* what;
        std::string machine;
        int mostQueued;
        bool i865Only = false;
    } rows[] = {
        {"32 blocks", kHeap32, 31},
        {"2 blocks", kHeap2, 1},
        {"run bit advances", kHeap32 + "[ich]\nrun-bit = advance\n", 31},
        {"run bit advances, 2 blocks", kHeap2 + "[ich]\nrun-bit = advance\n", 1},
        {"bus mastering off", kHeap32 + "[pci]\nbus-master-at-boot = no\n", 31},
        {"both, 2 blocks", kHeap2 + "[ich]\nrun-bit = advance\n[pci]\nbus-master-at-boot = no\n", 1},
        {"PCM out at 6 channels of 20 bits", kHeap32 + "[ich]\nglob-cnt = 0x00600002\n", 31, true},
    };
    const int64_t n = 80 * kBlock + 1234;  // 13.7 s: the queue fills up, CIV wraps twice
    const std::string source = numberedWave(n);
    for (const char* d : kIch) {
        for (auto& row : rows) [&] {
            if (row.i865Only && std::string(d) != "duvoich-i865") return;
            SCOPED_TRACE(std::string(d) + ": " + row.what);
            scenario::Run r(d);
            r.write("src.wav", source);
            auto res = r.run("wait 1s\nkey p\n" + statesEverySecond(15) + "key esc\n", {"src.wav"},
                             machineFile(row.machine), withState(r, tap(r)));
            ASSERT_EQ(res.exitCode, 0) << res.err;
            const Heard h = heard(r);
            EXPECT_EQ(h.frames.size(), size_t(n));
            EXPECT_TRUE(h.frames == range(0, n));
            EXPECT_EQ(h.silences, 0u);
            // With 2 blocks a pass of the loop that redraws the viewer can outlast the one queued
            // entry: PCM out sends its last sample until the next entry comes. 32 blocks never.
            if (row.mostQueued == 31) {
                EXPECT_EQ(h.repeats, 0u);
            }
            int most = 0;
            for (int i = 1; i <= 15; ++i) most = std::max(most, queued(r.exitState("s" + std::to_string(i) + ".txt").at("ich.pcm-out")));
            EXPECT_EQ(most, row.mostQueued);
            const auto st = r.exitState();
            expectChannelsHalted(st);
            EXPECT_EQ(st.at("ich.command"), "0005");
            EXPECT_EQ(st.at("ich.glob-cnt"), "00000002");
            // The i865's start-up sets bus mastering with the I/O decoding; the i810's writes no
            // configuration register and sets it only when a channel is about to start.
            const bool setAtStart = std::string(d) == "duvoich-i810" && row.machine.find("bus-master-at-boot") != std::string::npos;
            EXPECT_EQ(count(r.log(), ": PCI command 01h -> 05h: bus master enabled"), setAtStart ? 1u : 0u) << r.log();
            // The viewer ends at the end of the file, which is 0.
            EXPECT_EQ(iniValue(r.read(std::string(d) + ".ini"), "src.wav", "Marker pos"), "0");
        }();
    }
}

// Left Alt held 2 s leaves a silent gap (PCM out halted), a stall longer than the queue one in
// which PCM out sends its last frame again; either way every frame comes once and in order.
TEST(IchTransfer, APauseAndAnUnderrunLeaveAGapButEveryFrameOnce) {
    struct Row {
        const char* what;
        std::string keys;
        size_t silences, repeats;
    } rows[] = {
        {"Left Alt", "wait 2s\ndown lalt\nwait 2s\nup lalt\n", 1, 0},
        {"stall past the queue", "wait 7s\nstall 7s\n", 0, 1},
    };
    const int64_t n = 80 * kBlock;
    const std::string source = numberedWave(n);
    for (const char* d : kIch) {
        for (auto& row : rows) [&] {
            SCOPED_TRACE(std::string(d) + ": " + row.what);
            scenario::Run r(d);
            r.write("src.wav", source);
            auto res = r.run("wait 1s\nkey p\n" + row.keys + "wait 20s\nkey esc\n", {"src.wav"}, machineFile(kHeap32),
                             withState(r, tap(r)));
            ASSERT_EQ(res.exitCode, 0) << res.err;
            const Heard h = heard(r);
            EXPECT_EQ(h.frames.size(), size_t(n));
            EXPECT_TRUE(h.frames == range(0, n));
            EXPECT_EQ(h.silences, row.silences);
            EXPECT_EQ(h.repeats, row.repeats);
            expectChannelsHalted(r.exitState());
        }();
    }
}

// "s" in the middle of an entry: playback ends on the frame reached, the first one not played,
// and the viewer keeps it.
TEST(IchTransfer, StopInTheMiddleOfAnEntryLeavesTheViewerOnTheFrameReached) {
    const int64_t n = 20 * kBlock;
    for (const char* d : kIch) [&] {
        SCOPED_TRACE(d);
        scenario::Run r(d);
        r.write("src.wav", numberedWave(n));
        auto res = r.run("wait 1s\nkey p\nwait 1500ms\nkey s\nwait 1s\nkey esc\n", {"src.wav"}, machineFile(),
                         withState(r, tap(r)));
        ASSERT_EQ(res.exitCode, 0) << res.err;
        const Heard h = heard(r);
        const auto reached = int64_t(h.frames.size());
        ASSERT_GT(reached, 4 * kBlock);
        ASSERT_LT(reached, n);
        EXPECT_TRUE(h.frames == range(0, reached));
        EXPECT_NE(reached % kBlock, 0);
        EXPECT_EQ(iniValue(r.read(std::string(d) + ".ini"), "src.wav", "Marker pos"), std::to_string(reached));
        expectChannelsHalted(r.exitState());
    }();
}

// ---- recording ----

// "r" records the line input into the result: from its first frame on the file holds the
// input's frames, each once and in order; a stall longer than the queue (an overrun) leaves
// one gap and overwrites nothing. sox reads the file; its header's sizes match its data.
TEST(IchTransfer, ARecordingHoldsExactlyTheInputFrames) {
    struct Row {
        const char* what;
        std::string heap, keys;
        size_t gaps;
    } rows[] = {
        {"32 blocks", kHeap32, "wait 4s\n", 0},
        {"2 blocks", kHeap2, "wait 4s\n", 0},
        {"overrun", kHeap32, "wait 2s\nstall 7s\nwait 10s\n", 1},
    };
    const std::string input = numberedWave(48000 * 40);
    for (const char* d : kIch) {
        for (auto& row : rows) [&] {
            SCOPED_TRACE(std::string(d) + ": " + row.what);
            scenario::Run r(d);
            r.write("in.wav", input);
            r.write(std::string(d) + ".ini", settings("To Name=rec.wav\r\nRecording Freq=48000\r\n"));
            auto res = r.run("wait 1s\nkey r\n" + row.keys + "key s\nwait 500ms\nkey esc\n", {}, machineFile(row.heap + kLineRecorded),
                             withState(r, {"--audio-in=" + r.path("in.wav")}));
            ASSERT_EQ(res.exitCode, 0) << res.err;
            EXPECT_TRUE(sh(r.dir(), "test \"$(soxi -r rec.wav) $(soxi -c rec.wav) $(soxi -b rec.wav)\" = '48000 2 16'"));
            const std::string s = samples(r, "rec.wav");
            EXPECT_EQ(r.read("rec.wav").size(), 44 + s.size());
            const auto got = numbers(s);
            ASSERT_GT(got.size(), size_t(3 * 48000));
            // The first frame captured came after "r" (1 s), within the first entry.
            EXPECT_GE(got[0], 48000);
            EXPECT_LT(got[0], 48000 + kBlock);
            size_t gaps = 0;
            for (size_t i = 1; i < got.size(); ++i) {
                ASSERT_GT(got[i], got[i - 1]) << i;
                gaps += got[i] != got[i - 1] + 1;
            }
            EXPECT_EQ(gaps, row.gaps);
            expectChannelsHalted(r.exitState());
        }();
    }
}

// "r" then "s" at once: the recording ends before its first entry, the file is its header.
TEST(IchTransfer, ARecordingStoppedAtOnceIsA44ByteFile) {
    for (const char* d : kIch) [&] {
        SCOPED_TRACE(d);
        scenario::Run r(d);
        r.write("in.wav", numberedWave(48000 * 5));
        r.write(std::string(d) + ".ini", settings("To Name=rec.wav\r\nRecording Freq=48000\r\n"));
        auto res = r.run("wait 1s\nkey r s\nwait 1s\nkey esc\n", {}, machineFile(kLineRecorded),
                         withState(r, {"--audio-in=" + r.path("in.wav")}));
        ASSERT_EQ(res.exitCode, 0) << res.err;
        EXPECT_EQ(r.read("rec.wav").size(), 44u);
        EXPECT_TRUE(sh(r.dir(), "test \"$(soxi -s rec.wav) $(soxi -c rec.wav) $(soxi -b rec.wav)\" = '0 2 16'"));
        expectChannelsHalted(r.exitState());
    }();
}

// ---- loopback ----

// "l" with the loop tab's level control off: the input comes back in order and the codec is
// never written (each codec write prints its ready line, so the run writes as many as one that
// only opens the tab); with the default control an overloading input lowers Record Gain.
TEST(IchTransfer, LoopbackWithoutLevelControlWritesNoCodecRegister) {
    const Node kLoopAcl{400, 162};
    const std::string openTab = "wait 1s\n" + kTabLoop.click();
    struct Row {
        const char* what;
        std::string keys, line;
    };
    for (const char* d : kIch) {
        SCOPED_TRACE(d);
        auto writes = [&](const Row& row, bool* inOrder = nullptr) {
            SCOPED_TRACE(row.what);
            scenario::Run r(d);
            r.write("in.wav", numberedWave(48000 * 10));
            r.write("src.wav", numberedWave(1000));
            auto res = r.run(row.keys + "wait 500ms\nkey esc\n", {"src.wav"}, machineFile(kLineRecorded + "[analog]\nline = " + row.line + "\n"),
                             withState(r, tap(r)));
            EXPECT_EQ(res.exitCode, 0) << res.err;
            expectChannelsHalted(r.exitState());
            if (inOrder) {
                // From the first frame captured after "l" (1.8 s) on, every frame once and in
                // order: PCM out halts while it stands on the capture's entry and after the entry
                // capture has just left, which leaves gaps, not repeated frames.
                const Heard h = heard(r);
                EXPECT_GT(h.frames.size(), size_t(2 * 48000));
                *inOrder = !h.frames.empty() && h.frames[0] >= 48000 &&
                           h.frames == range(h.frames[0], h.frames[0] + int64_t(h.frames.size()));
            }
            return count(res.out, "записи в порт");
        };
        const std::string wave = "wave in.wav";
        const size_t none = writes({"no loopback", openTab + kLoopAcl.click() + "wait 3s\n", "tone 750 +6"});
        bool inOrder = false;
        EXPECT_EQ(writes({"aclNone", openTab + kLoopAcl.click() + "key l\nwait 3s\nkey s\n", wave}, &inOrder), none);
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(writes({"aclNone, overloading", openTab + kLoopAcl.click() + "key l\nwait 3s\nkey s\n", "tone 750 +6"}), none);
        EXPECT_GT(writes({"default control, overloading", openTab + "key l\nwait 3s\nkey s\n", "tone 750 +6"}), none);
    }
}

// ---- every way out ----

// Ctrl + Right Shift in the middle of a recording or of the loopback: the exit procedure halts
// PCM in and PCM out, which ran a moment before; the recording is a complete file of the input.
TEST(IchTransfer, CtrlRightShiftInATransferLeavesBothChannelsHalted) {
    struct Row {
        const char* what;
        const char* key;
        bool pcmOutRan;
    } rows[] = {{"recording", "r", false}, {"loopback", "l", true}};
    for (const char* d : kIch) {
        for (auto& row : rows) [&] {
            SCOPED_TRACE(std::string(d) + ": " + row.what);
            scenario::Run r(d);
            r.write("in.wav", numberedWave(48000 * 10));
            r.write(std::string(d) + ".ini", settings("To Name=rec.wav\r\nRecording Freq=48000\r\n"));
            auto res = r.run("wait 1s\nkey " + std::string(row.key) + "\nwait 2s\nstate during.txt\ndown lctrl\ndown rshift\nwait 500ms\n",
                             {}, machineFile(kLineRecorded), withState(r, {"--audio-in=" + r.path("in.wav")}));
            EXPECT_EQ(res.exitCode, 0) << res.err;
            const auto during = r.exitState("during.txt");
            EXPECT_EQ(during.at("ich.pcm-in").substr(0, 5), "CR:01") << during.at("ich.pcm-in");
            EXPECT_EQ(during.at("ich.pcm-out").substr(0, 5), row.pcmOutRan ? "CR:01" : "CR:00") << during.at("ich.pcm-out");
            expectChannelsHalted(r.exitState());
            if (std::string(row.key) == "r") {
                const std::string s = samples(r, "rec.wav");
                EXPECT_EQ(r.read("rec.wav").size(), 44 + s.size());
                const auto got = numbers(s);
                ASSERT_GT(got.size(), size_t(48000));
                EXPECT_TRUE(got == range(got[0], got[0] + int64_t(got.size())));
            }
        }();
    }
}

}  // namespace
