// Every way a user's transfer can end, through the binary: playback ("p"), recording ("r") and
// the loopback monitor ("l") ended by "s", by Ctrl + Right Shift, by a run-time error, by a
// fatal message (the codec stops answering while the program writes it) and, for recording, by
// a full disk. The controller is left stopped with its interrupt given back, and every recording
// is a WAVE file that sox reads, whose header matches its data and whose frames are the input's,
// in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/scenario/editor_support.h"

namespace {

using namespace editortest;

TEST(TransferEnds, EveryEndLeavesTheControllerFreeAndTheRecordingWhole) {
    const std::string halt = "wait 1s\ndown lctrl\ndown rshift\n";
    // A click on the master volume's slider: the mixer writes the codec during playback.
    const std::string masterClick = "click 40 37\nwait 400ms\n";
    // The record tab's level control from "off" to the maximum search (two steps round).
    const std::string recAcl = kTabRec.click() + kRecAcl.click() + kRecAcl.click();
    constexpr int64_t kFull = 44 + 5 * 32768 + 10000;  // disk.full-after
    struct Row {
        std::string what, before, key, end;
        int code;
        bool fullDisk = false;
    } rows[] = {
        {"playback, s", "", "p", "key s\nwait 1s\nkey esc\n", 0},
        {"playback, Ctrl + Right Shift", "", "p", halt, 0},
        {"playback, run-time error 201", "", "p", "fault runerror 201\n" + halt, 201},
        {"playback, the codec hangs", "", "p", "fault codec-silent\n" + masterClick + halt, 0},
        {"recording, s", "", "r", "key s\nwait 1s\nkey esc\n", 0},
        {"recording, Ctrl + Right Shift", "", "r", halt, 0},
        {"recording, run-time error 201", "", "r", "fault runerror 201\n" + halt, 201},
        {"recording, the codec hangs", recAcl, "r", "fault codec-silent\n" + halt, 0},
        {"recording, the disk fills", "", "r", "wait 3s\n" + halt, 101, true},
        {"loopback, s", "", "l", "key s\nwait 1s\nkey esc\n", 0},
        {"loopback, Ctrl + Right Shift", "", "l", halt, 0},
        {"loopback, run-time error 201", "", "l", "fault runerror 201\n" + halt, 201},
        {"loopback, the codec hangs", "", "l", "fault codec-silent\n" + halt, 0},
    };
    // Numbered frames: the left channel ramps over the whole range, so it overloads the level
    // control's meter every block.
    const std::string input = numberedWave(48000 * 12);
    // One row; an ASSERT ends the row, not the table.
    auto check = [&](const Row& row) {
        scenario::Run r;
        r.write("in.wav", input);
        r.write("src.wav", input);
        r.write("duvo686.ini", settings("To Name=rec.wav\r\nRecording Freq=48000\r\n", "src.wav", markers(0, 0, 0, 0, 0)));
        // The line input selected for recording at 0 dB; machineFile ends in its [disk] section.
        const std::string machine = machineFile((row.fullDisk ? "full-after = " + std::to_string(kFull) + "\n" : "") +
                                                "[codec]\nboot-regs = 1A:0404,1C:0000\n");
        auto res = r.run("wait 1s\n" + row.before + "key " + row.key + "\nwait 2s\n" + row.end, {"src.wav"}, machine,
                         {"--audio-in=" + r.path("in.wav"), "--state-at-exit=" + r.path("state.txt")});
        EXPECT_EQ(res.exitCode, row.code) << res.err;
        // The codec that stopped answering ended the run with its fatal message.
        const bool hung = row.end.find("codec-silent") != std::string::npos;
        EXPECT_EQ(r.log().find("Нет готовности primary codec") != std::string::npos, hung) << r.log();
        auto st = r.exitState();
        expectControllerLeftAlone(st);
        if (row.key == "p") return;
        if (row.key == "l") {
            EXPECT_FALSE(r.exists("rec.wav"));
            return;
        }
        // Most of a second of the input or more.
        size_t size = expectWholeRecording(r, "rec.wav", 40000);
        // The full disk ends the file where the space ended: five blocks and 2500 frames.
        if (row.fullDisk) {
            EXPECT_EQ(int64_t(size), kFull);
        }
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        check(row);
    }
}

}  // namespace
