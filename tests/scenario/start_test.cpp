// Starting the deliverables as a newcomer does: run.sh for each of them in the caller's
// directory, the font and driver files found from anywhere, and input from a pipe or a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scenario/run_test.h"
#include "tests/support/audio.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

const char* const kDeliverables[] = {"duvo686", "duvoich-i865", "duvoich-i810"};

// The run's directory as the caller's, without the font and driver files the harness puts there.
void withoutDataFiles(scenario::Run& r) {
    for (const char* f : {"cours16.fnt", "bgi256.bgi"}) fs::remove(r.path(f));
}

// The build's settings step on DIR/NAME.ini.
void settingsStep(const fs::path& ini) {
    std::string cmd = "python3 " DUVO_SOURCE_DIR "/tools/settings-defaults.py '" + ini.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A checkout under the run's directory (tree/): run.sh as it stands, the built binaries and data
// files in tree/build, a stand-in for install-deps.sh and a cmake on the PATH that only notes
// its arguments (the test builds nothing).
fs::path checkout(scenario::Run& r) {
    fs::path tree = r.path("tree");
    fs::create_directories(tree / "tools");
    fs::create_directories(tree / "build");
    fs::create_directories(tree / "bin");
    fs::copy_file(DUVO_SOURCE_DIR "/run.sh", tree / "run.sh");
    testfiles::put(tree / "tools/install-deps.sh", "#!/bin/sh\nexit 0\n");
    testfiles::put(tree / "bin/cmake", "#!/bin/sh\necho \"$*\" >>\"$(dirname \"$0\")/../cmake.log\"\n");
    for (auto p : {tree / "run.sh", tree / "tools/install-deps.sh", tree / "bin/cmake"})
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
    for (const char* d : kDeliverables) {
        fs::create_hard_link(fs::path(DUVO_BIN_DIR) / d, tree / "build" / d);
        settingsStep(tree / "build" / (std::string(d) + ".ini"));
    }
    for (const char* f : {"cours16.fnt", "bgi256.bgi"}) fs::copy_file(fs::path(DUVO_BIN_DIR) / f, tree / "build" / f);
    r.setEnv("PATH", (tree / "bin").string() + ":" + std::getenv("PATH"));
    return tree;
}

// A second of a 1 kHz tone, 16-bit stereo at 22050 Hz.
void toneFile(const std::string& path) {
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 2 -b 16 '" + path + "' synth 1 sine 1000 vol 0.3").c_str()), 0);
}

TEST(RunSh, BuildsAndStartsTheNamedDeliverableInTheCallersDirectory) {
    for (const char* d : kDeliverables) {
        scenario::Run r("duvo686", "", scenario::Run::kShortPath);  // "+" and a name hold 60 characters
        withoutDataFiles(r);
        fs::path tree = checkout(r);
        toneFile(r.path("tone.wav"));
        r.write("rec.script", "wait 2s\nkey r\nwait 1s\nkey s\nwait 300ms\nscreenshot shot.png\nkey esc\n");
        std::vector<std::string> argv{(tree / "run.sh").string()};
        if (std::string(d) != "duvo686") argv.push_back(d);
        for (const char* a : {"--script=rec.script", "tone.wav"}) argv.push_back(a);
        auto res = r.runArgs(argv);
        EXPECT_EQ(res.exitCode, 0) << d << res.err;
        EXPECT_NE(res.out.find("AddLog: . Kesmora: Halt. Zero ExitCode."), std::string::npos) << d << res.out;
        // The program that ran: its settings and log beside its binary, its report its board's.
        EXPECT_TRUE(fs::exists(tree / "build" / (std::string(d) + ".log"))) << d;
        const char* device = std::string(d) == "duvo686" ? "Device number 7," : "Device number 31,";
        EXPECT_NE(res.out.find(device), std::string::npos) << d;
        // The WAVE file, the script and its screenshot, and the recording are the caller's.
        EXPECT_NE(testfiles::slurp(tree / "build" / (std::string(d) + ".ini")).find("\r\n[tone.wav]\r\nScale X="),
                  std::string::npos)
            << d << ": the viewer showed tone.wav from the caller's directory";
        EXPECT_TRUE(r.exists("shot.png")) << d;
        ASSERT_TRUE(r.exists("noname1.wav")) << d;
        EXPECT_FALSE(fs::exists(tree / "build/noname1.wav")) << d;
        auto rec = testaudio::soxRead(r.path("noname1.wav"));
        EXPECT_EQ(rec.rate, 44100) << d;
        EXPECT_GT(rec.frames(), 30000u) << d;
        // Only that deliverable is built.
        std::string log = testfiles::slurp(tree / "cmake.log");
        EXPECT_NE(log.find("--target " + std::string(d) + "\n"), std::string::npos) << log;
        EXPECT_EQ(testfiles::count(log, "--target"), 1u) << log;
    }
}

TEST(RunSh, ItsHelpNamesTheDeliverablesThenTheProgramsOptions) {
    scenario::Run r;
    fs::path tree = checkout(r);
    for (const char* d : kDeliverables) {
        std::vector<std::string> argv{(tree / "run.sh").string()};
        if (std::string(d) != "duvo686") argv.push_back(d);
        argv.push_back("--help");
        auto res = r.runArgs(argv);
        EXPECT_EQ(res.exitCode, 0) << d << res.err;
        EXPECT_EQ(res.out.rfind("usage: ./run.sh [duvo686|duvoich-i865|duvoich-i810] [host options] [WAVE file "
                                "[parameters]]\n", 0),
                  0u)
            << res.out;
        EXPECT_NE(res.out.find("\nusage: " + std::string(d) + " [host options]"), std::string::npos) << d;
        EXPECT_FALSE(fs::exists(tree / "build" / (std::string(d) + ".log"))) << "the program did not run";
    }
}

// From any directory: the settings the build gave each binary name its files by its own
// directory; without them the host says in one line what to do.
TEST(DataFiles, EachBinaryFindsItsFontAndDriverFromAnyDirectory) {
    for (const char* d : kDeliverables) {
        scenario::Run r(d, std::string("bin/") + d, scenario::Run::kShortPath);
        for (const char* f : {"cours16.fnt", "bgi256.bgi"}) fs::rename(r.path(f), r.path(std::string("bin/") + f));
        settingsStep(r.path(std::string("bin/") + d + ".ini"));
        auto res = r.run("wait 1s\nscreenshot shot.png\nkey esc\n");
        EXPECT_EQ(res.exitCode, 0) << d << res.err;
        EXPECT_NE(res.out.find("AddLog: . Kesmora: Halt. Zero ExitCode."), std::string::npos) << d << res.out;
        EXPECT_EQ(res.err.find("was not found"), std::string::npos) << res.err;
        EXPECT_TRUE(r.exists("shot.png")) << d;
    }
}

// The build runs that step for each binary it makes.
TEST(DataFiles, TheBuildGaveEachBinaryTheKeys) {
    if (std::string(DUVO_BIN_DIR).size() + 12 > 60) GTEST_SKIP() << "the build directory is too long for the '+'";
    for (const char* d : kDeliverables) {
        std::string ini = testfiles::slurp(fs::path(DUVO_BIN_DIR) / (std::string(d) + ".ini"));
        auto at = ini.find("[KesmInfo]\r\n");
        ASSERT_NE(at, std::string::npos) << d;
        auto end = ini.find("\r\n[", at + 1);
        std::string section = ini.substr(at, end == std::string::npos ? std::string::npos : end - at);
        EXPECT_NE(section.find("\r\nFontName="), std::string::npos) << d << ": " << section;
        EXPECT_NE(section.find("\r\nGrPath="), std::string::npos) << d << ": " << section;
    }
}

TEST(DataFiles, WithoutThemTheHostSaysWhatToDo) {
    struct Row {
        const char* settings;  // the binary's own, in bin/
        const char* missing;
        int code;
    } rows[] = {
        // The driver first: a fatal log line, exit code 0.
        {"", "bgi256.bgi", 0},
        // Then the font: a run-time error and the error screen, left with its keys.
        {"[KesmInfo]\r\nGrPath=+\r\n", "cours16.fnt", 2},
    };
    for (auto& row : rows) {
        scenario::Run r("duvo686", "bin/duvo686");
        for (const char* f : {"cours16.fnt", "bgi256.bgi"}) fs::rename(r.path(f), r.path(std::string("bin/") + f));
        if (*row.settings) r.write("bin/duvo686.ini", row.settings);
        auto res = r.run("wait 1s\nhold rshift\nhold rctrl\nwait 500ms\n");
        EXPECT_EQ(res.exitCode, row.code) << res.err;
        const std::string say = std::string(row.missing) + " was not found; the font and driver files lie in " +
                                r.path("bin") + ": start the program there, or set FontName=+/cours16.fnt and GrPath=+ "
                                "under [KesmInfo] in " + r.path("bin/duvo686.ini");
        EXPECT_EQ(testfiles::count(res.err, say), 1u) << res.err;
        EXPECT_EQ(testfiles::count(res.err, "was not found"), 1u) << "one line: " << res.err;
    }
    // Where the binary has no such files either, the line says where to put them.
    scenario::Run r("duvo686", "bin/duvo686");
    withoutDataFiles(r);
    auto res = r.run("wait 1s\n");
    EXPECT_NE(res.err.find("bgi256.bgi was not found; put the font and driver files (cours16.fnt, bgi256.bgi) in the "
                           "current directory, or name them under [KesmInfo] in " + r.path("bin/duvo686.ini")),
              std::string::npos)
        << res.err;
    // A run that found them says nothing of the kind.
    scenario::Run ok;
    res = ok.run("wait 1s\nkey esc\n");
    EXPECT_EQ(res.err.find("was not found"), std::string::npos) << res.err;
}

// Input from a pipe or a file without a script: once, what it reads and when the run ends.
TEST(TypedInput, FromAPipeOrAFileTheHostSaysItReadsScriptCommands) {
    struct Row {
        std::vector<std::string> options;
        const char* bound;
    } rows[] = {{{"--clock=virtual"}, "60"}, {{"--clock=virtual", "--time-limit=2.5"}, "2.5"}};
    for (auto& row : rows) {
        scenario::Run r;
        auto res = r.runLive("wait 1s\nkey esc\n", row.options);
        EXPECT_EQ(res.exitCode, 0) << res.err;
        const std::string say = "duvo686: running headless: no script given, so it reads script commands from "
                                "standard input, one a line; the run ends " + std::string(row.bound) +
                                " s of machine time after that input ends\n";
        EXPECT_EQ(testfiles::count(res.err, say), 1u) << res.err;
    }
}

}  // namespace
