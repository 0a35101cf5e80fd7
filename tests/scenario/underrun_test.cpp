// A program that hangs during playback for longer than its queue lasts: the channel runs dry,
// and once the program runs again it goes on with the next frames after one silent gap and
// ends by itself. The line out (master and PCM at 0 dB) carries the numbered frames of the file
// bit for bit, on the machine's clock from power-on, so the gap is seen where it falls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/scenario/editor_support.h"

namespace {

using namespace editortest;

constexpr int64_t kRate = 48000;

// Runs of consecutive frame numbers longer than a second's tenth, with where they begin and end.
// A frame the same as the one before is held (the ICH's PCM out sends its last sample again
// after its last valid buffer): it belongs to no run.
struct Span {
    int64_t at, end;   // line-out frames [at, end)
    int64_t from, to;  // frame numbers [from, to)
};
std::vector<Span> runsOf(const std::vector<int64_t>& n) {
    std::vector<Span> runs;
    size_t start = 0;
    for (size_t i = 1; i <= n.size(); ++i) {
        if (i < n.size() && n[i] == n[i - 1] + 1 && !(i - 1 == start && start > 0 && n[start] == n[start - 1])) continue;
        if (i - start > size_t(kRate / 10)) runs.push_back({int64_t(start), int64_t(i), n[start], n[i - 1] + 1});
        start = i;
    }
    return runs;
}

TEST(Underrun, AStallLongerThanTheQueueLeavesOneGapOfTheStallLessTheQueue) {
    // The stall begins at the program's next platform call after 7 s and lasts 4 s. The queue
    // held what played from 7 s to the gap; the gap lasts the stall less that, plus the passes
    // the program needs to queue again and restart. Each pass redraws the viewer's texts (about
    // 70 ms), once a second the editor redraws its panel (40 ms), and the VIA's channel starts
    // again once two entries wait: with both shown that is up to 300 ms; with both hidden a
    // pass takes 5 ms.
    constexpr int64_t kFrames = 18 * kRate;
    const int64_t kStallEnd = 11 * kRate;
    struct Row {
        const char* deliverable;
        const char* hide;  // keys before "p"
        int64_t restart;   // most frames from the end of the stall to the sound
    } rows[] = {
        {"duvo686", "", 3 * kRate / 10},
        {"duvo686", "key 6 9\n", kRate / 10},
        {"duvoich-i865", "", 3 * kRate / 10},
        {"duvoich-i865", "key 6 9\n", kRate / 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.deliverable) + (*row.hide ? ", viewer and editor hidden" : ""));
        scenario::Run r(row.deliverable);
        r.write("in.wav", numberedWave(kFrames));
        auto res = r.run(std::string("wait 1s\n") + row.hide + "wait 1s\nkey p\nwait 5s\nstall 4s\nwait 25s\nkey esc\n",
                         {"in.wav"}, "[codec]\nboot-regs = 02:0000,18:0808\n", {"--audio-out=" + r.path("line.wav")});
        // Playback ended by itself: Esc ends the program.
        EXPECT_EQ(res.exitCode, 0) << res.err;
        auto runs = runsOf(numbers(samples(r, "line.wav")));
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].from, 1);  // frame 0 is as silent as what comes before it
        EXPECT_EQ(runs[0].to, runs[1].from);  // nothing lost, nothing played twice
        EXPECT_EQ(runs[1].to, kFrames);
        EXPECT_GT(runs[0].end, 7 * kRate);  // the queue outlasted the start of the stall
        EXPECT_GE(runs[1].at, kStallEnd);
        EXPECT_LE(runs[1].at, kStallEnd + row.restart) << "the gap ends " << (runs[1].at - kStallEnd) * 1000 / kRate
                                                        << " ms after the stall";
    }
}

}  // namespace
