// Host names and text that code page 866 cannot hold: the program's own directory and its
// WAVE parameter reach it as aliases that lead back to the same files, and the lines of its
// settings file that it passes through come back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/scenario/editor_support.h"
#include "tests/scenario/run_test.h"
#include "tests/wave/wave_fixture.h"

namespace {

struct Name {
    const char* what;
    std::string name;
};

const Name kNames[] = {
    {"accented Latin", "josé-müller"},
    {"Cyrillic", "Проект звук"},
    {"CJK", "音楽"},
    {"Cyrillic and Latin with marks", "тонü"},
    {"Cyrillic and CJK", "звук音楽"},
    {"emoji", "🎵music"},
    {"invalid UTF-8", "caf\xE9-\xFF"},
    {"spaces", "my dir"},
    {"a backslash", "a\\b"},
};

// One value of a key line of the settings file.
std::string value(const std::string& ini, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(ini, m, std::regex("\n" + key + "=([^\r]*)\r"))) return "";
    return m[1];
}

TEST(HostNames, TheProgramsDirectoryAndItsWaveFileMayHoldAnyName) {
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.what);
        scenario::Run r("duvo686", n.name + "/duvo686");
        // 2000 frames of 16-bit stereo, in the program's directory under the same name, named
        // from the current directory (the program keeps 32 characters of it).
        wavetest::Wav w;
        w.data = std::string(2000 * 4, '\x01');
        const std::string wave = n.name + "/" + n.name + ".wav";
        r.write(wave, w.build());
        std::string firstAlias;
        for (int run = 0; run < 2; ++run) {
            auto res = r.run("wait 500ms\nkey esc\n", {wave});
            EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
            // The log and the settings file land beside the program.
            EXPECT_NE(r.log().find(": Kesmora: Program file "), std::string::npos);
            const std::string ini = r.read(n.name + "/duvo686.ini");
            ASSERT_NE(ini, "");
            // The WAVE file opened: the viewer's section of it holds its length.
            std::string base = value(ini, "Base Name");
            EXPECT_NE(base, "");
            EXPECT_NE(ini.find("\n[" + base + "]\r\n"), std::string::npos) << ini;
            EXPECT_EQ(value(ini, "Pos 2"), "2000") << ini;
            // The same alias on every run.
            if (run == 0) firstAlias = base;
            EXPECT_EQ(base, firstAlias);
        }
    }
}

// A result named with a drive letter or a device: C: is the program's drive, another letter an
// invalid drive (3); CON shows the file on standard output, the printer and serial lines fail
// the write (160, nothing attached), NUL takes it; none of them is a host file.
TEST(DosNames, ResultsNamedWithDrivesAndDevicesAsDosHasThem) {
    using namespace editortest;
    struct Row {
        std::string to;
        int code;
        std::string made;  // the host file the result is, or ""
    } rows[] = {
        {"C:out.wav", 0, "out.wav"}, {"c:sub\\out.wav", 0, "sub/out.wav"}, {"D:out.wav", 3, ""},
        {"con", 0, ""},              {"sub/Con.wav", 0, ""},               {"PRN", 160, ""},
        {"lpt1.wav", 160, ""},       {"aux", 160, ""},                      {"COM4", 160, ""},
        {"com5.wav", 0, "com5.wav"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.to);
        scenario::Run r;
        std::filesystem::create_directory(r.path("sub"));
        sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 src.wav synth 0.5 sine 300");
        r.write("duvo686.ini", settings("To Name=" + row.to + "\r\n", "src.wav", markers(1000, 2000, 3000, 3500, 0)));
        auto res = r.run("wait 1s\n" + kCopy.click() + kProcess.click() + "hold rshift\nhold rctrl\nwait 200ms\n",
                         {"src.wav"}, machineFile());
        EXPECT_EQ(res.exitCode, row.code) << res.out << res.err;
        if (row.code) {
            EXPECT_NE(res.out.find("Runtime error " + std::to_string(row.code) + " at "), std::string::npos);
        }
        std::vector<std::string> names;
        for (auto& e : std::filesystem::recursive_directory_iterator(r.dir()))
            if (e.path().extension() == ".wav" && e.path().filename() != "src.wav")
                names.push_back(std::filesystem::relative(e.path(), r.dir()).string());
        EXPECT_EQ(names, row.made.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.made});
        for (const char* device : {"con", "PRN", "aux", "COM4", "sub/Con.wav"}) EXPECT_FALSE(r.exists(device));
        if (!row.made.empty()) {
            EXPECT_EQ(samples(r, row.made).size(), 2500u * 4);  // M 1 up to M B
        }
        if (row.to == "con") {
            EXPECT_NE(res.out.find("RIFF"), std::string::npos);
        }
    }
}

TEST(HostNames, AFileNamedInTheSettingsFileOpensWhateverItsName) {
    scenario::Run r;
    std::filesystem::create_directory(r.path("fönts"));
    r.write("fönts/cours16.fnt", r.read("cours16.fnt"));
    r.write("duvo686.ini", "[KesmInfo]\r\nFontName=fönts/cours16.fnt\r\n\r\n");
    auto res = r.run("wait 500ms\nkey esc\n");
    EXPECT_EQ(res.exitCode, 0) << res.out;
    r.write("duvo686.ini", "[KesmInfo]\r\nFontName=fönts/missing.fnt\r\n\r\n");
    res = r.run("wait 500ms\nhold rshift\nhold rctrl\nwait 500ms\n");
    EXPECT_EQ(res.exitCode, 2) << "a name that opens no file still fails as DOS would" << res.err;
}

TEST(HostNames, TheSettingsFileKeepsWhatItHoldsByteForByteOverTenRuns) {
    scenario::Run r;
    const std::string mine = "\xEF\xBB\xBF; caf\xC3\xA9 5\xE2\x82\xAC\r\n"  // a mark, "é", "€"
                             "[KesmInfo]\r\n"
                             "; \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5 \xE9t\xE9\r\n"  // CJK, emoji, Latin-1
                             "OutWaitState=40\r\n\r\n"
                             "[Other \xC3\xBC]\r\n"
                             "k=\xFF\xFE\xC0\x8D \xD0\x96\xD0\xB0\r\n"
                             "; caf\xC3\xA8 5\xE2\x82\xAC\r\n"  // the same as the first line to the program
                             "\r\n";
    r.write("duvo686.ini", mine);
    std::string first;
    for (int run = 0; run < 10; ++run) {
        auto res = r.run("wait 200ms\nkey esc\n");
        ASSERT_EQ(res.exitCode, 0) << res.out;
        std::string now = r.read("duvo686.ini");
        if (run == 0) {
            first = now;
            // What was there is still there, as it was, in its place at the top.
            EXPECT_EQ(now.substr(0, mine.size()), mine);
        }
        EXPECT_EQ(now, first) << "run " << run;
    }
}

}  // namespace
