// The ends of a run from outside the program, during playback ("p"), recording ("r") and the
// loopback monitor ("l"): SIGINT, SIGTERM and SIGHUP under the real clock (and once under the
// virtual one), and the time limit. Each ends the program as its halt keys do: its exit
// procedures run, the recording keeps every frame that reached the disk under a header that
// says so, the controller is stopped with its interrupt given back, the editor's section is
// saved, and --audio-out and --state-at-exit are written; the exit code names the end.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/scenario/editor_support.h"
#include "tests/support/audio.h"

namespace {

using namespace editortest;

struct End {
    const char* what;
    int sig;  // 0: the time limit
    bool realClock;
};

// One run: the transfer of key, ended as end says once it has gone for 2 s.
void endTransfer(const End& end, const std::string& key) {
    SCOPED_TRACE(std::string(end.what) + (end.realClock ? "" : " (virtual clock)") + ", key " + key);
    scenario::Run r;
    const std::string input = numberedWave(48000 * 12);
    r.write("in.wav", input);
    r.write("src.wav", input);
    r.write("duvo686.ini", settings("To Name=rec.wav\r\nRecording Freq=48000\r\n", "src.wav", markers(0, 0, 0, 0, 0)));
    std::vector<std::string> options{"--audio-in=" + r.path("in.wav"), "--state-at-exit=" + r.path("state.txt"),
                                     "--audio-out=" + r.path("out.wav")};
    std::string script = "wait 1s\nkey " + key + "\nwait 2s\n";
    bool sent = false;
    if (end.sig) {
        // The transfer has run for 2 s when ready.txt is there; then the signal, once.
        script += "state ready.txt\nwait 1000000s\n";
        options.push_back(end.realClock ? "--clock=real" : "--clock=virtual");
        options.push_back("--time-limit=1000000");
        r.whileRunning([&](pid_t pid) {
            if (!sent && r.exists("ready.txt")) sent = ::kill(pid, end.sig) == 0;
        });
    } else {
        script += "wait 60s\n";
        options.push_back("--time-limit=3");
    }
    auto res = r.run(script, {"src.wav"}, machineFile("[codec]\nboot-regs = 1A:0404,1C:0000\n"), options);
    EXPECT_EQ(res.exitCode, end.sig ? 128 + end.sig : 124) << res.err;
    EXPECT_NE(res.err.find(end.sig ? std::string(end.what) + ": the program is ended as Ctrl+Right Shift ends it"
                                   : "time limit of 3 s machine time reached; the program is ended as Ctrl+Right Shift"),
              std::string::npos)
        << res.err;
    // Through the halt keys and the exit procedures, to the closing line.
    const std::string log = r.log();
    EXPECT_NE(log.find("Kesmora: User-halt signal detected..."), std::string::npos) << log;
    EXPECT_NE(log.find(". Kesmora: Halt. Zero ExitCode."), std::string::npos) << log;
    EXPECT_NE(iniValue(r.read("duvo686.ini"), "Editor", "Insert Name"), "(none)");
    auto st = r.exitState();
    EXPECT_EQ(st["exit-code"], std::to_string(res.exitCode));
    expectControllerLeftAlone(st);
    auto out = testaudio::soxRead(r.path("out.wav"));
    EXPECT_EQ(out.rate, 48000);
    EXPECT_GT(out.frames(), 3u * 48000);
    if (key != "r") {
        EXPECT_FALSE(r.exists("rec.wav"));
        return;
    }
    expectWholeRecording(r, "rec.wav", 48000);
}

// Each end a test of its own: the runs on the real clock take their time.
void endEveryTransfer(const End& end) {
    for (const char* key : {"r", "p", "l"}) endTransfer(end, key);
}
TEST(EndFromOutside, SigintEndsTheProgramThroughItsHaltKeys) { endEveryTransfer({"SIGINT", SIGINT, true}); }
TEST(EndFromOutside, SigtermEndsTheProgramThroughItsHaltKeys) { endEveryTransfer({"SIGTERM", SIGTERM, true}); }
TEST(EndFromOutside, SighupEndsTheProgramThroughItsHaltKeys) { endEveryTransfer({"SIGHUP", SIGHUP, true}); }
TEST(EndFromOutside, TheTimeLimitEndsTheProgramThroughItsHaltKeys) { endEveryTransfer({"the time limit", 0, false}); }
TEST(EndFromOutside, ASignalOnTheVirtualClockEndsTheProgramThroughItsHaltKeys) {
    endTransfer({"SIGTERM", SIGTERM, false}, "l");
}

// The time box, an input box, takes no idle chain and so does not see the halt keys: 5 s later
// the run is switched off with the exit code of its end (--state-at-exit is written, the log has
// no closing line); a second signal takes its own course at once.
TEST(EndFromOutside, AProgramThatDoesNotEndIsSwitchedOffAfter5sOrByASecondSignal) {
    const std::string box = "wait 1s\nmouse 435 416\nwait 50ms\nbutton right down\nwait 50ms\nbutton right up\nwait 100ms\n";
    struct Row {
        const char* what;
        int signals;  // 0: the time limit
        int code;
        bool switchedOff;
    } rows[] = {{"the time limit", 0, 124, true}, {"SIGTERM", 1, 143, true}, {"SIGTERM twice", 2, 143, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        scenario::Run r;
        std::vector<std::string> options{"--state-at-exit=" + r.path("state.txt")};
        int sent = 0;
        auto last = std::chrono::steady_clock::now();
        if (row.signals) {
            options.push_back("--clock=real");
            r.whileRunning([&](pid_t pid) {
                auto now = std::chrono::steady_clock::now();
                if (sent < row.signals && r.exists("ready.txt") && now - last > std::chrono::milliseconds(300)) {
                    sent += ::kill(pid, SIGTERM) == 0;
                    last = now;
                }
            });
        } else {
            options.push_back("--time-limit=2");
        }
        auto t0 = std::chrono::steady_clock::now();
        auto res = r.run(box + "state ready.txt\nwait 60s\n", {}, "", options);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(res.exitCode, row.code) << res.err;
        EXPECT_EQ(r.log().find("User-halt signal detected"), std::string::npos) << r.log();
        EXPECT_EQ(res.err.find("the program had not ended 5 s later and was switched off") != std::string::npos,
                  row.switchedOff)
            << res.err;
        EXPECT_EQ(r.exists("state.txt"), row.switchedOff);
        if (row.signals == 1) {
            EXPECT_GT(took, 5.5);
        }
        if (row.signals == 2) {
            EXPECT_LT(took, 4.5);
        }
    }
}

}  // namespace
