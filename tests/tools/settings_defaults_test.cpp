// The build's settings step: the font and driver keys by the program's directory, added to the
// settings file beside each binary only where they are missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

const std::string kKeys = "FontName=+/cours16.fnt\r\nGrPath=+\r\n";

// A directory of the test's own with a short name: the keys' values hold 60 characters.
fs::path shortDir() {
    fs::create_directories("/tmp/duvo-runs");
    std::string t = "/tmp/duvo-runs/settings-XXXXXX";
    if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
    return t;
}

// Runs the step on DIR/duvo686.ini; its exit code, standard error in err.
int runStep(const fs::path& dir, std::string& err) {
    std::string cmd = "python3 " DUVO_SOURCE_DIR "/tools/settings-defaults.py '" + (dir / "duvo686.ini").string() +
                      "' 2>'" + (dir / "err.txt").string() + "'";
    int code = std::system(cmd.c_str());
    err = testfiles::slurp(dir / "err.txt");
    return code;
}

TEST(SettingsDefaults, AddsOnlyTheKeysThatAreMissing) {
    std::string held;  // the 22 lines of a section the program reads
    for (int i = 0; i < 22; ++i) held += "K" + std::to_string(i) + "=1\r\n";
    struct Row {
        const char* what;
        bool file;
        std::string before, after;
    } rows[] = {
        {"no file", false, "", "[KesmInfo]\r\n" + kKeys + "\r\n"},
        {"the program's first file", true, "[KesmInfo]\r\n", "[KesmInfo]\r\n" + kKeys + "\r\n"},
        {"another section only", true, "[Editor]\r\nTo Name=a.wav\r\n",
         "[Editor]\r\nTo Name=a.wav\r\n\r\n[KesmInfo]\r\n" + kKeys + "\r\n"},
        {"the user's font kept", true, "[KesmInfo]\r\nFontName=mine.fnt\r\n\r\n[Editor]\r\nTo Name=a.wav\r\n",
         "[KesmInfo]\r\nGrPath=+\r\nFontName=mine.fnt\r\n\r\n[Editor]\r\nTo Name=a.wav\r\n"},
        {"a byte-order mark and LF lines", true, "\xEF\xBB\xBF[KesmInfo]\nGrModeP70=3\n",
         "\xEF\xBB\xBF[KesmInfo]\r\n" + kKeys + "GrModeP70=3\r\n"},
        // Past the lines the program reads a key does not count: the new one goes in front.
        {"a key past the held lines", true, "[KesmInfo]\r\n" + held + "FontName=far.fnt\r\nGrPath=+\r\n",
         "[KesmInfo]\r\n" + kKeys + held + "FontName=far.fnt\r\nGrPath=+\r\n"},
    };
    for (auto& row : rows) {
        fs::path dir = shortDir();
        if (row.file) testfiles::put(dir / "duvo686.ini", row.before);
        std::string err;
        EXPECT_EQ(runStep(dir, err), 0) << row.what << err;
        EXPECT_EQ(testfiles::slurp(dir / "duvo686.ini"), row.after) << row.what;
        EXPECT_EQ(err, "") << row.what;
        fs::remove_all(dir);
    }
}

TEST(SettingsDefaults, AFileWithBothKeysIsNotWritten) {
    fs::path dir = shortDir();
    const std::string text = "[KesmInfo]\r\nGrPath=drivers\r\nFontName=+/my.fnt\r\n";
    testfiles::put(dir / "duvo686.ini", text);
    auto stamp = fs::last_write_time(dir / "duvo686.ini") - std::chrono::hours(1);
    fs::last_write_time(dir / "duvo686.ini", stamp);
    std::string err;
    EXPECT_EQ(runStep(dir, err), 0) << err;
    EXPECT_EQ(testfiles::slurp(dir / "duvo686.ini"), text);
    EXPECT_EQ(fs::last_write_time(dir / "duvo686.ini"), stamp);
    fs::remove_all(dir);
}

// The program keeps 60 characters of a value with "+" expanded: a directory too long for the
// font's name gets no key, and the build says what to do.
TEST(SettingsDefaults, ADirectoryTooLongForThePlusGetsNoKey) {
    fs::path base = shortDir();
    std::string err;
    // "+/cours16.fnt" expands to the directory and 12 characters.
    for (size_t extra : {0, 1}) {
        size_t want = 60 - 12 + extra;
        std::string tail = "/d";
        fs::path dir = base.string() + tail;
        dir += std::string(want - dir.string().size(), 'x');
        fs::create_directories(dir);
        EXPECT_EQ(runStep(dir, err), 0) << err;
        if (extra == 0) {
            EXPECT_EQ(testfiles::slurp(dir / "duvo686.ini"), "[KesmInfo]\r\n" + kKeys + "\r\n") << dir;
            EXPECT_EQ(err, "");
        } else {
            EXPECT_FALSE(fs::exists(dir / "duvo686.ini")) << dir;
            EXPECT_NE(err.find("is too long a name for the '+' of the settings (60 characters)"), std::string::npos)
                << err;
        }
    }
    fs::remove_all(base);
}

}  // namespace
