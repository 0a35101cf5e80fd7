// Host options and input typed on standard input.
#include <gtest/gtest.h>

#include <gtest/gtest-spi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/scenario/run_test.h"
#include "tests/support/files.h"

namespace {

TEST(Host, TypedInputOnTheVirtualClockEndsTheProgram) {
    scenario::Run r;
    auto res = r.runLive("wait 1s\nkey esc\n", {"--display=none", "--clock=virtual"});
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_NE(res.err.find("running headless"), std::string::npos) << res.err;
    EXPECT_NE(res.out.find("AddLog: . Kesmora: Halt. Zero ExitCode."), std::string::npos) << res.out;
}

TEST(Host, TypedInputThatEndsWithoutEscStopsTheRunAfterItsBound) {
    scenario::Run r;
    auto res = r.runLive("wait 100ms\n", {"--clock=virtual", "--time-limit=2"});
    EXPECT_EQ(res.exitCode, 124);
    EXPECT_NE(res.err.find("standard input ended and the program is still running after 2 s"), std::string::npos)
        << res.err;
}

TEST(Host, AnExhaustedScriptIsNamedInTheTimeLimitMessage) {
    scenario::Run r;
    auto res = r.run("wait 1s\nwait 250\n");
    EXPECT_EQ(res.exitCode, 124);
    EXPECT_NE(res.err.find("time limit of 61 s machine time reached; the script ended at 1.25 s"), std::string::npos)
        << res.err;
}

TEST(Host, ARunThatHangsIsKilledAndItsScriptNamed) {
    scenario::Run r;
    r.setWallLimit(1);
    scenario::Result res;
    auto start = std::chrono::steady_clock::now();
    EXPECT_NONFATAL_FAILURE(res = r.run("wait 30s\nkey esc\n", {}, "", {"--clock=real"}),
                            "input.script:\nwait 30s\nkey esc");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(res.exitCode, 128 + 9);
}

TEST(Host, BadHostOptionsStopBeforeTheProgramStarts) {
    struct Row {
        const char* option;
        const char* message;
    } rows[] = {
        {"--display=tv", "--display=auto|none|window"},
        {"--clock=fast", "--clock=virtual|real"},
        {"--time-limit=soon", "--time-limit needs seconds"},
        {"--time-limit=1e300", "--time-limit needs seconds"},
        {"--time-limit=nan", "--time-limit needs seconds"},
        {"--colour=red", "unknown host option --colour"},
    };
    for (auto& row : rows) {
        scenario::Run r;
        auto res = r.run("key esc\n", {}, "", {row.option});
        EXPECT_EQ(res.exitCode, 2) << row.option;
        EXPECT_NE(res.err.find(row.message), std::string::npos) << res.err;
        EXPECT_EQ(res.out, "");
    }
}

TEST(Host, HelpWhateverComesAfterIt) {
    const std::vector<std::vector<std::string>> asks = {
        {"--help"}, {"-h"}, {"-h", "song.wav"}, {"--help", "--colour=red"}, {"--colour=red", "-h"}, {"song.wav", "-h", "P"},
    };
    for (auto& ask : asks) {
        scenario::Run r;
        std::vector<std::string> argv{r.programPath()};
        argv.insert(argv.end(), ask.begin(), ask.end());
        auto res = r.runArgs(argv);
        EXPECT_EQ(res.exitCode, 0) << ask[0] << res.err;
        EXPECT_EQ(res.out.rfind("usage: duvo686", 0), 0u) << ask[0];
        EXPECT_FALSE(r.exists("duvo686.log")) << "the program did not run";
    }
    // Behind "--", "-h" is the program's parameter: a WAVE file of that name.
    scenario::Run r;
    auto res = r.run("wait 200ms\nkey esc\n", {"-h"});
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_EQ(res.out.find("usage:"), std::string::npos);
}

// Standard input from a pipe or a file is for the headless host, display or not.
TEST(Host, PipedInputRunsHeadlessWithADisplayThere) {
    scenario::Run r;
    r.setEnv("DISPLAY", ":59999");  // no server there: a window would not open
    auto res = r.runLive("wait 1s\nkey esc\n", {"--clock=virtual"});
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_NE(res.err.find("running headless"), std::string::npos) << res.err;
    EXPECT_EQ(res.err.find("no window"), std::string::npos) << res.err;
}

TEST(Host, AScriptsRelativeFileNamesAreTakenFromTheBaseDirectory) {
    scenario::Run r;
    std::filesystem::create_directory(r.path("caller"));
    auto res = r.run("wait 200ms\nscreenshot shot.png\nstate s.txt\nkey esc\n", {}, "", {"--base-dir=" + r.path("caller")});
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_TRUE(r.exists("caller/shot.png"));
    EXPECT_TRUE(r.exists("caller/s.txt"));
    EXPECT_FALSE(r.exists("shot.png"));
    res = r.run("wait 200ms\nscreenshot shot.png\nkey esc\n");
    EXPECT_TRUE(r.exists("shot.png")) << "without it, from the current directory";
}

TEST(Host, TheErrorScreenIsAnnouncedOnceOnStandardError) {
    scenario::Run r;
    auto res = r.run("wait 200ms\nfault runerror 201\nwait 2s\nhold rshift\nhold rctrl\nwait 500ms\n");
    EXPECT_EQ(res.exitCode, 201);
    const std::string say = "the program ended with run-time error 201 at ";
    auto at = res.err.find(say);
    ASSERT_NE(at, std::string::npos) << res.err;
    EXPECT_EQ(res.err.find(say, at + 1), std::string::npos) << "once";
    EXPECT_NE(res.err.find("shows its error screen; Ctrl+Right Shift leaves it"), std::string::npos) << res.err;
    res = r.run("wait 200ms\nfault halt 7\nwait 1s\nhold rshift\nhold lctrl\nwait 500ms\n");
    EXPECT_NE(res.err.find("the program ended with a halt with exit code 7"), std::string::npos) << res.err;
    res = r.run("wait 200ms\nkey esc\n");
    EXPECT_EQ(res.err.find("error screen"), std::string::npos) << res.err;
}

// A program that ends through a fatal text has the host name it and the log on standard error,
// in one line; the exit code stays the framework's. The closing "." line alone (Esc, a run-time
// error) and a fatal text of a program already ending are no such end.
TEST(Host, AFatalTextThatEndsTheProgramIsNamedOnStandardErrorWithTheLog) {
    struct Row {
        const char* what;
        std::string script;
        const char* wave;  // the command line's file, "" for none
        const char* text;  // "" for no line
        int code;
    } rows[] = {
        {"a bad WAVE file", "wait 2s\nkey esc\n", "RIFF with a wrong length", "RIFF-длина не верна", 0},
        {"the user halt", "wait 1s\nhold rshift\nhold rctrl\nwait 500ms\n", "", "Kesmora: User-halt signal detected...", 0},
        {"Esc", "wait 1s\nkey esc\n", "", "", 0},
        {"a run-time error", "wait 1s\nfault runerror 201\nwait 500ms\nhold rshift\nhold rctrl\nwait 500ms\n", "", "",
         201},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        scenario::Run r;
        std::vector<std::string> params;
        if (*row.wave) {
            r.write("bad.wav", row.wave);
            params.push_back("bad.wav");
        }
        auto res = r.run(row.script, params);
        EXPECT_EQ(res.exitCode, row.code) << res.err;
        const std::string line = std::string("duvo686: the program ended with the fatal text \"") + row.text +
                                 "\"; its log: " + r.path("duvo686.log") + "\n";
        if (*row.text) {
            EXPECT_NE(res.err.find(line), std::string::npos) << res.err;
        }
        EXPECT_EQ(res.err.find("fatal text") != std::string::npos, *row.text != 0) << res.err;
    }
}

// Every host option and machine setting that --help lists is in the README's tables.
TEST(Host, TheReadmeNamesEveryOptionAndSettingOfTheHelp) {
    scenario::Run r;
    auto res = r.run("", {}, "", {"--help"});
    ASSERT_EQ(res.exitCode, 0);
    const std::string readme = testfiles::slurp(DUVO_SOURCE_DIR "/README.md");
    std::smatch mt;
    int seen = 0;
    std::string help = res.out;
    for (std::regex re(R"(\n  (--[a-z-]+=|[a-z]+\.[a-z-]+ = ))"); std::regex_search(help, mt, re); help = mt.suffix()) {
        std::string name = mt[1].str();
        name = name.substr(0, name.find_first_of(" ="));
        // A row names it in backquotes (one row may name several, as the analog inputs).
        std::regex row(R"(\n\|[^\n]*`)" + std::regex_replace(name, std::regex(R"([.])"), R"(\.)") + "[`=]");
        EXPECT_TRUE(std::regex_search(readme, row)) << name;
        ++seen;
    }
    EXPECT_GT(seen, 20);
}

#ifdef DUVO_WINDOW
// Without a display the window front-end gives way to the headless one, which reads the input.
TEST(Host, AWindowThatCannotOpenFallsBackToHeadless) {
    scenario::Run r;
    auto res = r.runLive("wait 1s\nkey esc\n", {"--display=window", "--clock=virtual", "--time-limit=5"});
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_NE(res.err.find("no window; running headless"), std::string::npos) << res.err;
}
#endif

}  // namespace
