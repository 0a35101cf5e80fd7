// The font file at start-up, the banner, and bitmap-font text on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scenario/run_test.h"

namespace {

TEST(FontFile, MissingOrShortFontStopsTheStart) {
    struct Row {
        const char* setting;  // FontName in the settings file; nullptr: none
        int size;             // bytes of the font file the setting names; -1: no file
        int code;
        const char* logged;  // the final log entry
    } rows[] = {
        {nullptr, -1, 2, ". Kesmora: DOS error: File not found at $"},
        {nullptr, 4095, 100, ". Kesmora: I/O error: Disk read error at $"},
        {"other.fnt", -1, 2, ". Kesmora: DOS error: File not found at $"},
        {"other.fnt", 4096, 0, "Kesmora: User-halt signal detected..."},  // the setting is followed
        {nullptr, 9000, 0, "Kesmora: User-halt signal detected..."},
    };
    for (auto& r : rows) {
        scenario::Run run;
        std::string font = r.setting ? r.setting : "cours16.fnt";
        std::filesystem::remove(run.path("cours16.fnt"));
        if (r.size >= 0) run.write(font, std::string(r.size, '\x55'));
        if (r.setting) run.write("duvo686.ini", std::string("[KesmInfo]\r\nFontName=") + r.setting + "\r\n");
        // Ctrl + Right Shift ends the error screen, or the program when it started.
        auto res = run.run("wait 1s\nhold rshift\nhold rctrl\nwait 500ms\n");
        EXPECT_EQ(res.exitCode, r.code) << font << " " << r.size << res.err << res.out;
        EXPECT_NE(run.log().find(r.logged), std::string::npos) << run.log();
    }
}

}  // namespace
