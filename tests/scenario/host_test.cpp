// Host options and input typed on standard input.
#include <gtest/gtest.h>

#include <gtest/gtest-spi.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/scenario/run_test.h"
#include "tests/support/files.h"

namespace {

TEST(Host, TypedInputOnTheVirtualClockEndsTheProgram) {
    scenario::Run r;
    // The script is fed as typed input here, where run() gives it as a file, so exit code 0 shows
    // that the typed "key esc" arrived and was obeyed.
    auto res = r.runLive("wait 1s\nkey esc\n", {"--display=none", "--clock=virtual"});
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_NE(res.err.find("running headless"), std::string::npos) << res.err;
    EXPECT_NE(res.out.find("AddLog: . Kesmora: Halt. Zero ExitCode."), std::string::npos) << res.out;
}

TEST(Host, TypedInputThatEndsWithoutEscStopsTheRunAfterItsBound) {
    scenario::Run r;
    // Without a "key esc" nothing asks the program to end. The input is over after 100 ms, so the
    // 2 s limit ends the run, with exit code 124.
    auto res = r.runLive("wait 100ms\n", {"--clock=virtual", "--time-limit=2"});
    EXPECT_EQ(res.exitCode, 124);
    EXPECT_NE(res.err.find("standard input ended and the program is still running after 2 s"), std::string::npos)
        << res.err;
}

TEST(Host, AnExhaustedScriptIsNamedInTheTimeLimitMessage) {
    scenario::Run r;
    auto res = r.run("wait 1s\nwait 250\n");
    EXPECT_EQ(res.exitCode, 124);
    // A bare number in "wait" counts milliseconds: 1 s + 250 ms gives the 1.25 s at which the
    // script ended.
    EXPECT_NE(res.err.find("time limit of 61 s machine time reached; the script ended at 1.25 s"), std::string::npos)
        << res.err;
}

TEST(Host, ARunThatHangsIsKilledAndItsScriptNamed) {
    scenario::Run r;
    // One second of wall time against a script that needs 30 s on the real clock, so the kill
    // comes before "key esc".
    r.setWallLimit(1);
    scenario::Result res;
    auto start = std::chrono::steady_clock::now();
    // The hang makes run() record a test failure of its own. The macro catches it and passes only
    // if there is exactly one, non-fatal, whose text contains the script. The result is assigned
    // to a variable declared outside, to be checked afterwards.
    EXPECT_NONFATAL_FAILURE(res = r.run("wait 30s\nkey esc\n", {}, "", {"--clock=real"}),
                            "input.script:\nwait 30s\nkey esc");
    // Ten seconds leaves a slow machine room above the 1 s limit, yet stays well below the 30 s of
    // the script.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // 137, the shell's convention for a process ended by signal 9, SIGKILL.
    EXPECT_EQ(res.exitCode, 128 + 9);
}

TEST(Host, BadHostOptionsStopBeforeTheProgramStarts) {
    // Each option is paired with a part of its message. "1e300" and "nan" are readable as
    // floating-point numbers, so refusing them takes a check of the value besides one of the
    // syntax.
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
        // Nothing on standard output: the message went to standard error and the program printed
        // no line.
        EXPECT_EQ(res.out, "");
    }
}

// A machine file or script that is no file, cannot be read or is too large stops the run
// before the program starts (exit code 2), naming the file and why; a FIFO is not waited on.
// A UTF-8 byte-order mark at the start of either is passed over.
TEST(Host, AMachineFileOrScriptThatCannotBeReadStopsTheRunNamingIt) {
    scenario::Run r;
    r.setWallLimit(20);
    std::filesystem::create_directory(r.path("dir"));
    ASSERT_EQ(::mkfifo(r.path("fifo").c_str(), 0644), 0);
    r.write("huge", "");
    std::filesystem::resize_file(r.path("huge"), 64 << 20);  // sparse
    r.write("good.script", "wait 100ms\nkey esc\n");
    struct Row {
        std::string file, why;
    } rows[] = {
        {r.path("dir"), "it is a directory"},
        {r.path("fifo"), "it is a FIFO, not a file"},
        {"/dev/null", "it is a character device, not a file"},
        {r.path("huge"), "67108864 bytes, more than the 16777216 it may hold"},
        {r.path("missing"), "No such file or directory"},
    };
    for (auto& row : rows) {
        for (std::string what : {"machine file", "script"}) {
            SCOPED_TRACE(what + " " + row.file);
            std::vector<std::string> argv{r.exe(), "--front=headless"};
            argv.push_back(what == "script" ? "--script=" + row.file : "--script=" + r.path("good.script"));
            if (what != "script") argv.push_back("--machine=" + row.file);
            auto res = r.runArgs(argv);
            EXPECT_EQ(res.exitCode, 2) << res.err;
            EXPECT_NE(res.err.find(row.file + ": cannot read the " + what + ": " + row.why), std::string::npos) << res.err;
            EXPECT_EQ(res.out, "");
        }
    }
    // A file its user may not read.
    scenario::Run u;
    std::string why;
    if (u.unprivileged(&why)) {
        u.write("locked.ini", "[clock]\nmode = virtual\n");
        std::filesystem::permissions(u.path("locked.ini"), std::filesystem::perms::none);
        auto res = u.run("key esc\n", {}, "", {"--machine=" + u.path("locked.ini")});
        EXPECT_EQ(res.exitCode, 2) << res.err;
        EXPECT_NE(res.err.find(u.path("locked.ini") + ": cannot read the machine file: Permission denied"),
                  std::string::npos)
            << res.err;
    } else {
        std::cerr << "not checked, a file its user may not read: " << why << "\n";
    }
    // The mark is passed over: the first line is the section header and the first command.
    r.write("bom.ini", "\xEF\xBB\xBF[clock]\nstart = 2026-03-05 09:07:03\n");
    r.write("bom.script", "\xEF\xBB\xBFwait 100ms\nkey esc\n");
    auto res = r.runArgs({r.exe(), "--front=headless", "--machine=" + r.path("bom.ini"), "--script=" + r.path("bom.script")});
    EXPECT_EQ(res.exitCode, 0) << res.err;
}

TEST(Host, HelpWhateverComesAfterIt) {
    // Help wins in each position, even after "--colour=red", which on its own ends with exit code
    // 2.
    const std::vector<std::vector<std::string>> asks = {
        {"--help"}, {"-h"}, {"-h", "song.wav"}, {"--help", "--colour=red"}, {"--colour=red", "-h"}, {"song.wav", "-h", "P"},
    };
    for (auto& ask : asks) {
        scenario::Run r;
        // runArgs takes the whole command line, so the program's path has to come first.
        std::vector<std::string> argv{r.programPath()};
        argv.insert(argv.end(), ask.begin(), ask.end());
        auto res = r.runArgs(argv);
        EXPECT_EQ(res.exitCode, 0) << ask[0] << res.err;
        // rfind from position 0 can match only at the very start, so no other output may precede
        // the usage text.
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
    // "no window" is reported when a window was tried and failed. Its absence shows that piped
    // input chose the headless host without trying.
    EXPECT_EQ(res.err.find("no window"), std::string::npos) << res.err;
}

TEST(Host, AScriptsRelativeFileNamesAreTakenFromTheBaseDirectory) {
    scenario::Run r;
    std::filesystem::create_directory(r.path("caller"));
    auto res = r.run("wait 200ms\nscreenshot shot.png\nstate s.txt\nkey esc\n", {}, "", {"--base-dir=" + r.path("caller")});
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_TRUE(r.exists("caller/shot.png"));
    EXPECT_TRUE(r.exists("caller/s.txt"));
    // Has to be checked before the second run, which writes shot.png to this very place.
    EXPECT_FALSE(r.exists("shot.png"));
    res = r.run("wait 200ms\nscreenshot shot.png\nkey esc\n");
    EXPECT_TRUE(r.exists("shot.png")) << "without it, from the current directory";
}

TEST(Host, TheErrorScreenIsAnnouncedOnceOnStandardError) {
    scenario::Run r;
    // No "key esc" here: the two held keys leave the error screen. This run holds the right Ctrl,
    // the next one the left.
    auto res = r.run("wait 200ms\nfault runerror 201\nwait 2s\nhold rshift\nhold rctrl\nwait 500ms\n");
    EXPECT_EQ(res.exitCode, 201);
    const std::string say = "the program ended with run-time error 201 at ";
    auto at = res.err.find(say);
    ASSERT_NE(at, std::string::npos) << res.err;
    // Searching again from one past the first match finds a second announcement, if there is one.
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

// The README and the reference files under docs/ it links: what the user reads.
std::string readmeAndDocs() {
    const std::string readme = testfiles::slurp(DUVO_SOURCE_DIR "/README.md");
    std::string all = readme;
    std::smatch mt;
    int linked = 0;
    std::string rest = readme;
    for (std::regex re(R"(\]\((docs/[a-z-]+\.md)[#)])"); std::regex_search(rest, mt, re); rest = mt.suffix(), ++linked)
        all += testfiles::slurp(std::string(DUVO_SOURCE_DIR "/") + mt[1].str());
    EXPECT_GE(linked, 8) << "the README links its reference files";
    return all;
}

// A table row that names it in backquotes (one row may name several, as the analog inputs).
bool inARow(const std::string& docs, const std::string& name) {
    std::regex row(R"(\n\|[^\n]*`)" + std::regex_replace(name, std::regex(R"([.])"), R"(\.)") + "[` =]");
    return std::regex_search(docs, row);
}

// Every host option and machine setting that --help lists is in a table of the reference.
TEST(Host, TheReferenceNamesEveryOptionAndSettingOfTheHelp) {
    scenario::Run r;
    auto res = r.run("", {}, "", {"--help"});
    ASSERT_EQ(res.exitCode, 0);
    const std::string docs = readmeAndDocs();
    std::smatch mt;
    int seen = 0;
    std::string help = res.out;
    for (std::regex re(R"(\n  (--[a-z-]+=|[a-z]+\.[a-z-]+ = ))"); std::regex_search(help, mt, re); help = mt.suffix()) {
        std::string name = mt[1].str();
        name = name.substr(0, name.find_first_of(" ="));
        EXPECT_TRUE(inARow(docs, name)) << name;
        ++seen;
    }
    EXPECT_GT(seen, 20);
}

// Every key --state-at-exit writes, on either kind of board, is in the reference's table.
TEST(Host, TheReferenceNamesEveryKeyOfTheMachineState) {
    const std::string docs = readmeAndDocs();
    for (const char* d : {"duvo686", "duvoich-i865"}) {
        scenario::Run r(d);
        auto res = r.runWithState("wait 200ms\nkey esc\n");
        ASSERT_EQ(res.exitCode, 0) << res.err;
        auto state = r.exitState();
        EXPECT_GT(state.size(), 25u) << d;
        for (auto& [key, value] : state) {
            bool vector = key.rfind("ivt.7", 0) == 0;  // named as a range, ivt.70 .. ivt.77
            EXPECT_TRUE(vector ? inARow(docs, "ivt.70") && inARow(docs, "ivt.77") : inARow(docs, key)) << d << ": " << key;
        }
    }
}

// The links of the README and of docs/: every file and picture there, every anchor a heading of
// its file (as GitHub makes them: lower case, letters, digits, blanks as hyphens).
TEST(Host, TheLinksOfTheReadmeAndTheDocsLeadSomewhere) {
    namespace fs = std::filesystem;
    auto anchors = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("#", 0) == 0) {
                std::string a;
                for (char c : line.substr(line.find_first_not_of('#')))
                    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') a += static_cast<char>(std::tolower(c));
                    else if (c == ' ') a += '-';
                out.push_back(a.substr(a.find_first_not_of('-')));
            }
        return out;
    };
    std::vector<fs::path> files{DUVO_SOURCE_DIR "/README.md"};
    for (auto& e : fs::directory_iterator(DUVO_SOURCE_DIR "/docs"))
        if (e.path().extension() == ".md") files.push_back(e.path());
    int links = 0;
    for (auto& f : files) {
        const std::string text = testfiles::slurp(f);
        std::smatch mt;
        std::string rest = text;
        for (std::regex re(R"(\]\(([^)\s]*)\))"); std::regex_search(rest, mt, re); rest = mt.suffix()) {
            std::string target = mt[1].str();
            if (target.rfind("http", 0) == 0) continue;
            ++links;
            std::string file = target.substr(0, target.find('#')), anchor;
            if (target.find('#') != std::string::npos) anchor = target.substr(target.find('#') + 1);
            fs::path to = file.empty() ? f : f.parent_path() / file;
            ASSERT_TRUE(fs::exists(to)) << f.filename() << ": " << target;
            if (!anchor.empty()) {
                auto a = anchors(testfiles::slurp(to));
                EXPECT_NE(std::find(a.begin(), a.end(), anchor), a.end()) << f.filename() << ": " << target;
            }
        }
    }
    EXPECT_GT(links, 30);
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
