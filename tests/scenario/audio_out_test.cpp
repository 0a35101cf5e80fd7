// --audio-out: the codec's line out over the run, heard end to end.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenario/run_test.h"
#include "tests/support/audio.h"

namespace {

const char* const kTone = "[analog]\nline = tone 1000 -20\n";

testaudio::Sound runAndRead(scenario::Run& r, const std::string& script, const std::string& machine,
                            std::vector<std::string> options = {}, int* code = nullptr) {
    options.push_back("--audio-out=" + r.path("out.wav"));
    auto res = r.run(script, {}, machine, options);
    if (code) *code = res.exitCode;
    EXPECT_TRUE(r.exists("out.wav")) << res.err;
    auto s = testaudio::soxRead(r.path("out.wav"));
    EXPECT_EQ(s.rate, 48000);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.bits, 16);
    return s;
}

TEST(AudioOut, LineOutIsSilentWhileTheMasterIsMutedAtReset) {
    scenario::Run r;
    auto s = runAndRead(r, "wait 2s\nkey esc\n", kTone);
    ASSERT_GT(s.frames(), 96000u);
    for (size_t i = 0; i < s.samples.size(); ++i) ASSERT_EQ(s.samples[i], 0) << "sample " << i;
}

TEST(AudioOut, AToneOnLineInComesOutAtItsLevelOnceUnmuted) {
    scenario::Run r;
    auto s = runAndRead(r, "wait 2s\nkey esc\n", std::string(kTone) + "[codec]\nboot-regs = 02:0000,10:0808\n");
    ASSERT_GT(s.frames(), 96000u);
    // After the start-up probe, which writes the volume registers for a moment.
    auto [l, rt] = testaudio::sineLevel(s.samples, 48000, 96000);
    EXPECT_NEAR(l, -20, 0.05);
    EXPECT_NEAR(rt, -20, 0.05);
}

TEST(AudioOut, TheFileIsFinishedHoweverTheRunEnds) {
    struct Row {
        const char* what;
        const char* script;
        const char* machine;
        std::vector<std::string> options;
        size_t frames;  // at least, or 0: about the script's length
        int code;
    } rows[] = {
        {"Esc", "wait 1500ms\nkey esc\n", "", {}, 0, 0},
        {"halt", "wait 1500ms\nfault halt 3\nwait 1s\nhold rshift\nhold rctrl\nwait 500ms\n", "", {}, 0, 3},
        // the codec never answers: the first codec access ends the program
        {"fatal", "wait 1500ms\n", "[codec]\nanswers = no\n", {}, 0, 0},
        // the program ends through its exit procedures, which wait for at most a timer tick
        {"time limit", "wait 100ms\n", "", {"--time-limit=1.5"}, 72000, 124},
    };
    for (auto& row : rows) {
        scenario::Run r;
        int code = -1;
        auto s = runAndRead(r, row.script, std::string(kTone) + "[codec]\nboot-regs = 02:0000,10:0808\n" + row.machine,
                            row.options, &code);
        EXPECT_EQ(code, row.code) << row.what;
        if (std::string(row.what) == "fatal") {
            EXPECT_NE(r.log().find("Нет готовности primary codec"), std::string::npos);
        }
        if (row.frames) {
            EXPECT_GE(s.frames(), row.frames) << row.what;
            EXPECT_LT(s.frames(), row.frames + 48000 / 10) << row.what;
        } else {
            EXPECT_GT(s.frames(), 48000u) << row.what;
        }
        // The header's sizes match the data: sox finds every frame the file holds.
        auto bytes = testfiles::slurp(r.path("out.wav")).size();
        EXPECT_EQ(bytes, 44 + 4 * s.frames()) << row.what;
    }
}

}  // namespace
