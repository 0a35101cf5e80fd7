// The editor's command keys through the binary: playback of their ranges captured bit for bit at
// the DAC's input, recording in the record tab's format from the line input, the loopback
// monitor until "s", and the keys that start nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scenario/editor_support.h"
#include "tests/support/png_image.h"

namespace {

using namespace editortest;

// 20000 frames; markers 1, 2, A, B at 1000, 3000, 5000, 7000 unless a row says otherwise.
const std::string kSource = numberedWave(20000);

TEST(EditorKeys, PlaybackKeysPlayExactlyTheirRanges) {
    struct Row {
        std::string what, keys;
        std::string viewer = markers(1000, 3000, 5000, 7000, 12000);
        std::vector<int64_t> want;
    } rows[] = {
        {"p: the position up to the end", "key p\n", markers(1000, 3000, 5000, 7000, 12000), range(12000, 20000)},
        {"f: marker 1 up to marker 2", "key f\n", markers(1000, 3000, 5000, 7000, 12000), range(1000, 3000)},
        {"g: marker A up to marker B", "key g\n", markers(1000, 3000, 5000, 7000, 12000), range(5000, 7000)},
        {"h: marker 1 up to marker B", "key h\n", markers(1000, 3000, 5000, 7000, 12000), range(1000, 7000)},
        // Marker 1 after marker B: the pairs change places first, then marker 1 up to marker B.
        {"h with the pairs out of order", "key h\n", markers(9000, 9500, 2000, 4000, 0), range(2000, 9500)},
        {"p at the end plays nothing", "key p\n", markers(1000, 3000, 5000, 7000, 20000), {}},
        {"f with the editor panel hidden", "key 9\nwait 300ms\nkey f\n", markers(1000, 3000, 5000, 7000, 0),
         range(1000, 3000)},
        {"upper case starts nothing", "key P\nwait 300ms\nkey F\nwait 300ms\nkey G\nwait 300ms\nkey H\n",
         markers(1000, 3000, 5000, 7000, 0), {}},
        // A key read while a command runs starts nothing: the command clears it when it ends.
        {"a key during playback", "key p\nwait 100ms\nkey g\n", markers(1000, 3000, 5000, 7000, 0), range(0, 20000)},
        // Stored markers outside the file: held within it.
        {"markers outside the file", "key f\n", markers(-700, 30000, 5000, 7000, 0), range(0, 20000)},
        // Stored markers out of order: played forwards.
        {"g with marker B before marker A", "key g\n", markers(1000, 3000, 7000, 5000, 0), range(5000, 7000)},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        scenario::Run r;
        r.write("src.wav", kSource);
        r.write("duvo686.ini", settings("", "src.wav", row.viewer));
        auto res = r.run("wait 1s\n" + row.keys + "wait 2s\nkey esc\n", {"src.wav"}, machineFile(), tap(r));
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        const auto got = played(r);
        EXPECT_EQ(got.size(), row.want.size());
        EXPECT_TRUE(got == row.want);
    }
}

TEST(EditorKeys, TheIchDeliverablesPlayTheRangeToo) {
    for (const char* d : {"duvoich-i865", "duvoich-i810"}) {
        SCOPED_TRACE(d);
        scenario::Run r(d);
        r.write("src.wav", kSource);
        r.write(std::string(d) + ".ini", settings("", "src.wav", markers(1000, 3000, 5000, 7000, 0)));
        auto res = r.run("wait 1s\nkey f\nwait 2s\nkey esc\n", {"src.wav"}, machineFile(), tap(r));
        ASSERT_EQ(res.exitCode, 0) << res.out.substr(0, 2000) << res.err;
        // PCM out repeats its last sample after its last valid buffer: frames that are data.
        auto got = played(r);
        ASSERT_GE(got.size(), 2000u);
        while (got.size() > 2000 && got.back() == 2999) got.pop_back();
        EXPECT_TRUE(got == range(1000, 3000));
    }
}

TEST(EditorKeys, RecordingWritesTheRecordTabsFormatFromTheLineInput) {
    struct Row {
        std::string what, clicks;
        std::string format;  // rate, channels, bits as soxi gives them
    } rows[] = {
        {"16-bit stereo", "", "48000 2 16"},
        {"8-bit mono", kTabRec.click() + kRecRate.click() + kRecChanels.click(), "48000 1 8"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        scenario::Run r;
        r.write("in.wav", numberedWave(48000 * 8));
        r.write("src.wav", kSource);
        r.write("duvo686.ini", settings("To Name=rec.wav\r\nRecording Freq=48000\r\n", "src.wav", markers(0, 0, 0, 0, 0)));
        // The line input selected for recording at 0 dB, as a user sets it in the mixer.
        auto res = r.run("wait 1s\n" + row.clicks + "key r\nwait 3s\nkey s\nwait 500ms\nkey esc\n", {"src.wav"},
                         machineFile("[codec]\nboot-regs = 1A:0404,1C:0000\n"), {"--audio-in=" + r.path("in.wav")});
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        EXPECT_TRUE(sh(r.dir(), "test \"$(soxi -r rec.wav) $(soxi -c rec.wav) $(soxi -b rec.wav)\" = '" + row.format + "'"));
        if (row.format == "48000 2 16") {
            // The input from the first frame captured on, without a gap.
            const auto got = numbers(samples(r, "rec.wav"));
            ASSERT_GT(got.size(), 48000u);
            EXPECT_TRUE(got == range(got[0], got[0] + int64_t(got.size())));
        } else {
            // 8-bit mono keeps the left channel's high byte: the numbers' bits 8..14, rising by one
            // every 256 frames (the right channel's high byte is 0 all through, silence 80h).
            const std::string got = samples(r, "rec.wav", true);
            ASSERT_GT(got.size(), 48000u);
            size_t bad = 0, rises = 0;
            for (size_t i = 1; i < got.size(); ++i) {
                const int a = (uint8_t(got[i - 1]) ^ 0x80) & 0x7F, b = (uint8_t(got[i]) ^ 0x80) & 0x7F;
                bad += b != a && b != ((a + 1) & 0x7F);
                rises += b == ((a + 1) & 0x7F);
            }
            EXPECT_EQ(bad, 0u);
            EXPECT_GE(rises, got.size() / 256 - 1);
            EXPECT_LE(rises, got.size() / 256 + 1);
        }
        EXPECT_TRUE(r.read("src.wav") == kSource);
    }
}

TEST(EditorKeys, LoopbackRunsUntilS) {
    scenario::Run r;
    r.write("in.wav", numberedWave(48000 * 8));
    r.write("src.wav", kSource);
    auto res = r.run("wait 1s\nkey l\nwait 2s\nkey s\nwait 1s\nkey esc\n", {"src.wav"},
                     machineFile("[codec]\nboot-regs = 1A:0404,1C:0000\n"), {"--audio-in=" + r.path("in.wav"), tap(r)[0], tap(r)[1]});
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    // About two seconds of the input reached the DAC, in order; then it stopped.
    const auto got = played(r);
    EXPECT_GT(got.size(), 48000u);
    EXPECT_LT(got.size(), 48000u * 3);
    // After the silence before the first block, the input's frames follow each other.
    size_t first = 0;
    while (first < got.size() && got[first] == 0) ++first;
    ASSERT_LT(first, got.size());
    EXPECT_TRUE(std::vector<int64_t>(got.begin() + first, got.end()) == range(got[first], got[first] + int64_t(got.size() - first)));
}

TEST(EditorKeys, ARecordingNamedAsTheSourceGoesToNul) {
    // Another spelling, and another name of the same file (a hard link): recording writes in
    // place, so either would record over the source.
    for (const char* to : {"./src.wav", "hard.wav"}) {
        SCOPED_TRACE(to);
        scenario::Run r;
        r.write("src.wav", kSource);
        std::filesystem::create_hard_link(r.path("src.wav"), r.path("hard.wav"));
        r.write("duvo686.ini", settings(std::string("To Name=") + to + "\r\n", "src.wav", markers(0, 0, 0, 0, 0)));
        auto res = r.run("wait 1s\nkey r\nwait 1s\nkey s\nwait 500ms\nkey esc\n", {"src.wav"}, machineFile());
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        EXPECT_TRUE(r.read("src.wav") == kSource);
        EXPECT_EQ(iniValue(r.read("duvo686.ini"), "Editor", "To Name"), "nul");
    }
}

TEST(EditorKeys, TheBusyFrameShowsWhilePlaybackRunsAndGoesAfter) {
    scenario::Run r;
    r.write("src.wav", numberedWave(48000 * 4));
    // Playback ends at about 5.1 s; unless its last refresh lay 24 ticks before that, the panel keeps
    // the frame until the next redraw, which two clicks on the spacing switch make.
    auto res = r.run("wait 1s\nmouse 850 600\nwait 100ms\nkey p\nwait 2500ms\nscreenshot during.png\nwait 3s\n" +
                         kSpacing.click() + kSpacing.click() + "mouse 850 600\nwait 100ms\nscreenshot after.png\nkey esc\n",
                     {"src.wav"}, machineFile());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const testpng::Image during = testpng::read(r.path("during.png")), after = testpng::read(r.path("after.png"));
    ASSERT_FALSE(during.empty() || after.empty());
    // Light red around the tab buttons, (12,452)-(708,508), as the process button's caption has it.
    const testpng::Rgb black{0, 0, 0};
    EXPECT_FALSE(during.at(300, 452) == black);
    EXPECT_TRUE(during.at(12, 480) == during.at(300, 452));
    EXPECT_TRUE(after.at(300, 452) == black);
    EXPECT_TRUE(after.at(12, 480) == black);
}

// A user builds a result by mouse, opens it as the source and plays it: what reaches the DAC is
// the result, and sox reads it.
TEST(EditorKeys, TheResultPlaysAsWritten) {
    scenario::Run r;
    r.write("src.wav", kSource);
    r.write("duvo686.ini", settings("Insert Name=\r\nTo Name=cut.wav\r\n", "src.wav", markers(1000, 3000, 5000, 7000, 0)));
    auto res = r.run("wait 1s\n" + kCut.click() + kProcess.click() + kSourceName.click() +
                         "type cut.wav\nkey enter\nwait 400ms\nkey p\nwait 2s\nkey esc\n",
                     {"src.wav"}, machineFile(), tap(r));
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    std::vector<int64_t> want = range(0, 3000);
    for (int64_t f = 5000; f < 20000; ++f) want.push_back(f);
    EXPECT_TRUE(numbers(samples(r, "cut.wav")) == want);
    const auto got = played(r);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

}  // namespace
