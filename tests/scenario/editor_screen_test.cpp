// The editor's panel on the screen through the binary: one reviewed picture of each tab, and
// processing that draws nothing outside the panel.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenario/editor_support.h"
#include "tests/support/golden.h"
#include "tests/support/png_image.h"

namespace {

using namespace editortest;

// A source and an insert with the markers set, so the rulers show links and blocks.
scenario::Run& prepare(scenario::Run& r) {
    sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 src.wav synth 1 sine 300");
    sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 ins.wav synth 0.25 sine 300");
    r.write("duvo686.ini", settings("Insert Name=ins.wav\r\nTo Name=out.wav\r\n", "src.wav", markers(1000, 3000, 5000, 7000, 4000)));
    return r;
}

TEST(EditorScreen, EachTabAsReviewed) {
    struct Row {
        const char* name;
        std::string clicks;
    } rows[] = {
        {"editor-ranges", ""},
        {"editor-ranges-proportional", rangeLabel(1).click() + posLabel(3).click() + kSpacing.click()},
        {"editor-parameters", kTabParams.click()},
        {"editor-playback", kTabPlay.click()},
        {"editor-loopback", kTabLoop.click()},
        {"editor-record", kTabRec.click()},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        scenario::Run r;
        prepare(r);
        // The mouse away from the panel, over nothing.
        auto res = r.run("wait 1s\n" + row.clicks + "mouse 850 600\nwait 200ms\nscreenshot shot.png\nkey esc\n", {"src.wav"},
                         machineFile());
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        golden::expectPng(testpng::crop(testpng::read(r.path("shot.png")), 10, 450, 701, 263), row.name);
    }
}

TEST(EditorScreen, ProcessingDrawsNothingOutsideThePanel) {
    struct Row {
        std::string what;
        Node go;
        std::string before;  // clicks that choose what is written
        std::string viewer;
    } rows[] = {
        // A copy of 10 frames reports 2.1 of its work done at once (the header counts too).
        {"a short copy", kProcess, kCopy.click(), markers(1000, 3000, 5000, 1010, 4000)},
        {"a conversion of 30 s", kGoAll, kTabParams.click(), markers(1000, 3000, 5000, 7000, 4000)},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        scenario::Run r;
        sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 src.wav synth 30 sine 300");
        r.write("duvo686.ini", settings("To Name=out.wav\r\n", "src.wav", row.viewer));
        const std::string at = "mouse " + std::to_string(row.go.x + 2) + " " + std::to_string(row.go.y + 450) + "\nwait 200ms\n";
        auto res = r.run("wait 1s\n" + row.before + at + "screenshot before.png\n" + row.go.click() + at +
                             "screenshot after.png\nkey esc\n",
                         {"src.wav"}, machineFile());
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        ASSERT_TRUE(r.exists("out.wav"));
        const testpng::Image a = testpng::read(r.path("before.png")), b = testpng::read(r.path("after.png"));
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        const int all = testpng::differences(a, b, 0, 0, 1023, 767);
        EXPECT_EQ(all, testpng::differences(a, b, 10, 450, 710, 712));
    }
}

}  // namespace
