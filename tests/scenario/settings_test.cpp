// The settings file beside the program: created on the first run, read and rewritten at
// start-up without losing anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scenario/run_test.h"

namespace {

TEST(Settings, FirstRunCreatesTheFileWithTheKesmInfoHeader) {
    for (const char* d : {"duvo686", "duvoich-i865", "duvoich-i810"}) {
        scenario::Run r(d);
        auto res = r.run("wait 200ms\nkey esc\n");
        EXPECT_EQ(res.exitCode, 0) << d << res.out << res.err;
        EXPECT_EQ(r.read(std::string(d) + ".ini"), "[KesmInfo]\r\n") << d;
        EXPECT_FALSE(r.exists(std::string(d) + ".in")) << d;  // the temporary file is gone
        // A second run reads the section and leaves the file as it is.
        res = r.run("wait 200ms\nkey esc\n");
        EXPECT_EQ(res.exitCode, 0) << d;
        EXPECT_EQ(r.read(std::string(d) + ".ini"), "[KesmInfo]\r\n") << d;
    }
}

TEST(Settings, StartUpKeepsEveryLineOfTheFile) {
    // Not-numeric and out-of-range numbers are left alone in the file (nothing is written
    // to the section); other sections, comments and a long section survive byte for byte.
    std::string longSection = "[Long]\r\n";
    for (int i = 1; i <= 30; ++i) longSection += "k" + std::to_string(i) + "=Запись\r\n";
    const std::string file = "; настройки\r\n[Editor]\r\nSource=a.wav\r\n\r\n[KesmInfo]\r\nGrModeP70=x3\r\n"
                             "OutWaitState=300\r\nFontName=+\\cours16.fnt\r\n\r\n" +
                             longSection + "\r\n[c:\\wave\\a.wav]\r\nT1=0\r\n\r\n";
    scenario::Run r;
    r.write("duvo686.ini", file);
    auto res = r.run("wait 200ms\nkey esc\n");
    EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_EQ(r.read("duvo686.ini"), file);
}

TEST(Settings, SectionHeaderIsAppendedBehindOtherSections) {
    scenario::Run r;
    r.write("duvo686.ini", "[Editor]\r\nSource=a.wav");  // last line without its line end
    auto res = r.run("wait 200ms\nkey esc\n");
    EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_EQ(r.read("duvo686.ini"), "[Editor]\r\nSource=a.wav\r\n[KesmInfo]\r\n");
}

TEST(Settings, UnusableSettingsFileStopsTheStartUp) {
    scenario::Run r;
    std::filesystem::create_directory(r.path("duvo686.ini"));
    auto res = r.run("wait 200ms\nkey esc\n");
    EXPECT_EQ(res.exitCode, 5);
    EXPECT_EQ(res.out.rfind("Runtime error 5 at ", 0), 0u) << res.out;
}

}  // namespace
