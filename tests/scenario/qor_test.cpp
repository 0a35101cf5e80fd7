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
    } rows[] = {
        {nullptr, -1, 2},
        {nullptr, 4095, 100},
        {"other.fnt", -1, 2},
        {"other.fnt", 4096, 0},  // the setting is followed, the default file is not needed
        {nullptr, 9000, 0},
    };
    for (auto& r : rows) {
        scenario::Run run;
        std::string font = r.setting ? r.setting : "cours16.fnt";
        std::filesystem::remove(run.path("cours16.fnt"));
        if (r.size >= 0) run.write(font, std::string(r.size, '\x55'));
        if (r.setting) run.write("duvo686.ini", std::string("[KesmInfo]\r\nFontName=") + r.setting + "\r\n");
        auto res = run.run("wait 1s\nkey esc\n");
        EXPECT_EQ(res.exitCode, r.code) << font << " " << r.size << res.err << res.out;
    }
}

}  // namespace
