// The settings file beside the program: created on the first run, read and rewritten at
// start-up without losing anything.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/scenario/run_test.h"
#include "tests/support/png_image.h"
#include "tests/wave/wave_fixture.h"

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

// What DOS has no file for is refused (5) at the first open, and the host says once which file
// and why: a FIFO (not waited on), a host device, a file of 2 GiB or more (DOS addresses less).
TEST(Settings, ASettingsFileThatIsNoDosFileIsRefused) {
    struct Row {
        const char* what;
        std::string why;
    } rows[] = {
        {"fifo", "a FIFO, which DOS has no file for"},
        {"device", "a character device, which DOS has no file for"},
        {"3 GB", "3000000000 bytes, more than a DOS file can hold (2 GiB - 1)"},
        {"2 GiB", "2147483648 bytes, more than a DOS file can hold (2 GiB - 1)"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        scenario::Run r;
        r.setWallLimit(20);
        const std::string ini = r.path("duvo686.ini");
        if (row.what == std::string("fifo")) {
            ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
        }
        if (row.what == std::string("device")) std::filesystem::create_symlink("/dev/null", ini);
        if (row.what == std::string("3 GB")) r.write("duvo686.ini", ""), std::filesystem::resize_file(ini, 3000000000);
        if (row.what == std::string("2 GiB")) r.write("duvo686.ini", ""), std::filesystem::resize_file(ini, 1ull << 31);
        auto res = r.run("wait 200ms\nhold rshift\nhold rctrl\nwait 200ms\n");
        EXPECT_EQ(res.exitCode, 5) << res.err;
        EXPECT_EQ(res.out.rfind("Runtime error 5 at ", 0), 0u) << res.out;
        const std::string say = ini + ": " + row.why;
        auto at = res.err.find(say);
        EXPECT_NE(at, std::string::npos) << res.err;
        EXPECT_EQ(res.err.find(say, at + 1), std::string::npos) << "once: " << res.err;
        if (row.what[0] >= '0' && row.what[0] <= '9') {
            EXPECT_GE(std::filesystem::file_size(ini), 1ull << 31);  // untouched
        }
    }
}

// A settings file of half a gigabyte (a line of zero bytes between two sections) is read in
// bounded memory: the long line is cut to 255 characters, the other lines keep their bytes.
TEST(Settings, AHugeSettingsFileIsReadInBoundedMemory) {
    scenario::Run r;
    const std::string head = "[Other]\r\nk=caf\xC3\xA9 \xFF\r\n\r\n";
    const std::string tail = "\r\n[Last]\r\nx=\xE6\x97\xA5\r\n\r\n";
    const uint64_t zeros = 500000000;
    r.write("duvo686.ini", head);
    std::filesystem::resize_file(r.path("duvo686.ini"), head.size() + zeros);
    {
        std::ofstream f(r.path("duvo686.ini"), std::ios::binary | std::ios::app);
        f << tail;
    }
    auto res = r.run("wait 200ms\nkey esc\n");
    EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_LT(res.maxRssKb, 100 * 1024) << "KB at the peak";
    const std::string now = r.read("duvo686.ini");
    EXPECT_EQ(now.substr(0, head.size() + 255 + tail.size()), head + std::string(255, '\0') + tail);
}

// A settings file of 8000 viewer sections (176 000 lines) starts as fast as a short one would
// take per line, and keeps every line: the other sections' byte for byte, and the lines of the
// shown file's section, held while the file is copied, with the bytes they were read from.
TEST(Settings, ALongSettingsFileKeepsEveryLineWithItsBytes) {
    scenario::Run r;
    r.setWallLimit(60);
    auto section = [](const std::string& name, int i) {
        std::string s = "[" + name + "]\r\n";
        if (i % 1000 == 0) s += "; caf\xE9 \xFF " + std::to_string(i) + "\r\n";  // no UTF-8
        for (const char* k : {"Scale X", "F 1 X", "F 2 X", "F 3 X", "F 4 X", "Scale Y", "F 1 Y", "F 2 Y", "F 3 Y", "F 4 Y"})
            s += std::string(k) + "=" + std::to_string(i % 7 + 1) + "\r\n";
        s += "Pos 1=0\r\nPos 2=" + std::to_string(i) + "\r\nPos A=0\r\nPos B=" + std::to_string(2 * i) +
             "\r\nMarker pos=0\r\n";
        s += "Show wave=1\r\nShow all samples=1\r\nShow left samples=1\r\nShow right samples=1\r\nShow lines=0\r\n\r\n";
        return s;
    };
    std::string file = "[KesmInfo]\r\n";
    for (int i = 0; i < 8000; ++i) file += section("take" + std::to_string(i) + "/chip-a.wav", i);
    // The shown file's section: a line with bytes that are no UTF-8, then the viewer's keys.
    std::string mine = section("src.wav", 3);
    mine.insert(mine.find("\r\n") + 2, "; \xD0\x96\xE9\xFF\r\n");
    r.write("duvo686.ini", file + mine);
    wavetest::Wav w;
    w.data = std::string(2000 * 4, '\x01');
    r.write("src.wav", w.build());
    auto res = r.run("wait 500ms\nkey esc\n", {"src.wav"});
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    // Everything ahead of the shown file's section as it was; the editor's section comes last.
    const std::string now = r.read("duvo686.ini");
    EXPECT_TRUE(now.compare(0, file.size(), file) == 0) << "the other sections changed";
    const std::string shown = now.substr(std::min(file.size(), now.size()));
    EXPECT_EQ(shown.substr(0, shown.find("Scale X")), "[src.wav]\r\n; \xD0\x96\xE9\xFF\r\n");
    EXPECT_NE(shown.find("Pos B=6\r\n"), std::string::npos) << shown.substr(0, 300);
    EXPECT_NE(shown.find("\r\n[Editor]\r\n"), std::string::npos);
}

TEST(Settings, UnusableSettingsFileStopsTheStartUp) {
    scenario::Run r;
    std::filesystem::create_directory(r.path("duvo686.ini"));
    auto res = r.run("wait 200ms\nkey esc\n");
    EXPECT_EQ(res.exitCode, 5);
    EXPECT_EQ(res.out.rfind("Runtime error 5 at ", 0), 0u) << res.out;
}

}  // namespace
