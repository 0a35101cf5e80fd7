// The deliverables run headless: start-up, the main loop, the user halt and the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/scenario/run_test.h"

namespace {



// The log line that carries text, without its CR LF; empty when there is none.
std::string logLine(const std::string& log, const std::string& text) {
    size_t p = log.find(text);
    if (p == std::string::npos) return {};
    size_t a = log.rfind("\r\n", p);
    a = a == std::string::npos ? 0 : a + 2;
    return log.substr(a, log.find("\r\n", p) - a);
}

TEST(MainLoop, EscEndsWithExitCodeZeroInEveryDeliverable) {
    for (const char* d : {"duvo686", "duvoich-i865", "duvoich-i810"}) {
        for (const char* key : {"esc", "ctrl+["}) {  // the character decides, not the scan code
            scenario::Run r(d);
            auto res = r.run(std::string("wait 1s\nkey ") + key + "\n");
            EXPECT_EQ(res.exitCode, 0) << d << " " << key << res.err;
            EXPECT_EQ(res.out.find("User-halt"), std::string::npos) << d;
            EXPECT_EQ(res.err.find("time limit"), std::string::npos) << d << res.err;
        }
    }
}

TEST(MainLoop, ControlWithRightShiftHaltsTheProgram) {
    for (const char* ctrl : {"lctrl", "rctrl"}) {
        scenario::Run r;
        auto res = r.run(std::string("wait 500ms\nhold rshift\nhold ") + ctrl + "\nwait 1s\n");
        EXPECT_EQ(res.exitCode, 0) << ctrl << res.err;
        EXPECT_NE(res.out.find("\n\nAddLog: Kesmora: User-halt signal detected...\n"), std::string::npos)
            << ctrl << ":" << res.out;
        EXPECT_NE(logLine(r.log(), "Kesmora: User-halt signal detected..."), "") << r.log();
    }
}

TEST(MainLoop, LeftShiftWithControlDoesNotHalt) {
    scenario::Run r;
    auto res = r.run("wait 500ms\nhold lshift\nhold lctrl\nwait 1s\nrelease lctrl\nrelease lshift\nkey esc\n");
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_EQ(res.out.find("User-halt"), std::string::npos) << res.out;
    EXPECT_EQ(r.exists("duvo686.log") ? r.log().find("User-halt") : std::string::npos, std::string::npos);
}

TEST(MainLoop, ReadOnlyLogFileStopsWithErrorFive) {
    scenario::Run r;
    r.write("duvo686.log", "");
    ASSERT_EQ(::chmod(r.path("duvo686.log").c_str(), 0444), 0);
    auto res = r.run("hold rshift\nhold rctrl\nwait 1s\n");
    EXPECT_EQ(res.exitCode, 255) << res.err;
    EXPECT_NE(res.out.find("\n\nError # 5 at time open log file...\n"), std::string::npos) << res.out;
    EXPECT_EQ(r.log(), "");
}

TEST(MainLoop, LogLinesCarryDateAndTimeOfTheMachineClock) {
    struct Row {
        const char* start;
        const char* stamp;
    } rows[] = {
        {"2026-03-05 09:07:03.2", " 5. 3  9: 7: 3 "},
        {"2026-12-21 23:59:59.97", "21.12 24: 0: 0 "},  // the last ticks of the day read hour 24
        {"2026-01-31 05:03:59.5", "31. 1  5: 3:60 "},   // tick remainder 1080..1091 reads second 60
        {"2026-10-09 13:45:00.2", " 9.10 13:45: 1 "},  // 18 ticks a second run ahead of the clock
    };
    for (auto& row : rows) {
        scenario::Run r;
        auto res = r.run("hold rshift\nhold rctrl\nwait 100ms\n", {}, std::string("[clock]\nstart = ") + row.start + "\n");
        ASSERT_EQ(res.exitCode, 0) << res.err;
        // The framework's start-up line is written before the units that take machine time.
        EXPECT_EQ(logLine(r.log(), "Library initialized"),
                  std::string(row.stamp) + ": Kesmora: Library initialized in real mode.")
            << row.start;
    }
}

TEST(MainLoop, BadMachineSettingsStopBeforeTheProgramStarts) {
    struct Row {
        const char* file;
        const char* message;
    } rows[] = {
        {"[clock]\nspeed = 3\n", "unknown setting 'clock.speed'"},
        {"[nosuch]\n", "unknown section [nosuch]"},
        {"[cpu]\nfpu = maybe\n", "expected yes or no"},
        {"[memory]\nheap-kb = 1\n", "out of range"},
        {"[clock]\nstart = yesterday\n", "expected 'host'"},
        {"[clock]\nstart = 2026-02-29 10:00:00\n", "expected 'host'"},  // no such day
        {"[clock]\nstart = 1979-12-31 23:59:59\n", "the CMOS clock holds the years 1980 to 2099"},
        {"[clock]\nstart = 2100-01-01 00:00:00\n", "the CMOS clock holds the years 1980 to 2099"},
        {"mode = real\n", "outside a section"},
    };
    for (auto& row : rows) {
        scenario::Run r;
        auto res = r.run("key esc\n", {}, row.file);
        EXPECT_EQ(res.exitCode, 2) << row.file;
        EXPECT_NE(res.err.find(row.message), std::string::npos) << res.err;
        EXPECT_NE(res.err.find("machine.ini:"), std::string::npos) << res.err;
        EXPECT_EQ(res.out, "");
        EXPECT_FALSE(r.exists("duvo686.log"));
    }
}

TEST(MainLoop, BadScriptLinesAreRejectedWithTheirLineNumber) {
    struct Row {
        const char* script;
        const char* message;
    } rows[] = {
        {"wait 1s\njump\n", "input.script:2: unknown command 'jump'"},
        {"key nokey\n", "input.script:1: unknown key 'nokey'"},
        {"wait soon\n", "input.script:1: bad duration"},
        {"hold caps\n", "input.script:1: not a shift key"},
    };
    for (auto& row : rows) {
        scenario::Run r;
        auto res = r.run(row.script);
        EXPECT_EQ(res.exitCode, 2);
        EXPECT_NE(res.err.find(row.message), std::string::npos) << res.err;
    }
}

TEST(MainLoop, NoCoprocessorEndsWithCode255) {
    scenario::Run r;
    auto res = r.run("key esc\n", {}, "[cpu]\nfpu = no\n");
    EXPECT_EQ(res.exitCode, 255);
    EXPECT_EQ(res.out, "Numeric co-processor required\n");
}

TEST(MainLoop, AProgramThatOutlivesItsScriptIsStoppedByTheTimeLimit) {
    scenario::Run r;
    auto res = r.run("wait 1s\n", {}, "", {"--time-limit=5"});
    EXPECT_EQ(res.exitCode, 124);
    EXPECT_NE(res.err.find("time limit of 5 s machine time reached"), std::string::npos) << res.err;
}

TEST(MainLoop, AnUnconsumedKeyStaysAndOnlyEscEnds) {
    // "x" is consumed by nobody; the loop keeps running until Esc replaces it.
    scenario::Run r;
    auto res = r.run("key x\nwait 2s\nkey esc\n", {}, "", {"--time-limit=10"});
    EXPECT_EQ(res.exitCode, 0) << res.err;
}

}  // namespace
