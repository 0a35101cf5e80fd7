// The end of every run: the final log line, the error screen's way out, the keyboard left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenario/run_test.h"
#include "tests/support/files.h"

namespace {

// The texts of the log's entries, without their time stamps, and "" for each empty line.
std::vector<std::string> logTexts(const std::string& log) {
    std::vector<std::string> out;
    size_t a = 0;
    while (a < log.size()) {
        size_t e = log.find("\r\n", a);
        if (e == std::string::npos) e = log.size();
        std::string line = log.substr(a, e - a);
        out.push_back(line.size() > 15 ? line.substr(15) : line);
        a = e + 2;
    }
    return out;
}

// The entries that end the program (not information lines), in order.
std::vector<std::string> fatalTexts(const std::string& log) {
    std::vector<std::string> out;
    for (auto& t : logTexts(log))
        if (!t.empty() && t[0] != ':') out.push_back(t);
    return out;
}

using testfiles::count;

TEST(Exit, EscEndsWithTheHaltLineAndAnEmptyLogLine) {
    scenario::Run r;
    auto res = r.run("wait 500ms\nkey esc\n");
    EXPECT_EQ(res.exitCode, 0) << res.err;
    std::string log = r.log();
    const std::string halt = " . Kesmora: Halt. Zero ExitCode.\r\n\r\n";
    ASSERT_GE(log.size(), halt.size());
    EXPECT_EQ(log.substr(log.size() - halt.size()), halt) << log;
    EXPECT_EQ(fatalTexts(log), std::vector<std::string>{". Kesmora: Halt. Zero ExitCode."});
    EXPECT_TRUE(res.out.ends_with("\n\nAddLog: . Kesmora: Halt. Zero ExitCode.\n")) << res.out;
    EXPECT_EQ(count(res.out, "AddLog: "), 1u) << res.out;
    // The start-up lines come first and are information only.
    auto texts = logTexts(log);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], ": Kesmora: Program file " + r.programPath() + ".exe");
    EXPECT_EQ(texts[1].rfind(": Kesmora: ", 0), 0u) << texts[1];
    EXPECT_NE(texts[1].find("real mode"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[2].rfind(": Kesmora: Compiled by ", 0), 0u) << texts[2];
}

TEST(Exit, AFatalLogEntryGivesTwoEntriesAndTwoAddLogLines) {
    scenario::Run r;
    auto res = r.run("wait 500ms\nhold rshift\nhold lctrl\nwait 500ms\n");
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_EQ(fatalTexts(r.log()),
              (std::vector<std::string>{"Kesmora: User-halt signal detected...", ". Kesmora: Halt. Zero ExitCode."}));
    EXPECT_TRUE(res.out.ends_with("\n\nAddLog: Kesmora: User-halt signal detected...\n\n\nAddLog: . Kesmora: Halt. Zero ExitCode.\n"))
        << res.out;
    EXPECT_EQ(count(res.out, "AddLog: "), 2u) << res.out;
    EXPECT_EQ(count(r.log(), "\r\n\r\n"), 1u) << "only the closing entry is followed by an empty line";
}

TEST(Exit, ARunTimeErrorIsLoggedWithItsFaultAddressAfterCtrlRightShift) {
    scenario::Run r;
    auto res = r.run("wait 500ms\nfault runerror 201\nwait 2s\nhold rshift\nhold rctrl\nwait 500ms\n");
    EXPECT_EQ(res.exitCode, 201) << res.err;
    auto fatal = fatalTexts(r.log());
    ASSERT_EQ(fatal.size(), 1u) << r.log();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(fatal[0], m,
                                 std::regex(R"(\. Kesmora: Fatal program error: Range check at \$([0-9A-F]{4}:[0-9A-F]{4})\.)")))
        << fatal[0];
    EXPECT_NE(m[1].str(), "0000:0000");
    // The line goes to standard output too, and the run time reports the same address.
    EXPECT_TRUE(res.out.ends_with("\n\nAddLog: " + fatal[0] + "\nRuntime error 201 at " + m[1].str() + ".\n"))
        << res.out;
    EXPECT_EQ(r.log().substr(r.log().size() - 4), "\r\n\r\n");
}

TEST(Exit, AnExplicitHaltWithACodeShowsItsTextAndTheZeroAddress) {
    struct Row {
        const char* how;
        int code;
        const char* line;
    } rows[] = {
        {"halt", 255, ". Kesmora: Unknow # 255 at $0000:0000."},
        {"halt", 2, ". Kesmora: DOS error: File not found at $0000:0000."},
        {"halt", 7, ". Kesmora: DOS error: unknown #   7 at $0000:0000."},
    };
    for (auto& row : rows) {
        scenario::Run r;
        auto res = r.run(std::string("wait 200ms\nfault ") + row.how + " " + std::to_string(row.code) +
                         "\nwait 1s\nhold rshift\nhold rctrl\nwait 500ms\n");
        EXPECT_EQ(res.exitCode, row.code) << res.err;
        EXPECT_EQ(fatalTexts(r.log()), std::vector<std::string>{row.line});
        EXPECT_TRUE(res.out.ends_with(std::string("\n\nAddLog: ") + row.line + "\n")) << res.out;
        EXPECT_EQ(count(res.out, "AddLog: "), 1u) << res.out;
    }
}

TEST(Exit, TheErrorScreenWaitsForCtrlWithRightShiftOnly) {
    // Keys, left Shift with Ctrl and Esc do not leave it; the run reaches its time limit, whose
    // halt keys (Right Shift with the left Ctrl already held) leave it: its closing line is the
    // only fatal text.
    scenario::Run r;
    auto res = r.run("wait 200ms\nfault runerror 100\nwait 500ms\nkey esc\nhold lshift\nhold lctrl\nwait 2s\n", {}, "",
                     {"--time-limit=4"});
    EXPECT_EQ(res.exitCode, 124) << res.err;
    EXPECT_NE(res.err.find("time limit of 4 s machine time reached"), std::string::npos) << res.err;
    auto fatal = fatalTexts(r.log());
    ASSERT_EQ(fatal.size(), 1u) << r.log();
    EXPECT_EQ(fatal[0].rfind(". Kesmora: I/O error: Disk read error at $", 0), 0u) << fatal[0];
}

TEST(Exit, KeysHeldWhenTheErrorHappensLeaveAfterTheFirstFrame) {
    scenario::Run r;
    // The fault comes before the idle chain sees the halt keys.
    auto res = r.run("wait 200ms\nhold rshift\nhold rctrl\nfault runerror 203\n", {}, "", {"--time-limit=2"});
    EXPECT_EQ(res.exitCode, 203) << res.err;
    auto fatal = fatalTexts(r.log());
    ASSERT_EQ(fatal.size(), 1u) << r.log();
    EXPECT_EQ(fatal[0].rfind(". Kesmora: Fatal program error: Heap overflow error at $", 0), 0u) << fatal[0];
}

TEST(Exit, LocksLightsAndTheKeyBufferAreClearedAfterEveryEnd) {
    const std::string locks = "press caps\npress num\npress scroll\npress insert\nwait 100ms\n";
    struct Row {
        const char* name;
        const char* end;
        int code;
    } rows[] = {
        {"esc", "key esc a b c\n", 0},
        {"user halt", "key a b c\nhold rshift\nhold rctrl\nwait 100ms\n", 0},
        {"run-time error", "fault runerror 201\nwait 300ms\nkey a b c\nhold rshift\nhold rctrl\nwait 100ms\n", 201},
        {"explicit halt", "key x y\nfault halt 255\nwait 300ms\nhold rshift\nhold rctrl\nwait 100ms\n", 255},
    };
    for (auto& row : rows) {
        scenario::Run r;
        auto res = r.runWithState("wait 200ms\n" + locks + row.end + "wait 1s\n");
        EXPECT_EQ(res.exitCode, row.code) << row.name << res.err;
        auto st = r.exitState();
        EXPECT_EQ(st["keyboard.flags"].substr(2), "00") << row.name;
        EXPECT_EQ(st["keyboard.leds"], "00") << row.name;
        EXPECT_EQ(st["keyboard.led-bytes"], "00") << row.name << ": one indicator byte, all lights out";
        EXPECT_EQ(st["keyboard.buffered"], "0") << row.name;
    }
}

TEST(Exit, UnderWindowsTheLocksAndLightsStay) {
    // Either answer of the multiplex checks means Windows.
    for (const char* mode : {"enhanced", "standard"}) {
        scenario::Run r;
        auto res = r.runWithState("wait 200ms\npress caps\npress num\nwait 100ms\nkey esc a\nwait 1s\n", {},
                                  std::string("[multiplex]\nwindows = yes\nwindows-mode = ") + mode + "\n");
        EXPECT_EQ(res.exitCode, 0) << mode << res.err;
        auto st = r.exitState();
        EXPECT_EQ(st["keyboard.flags"].substr(2), "60") << mode;
        EXPECT_EQ(st["keyboard.led-bytes"], "") << mode;
        EXPECT_EQ(st["keyboard.buffered"], "0") << mode;
        EXPECT_EQ(fatalTexts(r.log()), std::vector<std::string>{". Kesmora: Halt. Zero ExitCode."}) << mode;
    }
}

TEST(Exit, AnErrorExitAfterGraphicsModeWasLeftSkipsTheErrorScreen) {
    // The first log line of the start-up cannot be written: graphics mode is left, the run
    // ends with 255, and the exit procedure neither draws nor waits for the halt keys.
    scenario::Run r;
    r.write("duvo686.log", "");
    ASSERT_EQ(::chmod(r.path("duvo686.log").c_str(), 0444), 0);
    auto res = r.runWithState("press caps\nkey a\nwait 1s\n");
    EXPECT_EQ(res.exitCode, 255) << res.err;
    EXPECT_EQ(res.err.find("time limit"), std::string::npos) << res.err;
    // Once at start-up and once for the final line.
    EXPECT_EQ(res.out, "\n\nError # 5 at time open log file...\n\n\nError # 5 at time open log file...\n");
    auto st = r.exitState();
    EXPECT_EQ(st["keyboard.flags"].substr(2), "00");
    EXPECT_EQ(st["keyboard.buffered"], "0");
}

TEST(Exit, DriverAndModeFailuresAreFatalLogEntries) {
    struct Row {
        const char* settings;  // lines of section KesmInfo
        bool removeDriver;
        const char* message;
    } rows[] = {
        {"", true, "Kesmora: InitGraph: Graphics error: Device driver file not found (BGI256.BGI)."},
        {"GrPath=nosuch\r\n", false, "Kesmora: InitGraph: Graphics error: Device driver file not found (BGI256.BGI)."},
        {"GrModeP70=7\r\n", false, "Kesmora: InitGraph: Graphics error: Invalid graphics mode for selected driver."},
        {"GrDriverP70=+vesa\r\n", false,
         "Kesmora: InstallUserDriver: Graphics error: Invalid device driver file (+VESA.BGI)."},
    };
    for (auto& row : rows) {
        scenario::Run r;
        r.write("duvo686.ini", std::string("[KesmInfo]\r\n") + row.settings);
        if (row.removeDriver) std::remove(r.path("bgi256.bgi").c_str());
        auto res = r.run("wait 500ms\nkey esc\n");
        EXPECT_EQ(res.exitCode, 0) << row.message << res.err;
        EXPECT_EQ(fatalTexts(r.log()), (std::vector<std::string>{row.message, ". Kesmora: Halt. Zero ExitCode."}));
        EXPECT_EQ(res.out, std::string("\n\nAddLog: ") + row.message + "\n\n\nAddLog: . Kesmora: Halt. Zero ExitCode.\n");
        // Nothing was started: no start-up lines.
        EXPECT_EQ(r.log().find(": Kesmora: Program file"), std::string::npos);
    }
}

}  // namespace
