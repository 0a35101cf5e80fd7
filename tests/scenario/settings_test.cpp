// The settings file beside the program: created on the first run, read and rewritten at
// start-up without losing anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scenario/run_test.h"
#include "tests/support/png_image.h"

namespace {

// What the editor writes at exit when started without a file, and the viewer's section of the
// file it then shows ("*.*", no file), which the viewer reads at start-up.
const std::string kEditorNoFile = "[Editor]\r\nBase Name=*.*\r\nInsert Name=noname2.wav\r\nTo Name=noname1.wav\r\n"
                                  "Recording Freq=44100\r\n\r\n";
const std::string kEditorKeys = "Base Name=*.*\r\nInsert Name=noname2.wav\r\nTo Name=noname1.wav\r\nRecording Freq=44100\r\n";
const std::string kNoFileSection = "[*.*]\r\n";

TEST(Settings, FirstRunCreatesTheFileWithTheKesmInfoHeader) {
    for (const char* d : {"duvo686", "duvoich-i865", "duvoich-i810"}) {
        const std::string want = "[KesmInfo]\r\n" + kEditorNoFile + kNoFileSection;
        scenario::Run r(d);
        auto res = r.run("wait 200ms\nkey esc\n");
        EXPECT_EQ(res.exitCode, 0) << d << res.out << res.err;
        EXPECT_EQ(r.read(std::string(d) + ".ini"), want) << d;
        EXPECT_FALSE(r.exists(std::string(d) + ".in")) << d;  // the temporary file is gone
        // A second run reads the sections and leaves the file as it is.
        res = r.run("wait 200ms\nkey esc\n");
        EXPECT_EQ(res.exitCode, 0) << d;
        EXPECT_EQ(r.read(std::string(d) + ".ini"), want) << d;
    }
}

TEST(Settings, StartUpKeepsEveryLineOfTheFile) {
    // Not-numeric and out-of-range numbers are left alone in the file (nothing is written
    // to the section); other sections, comments and a long section survive byte for byte.
    // The font is named from the current directory: a "+" name would depend on the length of
    // the checkout's path, as the expansion is cut at 60 characters.
    std::string longSection = "[Long]\r\n";
    for (int i = 1; i <= 30; ++i) longSection += "k" + std::to_string(i) + "=Запись\r\n";
    const std::string file = "; настройки\r\n[Editor]\r\nSource=a.wav\r\n\r\n[KesmInfo]\r\nGrModeP70=x3\r\n"
                             "OutWaitState=300\r\nFontName=.\\cours16.fnt\r\n\r\n" +
                             longSection + "\r\n[c:\\wave\\a.wav]\r\nT1=0\r\n\r\n";
    scenario::Run r;
    r.write("duvo686.ini", file);
    auto res = r.run("wait 200ms\nkey esc\n");
    EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
    // The editor adds its keys to its section, the viewer the section of the file it shows.
    std::string want = file;
    want.replace(want.find("\r\n[KesmInfo]") + 2, 0, kEditorKeys + "\r\n");
    EXPECT_EQ(r.read("duvo686.ini"), want + kNoFileSection);
}

TEST(Settings, GraphicsModeOnlyFromANumberThatFitsAByte) {
    // The information bar's colour strip ends in its blue bar at x 213 in the 256-colour
    // mode 2 and at x 161 in the 16-colour mode 3; out-of-range numbers must not wrap to 3.
    struct Row {
        const char* file;  // nullptr: no settings file
        int colors;
    } rows[] = {
        {nullptr, 256},
        {"[KesmInfo]\r\nGrModeP70=x3\r\n\r\n", 256},
        {"[KesmInfo]\r\nGrModeP70=259\r\n\r\n", 256},
        {"[KesmInfo]\r\nGrModeP70=-253\r\n\r\n", 256},
        {"[KesmInfo]\r\nGrModeP70=$103\r\n\r\n", 256},
        {"[KesmInfo]\r\nGrModeP70=3\r\n\r\n", 16},
        {"[KesmInfo]\r\nGrModeP70= $3\r\n\r\n", 16},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.file ? row.file : "no settings file");
        scenario::Run r;
        if (row.file) r.write("duvo686.ini", row.file);
        auto res = r.run("wait 1s\nmouse 700 300\nwait 100ms\nscreenshot shot.png\nkey esc\n");
        EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
        testpng::Image img = testpng::read(r.path("shot.png"));
        ASSERT_EQ(img.width, 1024);
        ASSERT_EQ(img.height, 768);
        const int barY = 767 - 40, end = row.colors == 256 ? 213 : 161;
        EXPECT_EQ(img.dac(end, barY), (testpng::Rgb{15, 15, 63})) << "blue bar at the strip's end";
        EXPECT_EQ(img.dac(end + 1, barY), (testpng::Rgb{0, 0, 0})) << "right of the strip";
        EXPECT_EQ(r.read("duvo686.ini"), (row.file ? row.file : "[KesmInfo]\r\n") + kEditorNoFile + kNoFileSection);
    }
}

TEST(Settings, SectionHeaderIsAppendedBehindOtherSections) {
    scenario::Run r;
    r.write("duvo686.ini", "[Editor]\r\nSource=a.wav");  // last line without its line end
    auto res = r.run("wait 200ms\nkey esc\n");
    EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_EQ(r.read("duvo686.ini"),
              "[Editor]\r\nSource=a.wav\r\n\r\n" + kEditorKeys + "\r\n[KesmInfo]\r\n" + kNoFileSection);
}

TEST(Settings, UnusableSettingsFileStopsTheStartUp) {
    scenario::Run r;
    std::filesystem::create_directory(r.path("duvo686.ini"));
    auto res = r.run("wait 200ms\nkey esc\n");
    EXPECT_EQ(res.exitCode, 5);
    EXPECT_EQ(res.out.rfind("Runtime error 5 at ", 0), 0u) << res.out;
}

}  // namespace
