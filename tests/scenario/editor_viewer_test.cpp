// The viewer on the file the editor opens from the command line, through the binary: the same
// reviewed pictures of the window as the in-process tests (those drawn from a state a file's
// settings can hold), from settings stored for the file;
// markers set by the viewer's buttons reach the editor's ranges; a new source shows the viewer.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenario/editor_support.h"
#include "tests/support/golden.h"
#include "tests/support/png_image.h"
#include "tests/support/shaped_wave.h"
#include "tests/wave/wave_fixture.h"

namespace {

using namespace editortest;

std::string shapedFile() {
    wavetest::Wav w;
    for (const wvtFrame& f : shapedWave(441000)) w.data += wavetest::le16(uint16_t(f.L)) + wavetest::le16(uint16_t(f.R));
    return w.build();
}

TEST(EditorViewer, TheWindowOfTheCommandLineFileAsReviewed) {
    struct Row {
        const char* golden;
        std::string section;  // the viewer's keys of the file
    } rows[] = {
        {"viewer-window-peaks", "Marker pos=220500\r\n"},
        {"viewer-window-all", "Marker pos=220500\r\nShow all samples=1\r\nScale X=1000\r\nScale Y=2\r\n"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.golden);
        scenario::Run r;
        r.write("w.wav", shapedFile());
        r.write("duvo686.ini", "[w.wav]\r\n" + row.section + "\r\n");
        auto res = r.run("wait 1s\nmouse 100 600\nwait 50ms\nscreenshot shot.png\nkey esc\n", {"w.wav"}, machineFile());
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        golden::expectPng(testpng::crop(testpng::read(r.path("shot.png")), 411, 149, 564, 215), row.golden);
    }
}

TEST(EditorViewer, AMarkerSetByTheViewersButtonIsTheEditorsPosition) {
    // The viewer's "M 1" (690,369)-(755,387) sets marker 1 to the position: the copy then begins there.
    scenario::Run r;
    sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 src.wav synth 1 whitenoise sine 440");
    const std::string src = samples(r, "src.wav");
    r.write("duvo686.ini", settings("Insert Name=\r\nTo Name=out.wav\r\n", "src.wav", markers(1000, 3000, 5000, 7000, 2000)));
    auto res = r.run("wait 1s\n" + click(722, 378) + kCopy.click() + kProcess.click() + "key esc\n", {"src.wav"}, machineFile());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_TRUE(samples(r, "out.wav") == frames(src, 2000, 7000));
    EXPECT_EQ(iniValue(r.read("duvo686.ini"), "src.wav", "Pos 1"), "2000");
}

TEST(EditorViewer, ANewSourceShowsTheViewerEvenWhenTheControlPanelHidIt) {
    scenario::Run r;
    sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 a.wav synth 1 sine 300");
    sh(r.dir(), "sox -n -r 11025 -c 1 -b 8 b.wav synth 1 sine 300");
    r.write("duvo686.ini", settings("To Name=out.wav\r\n"));
    auto res = r.run("wait 1s\nkey 6\nwait 200ms\nmouse 850 600\nwait 100ms\nscreenshot hidden.png\n" + kSourceName.click() +
                         "type b.wav\nkey enter\nwait 400ms\nmouse 850 600\nwait 100ms\nscreenshot shown.png\n" +
                         kTabParams.click() + kGoAll.click() + "key esc\n",
                     {"a.wav"}, machineFile());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const testpng::Image hidden = testpng::read(r.path("hidden.png")), shown = testpng::read(r.path("shown.png"));
    ASSERT_FALSE(hidden.empty() || shown.empty());
    // The viewer's frame in blue at (405,10) is gone, then back; the control panel's viewer
    // group still shows "6" pressed (its frame at 993 in cyan), "7" raised.
    EXPECT_EQ(hidden.dac(405, 200), (testpng::Rgb{0, 0, 0}));
    EXPECT_FALSE(shown.dac(405, 200) == (testpng::Rgb{0, 0, 0}));
    EXPECT_TRUE(shown.at(993, 10 + 55 * 4 + 20) == hidden.at(993, 10 + 55 * 4 + 20));
    EXPECT_TRUE(shown.at(990, 10 + 55 * 5 + 20) == hidden.at(990, 10 + 55 * 5 + 20));
    // The conversion format starts from the new source: 1 byte, 1 channel, 11025 Hz.
    EXPECT_EQ(iniValue(r.read("duvo686.ini"), "Editor", "Base Name"), "b.wav");
    EXPECT_TRUE(sh(r.dir(), "test \"$(soxi -r out.wav) $(soxi -c out.wav) $(soxi -b out.wav)\" = '11025 1 8'"));
    EXPECT_TRUE(samples(r, "out.wav", true) == samples(r, "b.wav", true));
}

}  // namespace
