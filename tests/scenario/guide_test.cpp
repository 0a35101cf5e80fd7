// The user's guide's quick start, run from the lines docs/guide.md shows: its sox commands, its
// command line and its step scripts, one after the other in one session. Each step is checked
// for what the guide says it does, and its screen against the guide's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenario/run_test.h"
#include "tests/support/audio.h"
#include "tests/support/files.h"
#include "tests/support/golden.h"
#include "tests/support/png_image.h"

namespace fs = std::filesystem;

namespace {

const std::string kImages = DUVO_SOURCE_DIR "/docs/images/";

struct Guide {
    std::vector<std::string> steps;  // the step scripts, in order
    std::vector<std::string> sox;    // the commands that make the files
    std::vector<std::string> start;  // the arguments of the ./run.sh line, deliverable first when named
};

// The fenced blocks of the guide's quick start: shell lines (sox, ./run.sh) and the step
// scripts, whose first line is "# step N: ...".
Guide readGuide() {
    std::istringstream in(testfiles::slurp(DUVO_SOURCE_DIR "/docs/guide.md"));
    Guide g;
    std::string line, block;
    bool inQuick = false, inBlock = false;
    while (std::getline(in, line)) {
        if (!inBlock && line.rfind("## ", 0) == 0) inQuick = line == "## Quick start";
        if (!inQuick) continue;
        if (line.rfind("```", 0) == 0) {
            if (inBlock && block.rfind("# step ", 0) == 0) g.steps.push_back(block);
            inBlock = !inBlock;
            block.clear();
            continue;
        }
        if (!inBlock) continue;
        block += line + "\n";
        if (line.rfind("sox ", 0) == 0) g.sox.push_back(line);
        if (line.rfind("./run.sh ", 0) == 0 && g.start.empty()) {
            std::istringstream words(line.substr(9));
            for (std::string w; words >> w;) g.start.push_back(w);
        }
    }
    return g;
}

std::map<int, unsigned> codecRegs(const std::map<std::string, std::string>& state) {
    std::map<int, unsigned> regs;
    std::istringstream in(state.at("codec.regs"));
    for (std::string w; in >> w;) regs[std::stoi(w.substr(0, 2), nullptr, 16)] = std::stoul(w.substr(3), nullptr, 16);
    return regs;
}

// Runs steps [0, count) of the guide in one session of deliverable d; after each step its
// screenshot step-N.png and its state step-N.txt in the run's directory.
scenario::Result session(scenario::Run& r, const Guide& g, size_t count, std::vector<std::string> options = {},
                         const std::string& tail = "") {
    for (auto& c : g.sox) EXPECT_EQ(std::system(("cd '" + r.dir() + "' && " + c).c_str()), 0) << c;
    std::string script;
    for (size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i + 1);
        script += g.steps[i] + "screenshot step-" + n + ".png\nstate step-" + n + ".txt\n";
    }
    script += tail;
    std::vector<std::string> params;
    for (auto& a : g.start) (a.rfind("--", 0) == 0 ? options : params).push_back(a);
    return r.run(script, params, "", options);
}

// Pixels of colour c in the rectangle.
int countColour(const testpng::Image& img, testpng::Rgb c, int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += img.at(x, y) == c;
    return n;
}

// Frames [from, from + n) of a stereo sound.
std::vector<int16_t> frames(const testaudio::Sound& s, size_t from, size_t n) {
    return {s.samples.begin() + static_cast<long>(2 * from), s.samples.begin() + static_cast<long>(2 * (from + n))};
}

// Where the stereo frames of part begin in whole, searched from frame from on for at most
// within frames: the first place its first 64 frames stand.
size_t findIn(const std::vector<int16_t>& whole, const std::vector<int16_t>& part, size_t from = 0,
              size_t within = SIZE_MAX / 4) {
    const size_t key = std::min<size_t>(128, part.size());
    for (size_t i = 2 * from; i + key <= whole.size() && i < 2 * (from + within); i += 2)
        if (std::equal(part.begin(), part.begin() + static_cast<long>(key), whole.begin() + static_cast<long>(i)))
            return i / 2;
    return std::string::npos;
}

TEST(Guide, TheQuickStartDoesWhatTheGuideSays) {
    Guide g = readGuide();
    ASSERT_EQ(g.steps.size(), 10u);
    ASSERT_EQ(g.sox.size(), 2u);
    ASSERT_EQ(g.start, (std::vector<std::string>{"--audio-in=line.wav", "tone.wav"}));
    scenario::Run r;
    const bool pictures = scenario::Run::canMount("/mnt");
    if (pictures) r.mountAt("/mnt");  // the program's path, which the screen shows, the same everywhere
    auto res = session(r, g, g.steps.size(),
                       {"--audio-out=" + r.path("out.wav"), "--audio-out-tap=dac", "--set=disk.free-kb=4000000",
                        // the timer ticks from midnight: their phase against the script's steps fixed too
                        "--set=clock.start=2024-01-01 12:00:00"});
    ASSERT_EQ(res.exitCode, 0) << res.err;
    auto regs = [&](int step) { return codecRegs(r.exitState("step-" + std::to_string(step) + ".txt")); };
    auto tone = testaudio::soxRead(r.path("tone.wav")), line = testaudio::soxRead(r.path("line.wav"));
    ASSERT_EQ(tone.frames(), 132300u);
    ASSERT_EQ(line.frames(), 30u * 44100);

    // 1: muted, variable rate off, 48 kHz.
    auto s1 = regs(1);
    EXPECT_EQ(s1[0x02], 0x8000u);
    EXPECT_EQ(s1[0x18], 0x8808u);
    EXPECT_EQ(s1[0x1C], 0x8000u);
    EXPECT_EQ(s1[0x2A] & 1, 0u);
    EXPECT_EQ(s1[0x2C], 48000u);
    // 2: variable rate on, the rates the files', LINE_IN (4) for both channels; still muted.
    auto s2 = regs(2);
    EXPECT_EQ(s2[0x2A] & 1, 1u);
    EXPECT_EQ(s2[0x2C], 44100u);
    EXPECT_EQ(s2[0x32], 44100u);
    EXPECT_EQ(s2[0x1A], 0x0404u);
    EXPECT_EQ(s2[0x02], 0x8000u);
    // 3: unmuted at 0 dB; nothing else moved.
    auto s3 = regs(3);
    EXPECT_EQ(s3[0x02], 0x0000u);
    EXPECT_EQ(s3[0x18], 0x0808u);
    EXPECT_EQ(s3[0x1C], 0x0000u);
    for (auto [reg, v] : s2)
        if (reg != 0x02 && reg != 0x18 && reg != 0x1C) {
            EXPECT_EQ(s3[reg], v) << std::hex << reg;
        }

    // 4: the file reached the DAC whole, sample for sample, at its own rate.
    auto out = testaudio::soxRead(r.path("out.wav"));
    EXPECT_EQ(out.rate, 44100);
    ASSERT_GE(out.frames(), tone.frames());
    EXPECT_TRUE(frames(out, 0, tone.frames()) == tone.samples) << "the DAC had the file's frames in order";

    // 5 is the picture: peaks above the zero line only before "All", samples on both sides after.
    testpng::Image shot1 = testpng::read(r.path("step-1.png")), shot5 = testpng::read(r.path("step-5.png"));
    ASSERT_FALSE(shot1.empty());
    ASSERT_FALSE(shot5.empty());
    // Wave pixels: neither black nor the zero line's colour.
    const testpng::Rgb zero = shot1.at(600, 251);
    auto wave = [&](const testpng::Image& img, int y1, int y2) {
        return static_cast<int>((y2 - y1 + 1) * 564) - countColour(img, {0, 0, 0}, 411, y1, 974, y2) -
               countColour(img, zero, 411, y1, 974, y2);
    };
    EXPECT_EQ(wave(shot1, 252, 350), 0) << "peaks only above the zero line";
    EXPECT_GT(wave(shot1, 149, 250), 100);
    EXPECT_GT(wave(shot5, 252, 350), 500) << "every sample: the sine's lower half";

    // 6: the recording is the line input, sample for sample, about 2 s of it.
    auto take = testaudio::soxRead(r.path("take1.wav"));
    EXPECT_EQ(take.rate, 44100);
    EXPECT_EQ(take.channels, 2);
    EXPECT_GT(take.frames(), 80000u);
    size_t at = findIn(line.samples, take.samples);
    ASSERT_NE(at, std::string::npos) << "the recording is not from the line input";
    ASSERT_LE(at + take.frames(), line.frames());
    EXPECT_TRUE(frames(line, at, take.frames()) == take.samples);

    // 7: the monitor played what it recorded: most of its output is the line input, in runs of
    // whole blocks, later in the input than the recording.
    size_t first = 0, last = 0;
    for (size_t f = tone.frames(); f < out.frames(); ++f)
        if (out.samples[2 * f] || out.samples[2 * f + 1]) {
            if (!first) first = f;
            last = f;
        }
    ASSERT_GT(last, first) << "the loopback played nothing";
    size_t matched = 0, where = at + take.frames();
    for (size_t f = first; f + 64 <= last;) {
        auto part = frames(out, f, 64);
        bool silent = std::all_of(part.begin(), part.end(), [](int16_t v) { return v == 0; });
        size_t p = silent ? std::string::npos : findIn(line.samples, part, where, 5 * 44100);
        if (p == std::string::npos) {
            ++f;
            continue;
        }
        size_t n = 0;
        while (f + n <= last && p + n < line.frames() && out.samples[2 * (f + n)] == line.samples[2 * (p + n)] &&
               out.samples[2 * (f + n) + 1] == line.samples[2 * (p + n) + 1])
            ++n;
        if (n >= 1000) matched += n;
        f += n;
        where = p + n;
    }
    EXPECT_GT(matched, (last - first) * 3 / 4) << "of " << last - first << " frames";

    // 8: the cut: the start up to 1 s, then 2 s up to the end.
    auto cut = testaudio::soxRead(r.path("cut.wav"));
    EXPECT_EQ(cut.rate, 44100);
    ASSERT_EQ(cut.frames(), 88200u);
    EXPECT_TRUE(frames(cut, 0, 44100) == frames(tone, 0, 44100));
    EXPECT_TRUE(frames(cut, 44100, 44100) == frames(tone, 88200, 44100));
    // 9: 8-bit mono: the left channel's high byte.
    auto small = testaudio::soxRead(r.path("small.wav"));
    EXPECT_EQ(small.bits, 8);
    EXPECT_EQ(small.channels, 1);
    ASSERT_EQ(small.frames(), tone.frames());
    for (size_t f = 0; f < tone.frames(); ++f)
        ASSERT_EQ(small.samples[f], static_cast<int16_t>((tone.samples[2 * f] >> 8) * 256)) << "frame " << f;
    // 10: the program ended by Esc.
    EXPECT_NE(res.out.find("AddLog: . Kesmora: Halt. Zero ExitCode."), std::string::npos);

    // The guide's pictures: the steps' screens, and the screen of step 1 labelled.
    if (!pictures) GTEST_SKIP() << "no mount namespaces here: the program's path on the screen would vary";
    for (int step : {1, 2, 3, 5, 6, 8, 9}) {
        std::string n = "step-" + std::to_string(step);
        golden::expectPngIn(kImages, testpng::read(r.path(n + ".png")), n);
    }
    std::string cmd = "python3 " DUVO_SOURCE_DIR "/tools/label-screen.py " DUVO_BIN_DIR "/cours16.fnt '" +
                      r.path("step-1.png") + "' '" + r.path("labelled.png") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    golden::expectPngIn(kImages, testpng::read(r.path("labelled.png")), "screen-labelled");
}

// The first steps on the hub boards: their own start line, and RESET where their codecs' panel
// has it (the guide's note on that line).
TEST(Guide, TheFirstStepsOnEachDeliverable) {
    Guide g = readGuide();
    ASSERT_GE(g.steps.size(), 3u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(g.steps[1], m, std::regex(R"(# RESET \(on duvoich-i865 and duvoich-i810: (click \d+ \d+)\)\n(click \d+ \d+)\n)")))
        << g.steps[1];
    for (const char* d : {"duvoich-i865", "duvoich-i810"}) {
        Guide h = g;
        h.steps[1].replace(h.steps[1].find(m[2].str()), m[2].length(), m[1].str());
        scenario::Run r(d);
        auto res = session(r, h, 3, {}, "key esc\n");
        EXPECT_EQ(res.exitCode, 0) << d << res.err;
        auto s1 = codecRegs(r.exitState("step-1.txt")), s3 = codecRegs(r.exitState("step-3.txt"));
        EXPECT_EQ(s1[0x02], 0x8000u) << d;
        EXPECT_EQ(s1[0x2A] & 1, 0u) << d;
        EXPECT_EQ(s1[0x2C], 48000u) << d;
        EXPECT_EQ(s3[0x2A] & 1, 1u) << d;
        EXPECT_EQ(s3[0x2C], 44100u) << d;
        EXPECT_EQ(s3[0x32], 44100u) << d;
        EXPECT_EQ(s3[0x1A], 0x0404u) << d;
        EXPECT_EQ(s3[0x02], 0x0000u) << d;
        EXPECT_EQ(s3[0x18], 0x0808u) << d;
        EXPECT_EQ(s3[0x1C], 0x0000u) << d;
    }
}

}  // namespace
