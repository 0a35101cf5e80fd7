// Record and playback inside the real program: test material whose frames tell their own
// number, the DAC's frames as they came, the heap set for a number of blocks, and the back-end
// driven as playback drives it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/kesmora.h"
#include "host/script.h"
#include "mixer/dvmixr.h"
#include "platform/dos.h"
#include "record/dvwvio_backend.h"
#include "hw/shared/ac97reg.h"
#include "tests/support/audio.h"
#include "tests/support/program_fixture.h"
#include "tests/wave/wave_fixture.h"
#include "viewer/dvwvvw.h"
#include "wave/dvwvfm.h"

namespace iotest {

using machine::Time;

// Frame f of the test material: left f mod 32768, right f / 32768.
inline wvtFrame frameOf(int64_t f) { return {static_cast<int16_t>(f & 0x7FFF), static_cast<int16_t>(f >> 15)}; }
inline int64_t numberOf(int16_t l, int16_t r) { return static_cast<int64_t>(r) << 15 | (l & 0x7FFF); }

struct IoTest : ProgramTest {
    std::vector<int64_t> played;  // frame numbers of what reached the DAC, in order
    uint64_t lastDacFrame = 0;
    size_t gaps = 0;              // breaks in the DAC's frame numbers between runs with data

    void SetUp() override {
        cfg.heapKb = 2048;
        ProgramTest::SetUp();
    }
    void TearDown() override {
        script.reset();
        ProgramTest::TearDown();
    }
    void tap() {
        m->dacStream().addTap([this](uint32_t, uint64_t first, const int16_t* lr, size_t n) {
            if (!played.empty() && first != lastDacFrame + 1) ++gaps;
            for (size_t k = 0; k < n; ++k) played.push_back(numberOf(lr[2 * k], lr[2 * k + 1]));
            lastDacFrame = first + n - 1;
        });
    }
    void* filler = nullptr;
    uint32_t fillerSize = 0;
    // The heap with exactly x bytes in its largest free block, the blocks given back first.
    void heapWith(uint32_t x) {
        for (int b = 0; b <= ioLastBlock; ++b)
            if (ioBlocks[b]) FreeMem(ioBlocks[b], 32768);
        if (filler) FreeMem(filler, fillerSize);
        filler = nullptr;
        uint32_t a = MaxAvail();
        ASSERT_GE(a, x);
        fillerSize = a - x;
        if (fillerSize) filler = GetMem(fillerSize);
        ASSERT_EQ(MaxAvail(), x);
    }
    // A fresh machine for another run in the same test.
    void again() {
        script.reset();
        boot();
        FullingTime = KesmoraBG;
        filler = nullptr;
        played.clear();
        heard.clear();
        gaps = 0;
        lastDacFrame = 0;
        tap();
    }
    // Plays frames 0..total-1 (frameOf) through the back-end as playback queues them, a pass
    // every poll; pass(n) runs at the top of pass n. Ends when the channel has finished.
    void play(int32_t total, Time poll, const std::function<void(int)>& pass = {}) {
        ioRangeStart = 0;
        ioPrepare(ioPlayback);
        ioLast = 31;
        ioCur = 31;
        uint8_t block = 0;
        int32_t next = 0;
        for (int n = 0;; ++n) {
            if (pass) pass(n);
            ioQueued = static_cast<uint8_t>((ioLast - ioCur) & 31);
            ioNext = static_cast<uint8_t>((ioLast + 1) & 31);
            if (ioNext != ioCur && ioQueued < ioLastBlock && next < total) {
                ioLast = ioNext;
                uint16_t k = static_cast<uint16_t>(std::min<int32_t>(ioBlockFrames, total - next));
                for (uint16_t j = 0; j < k; ++j) ioBlocks[block][j] = frameOf(next + j);
                ioFillEntry(ioLast, ioBlocks[block], k);
                ioEntryStart[ioLast] = next;
                ioEntryLen[ioLast] = k;
                next += k;
                ioPublish(ioPlayback, ioLast, next >= total);
                ioNextBlock(block);
            }
            ioPlayPos();
            if (ioAtEnd(ioPlayback) && next >= total) break;
            m->waitUntil(m->now() + poll);
        }
        ioFinishPlay();
    }
    // run, with what the program and the checks inside it wrote shown when something failed.
    ProgramRun runIo(std::function<void()> f) {
        ProgramRun r = run(std::move(f));
        if (HasFailure()) std::fprintf(stderr, "%s\n", r.out.c_str());
        return r;
    }
    // Where the frames played stop being 0, 1, 2 ... n - 1 ("" when they are exactly that).
    std::string inOrder(int64_t n) const {
        for (size_t i = 0; i < played.size(); ++i)
            if (played[i] != static_cast<int64_t>(i))
                return "frame " + std::to_string(i) + " is " + std::to_string(played[i]) + " of " +
                       std::to_string(played.size());
        if (played.size() != static_cast<size_t>(n)) return std::to_string(played.size()) + " frames";
        return "";
    }
    // A 16-bit stereo WAVE file of frames 0..frames-1 of the material (or of make(f)).
    void writeMaterial(const std::string& name, int64_t frames, uint32_t rate = 48000,
                       const std::function<wvtFrame(int64_t)>& make = frameOf) {
        std::string data;
        data.reserve(static_cast<size_t>(frames) * 4);
        for (int64_t f = 0; f < frames; ++f) {
            wvtFrame x = make(f);
            data += wavetest::le16(static_cast<uint16_t>(x.L)) + wavetest::le16(static_cast<uint16_t>(x.R));
        }
        wavetest::Wav w;
        w.freq = rate;
        w.data = data;
        put(name, w.build());
    }
    // The file becomes the current one as the editor opens it.
    void open(const std::string& name) {
        PString n = this->name(name);
        wvfmNewFile(n, PString());
        wvvwNewFile(n);
        mixrNewFile();
        wvvwBlockSelect(1);
    }
    // Keys, held keys and faults on the machine's clock while the program runs on.
    std::unique_ptr<host::ScriptRunner> script;
    void keys(const std::string& text) {
        script = std::make_unique<host::ScriptRunner>(*m, host::parseScript(text, "keys"));
        script->start();
    }
    // The line input plays a WAVE file of frames make(f) at that rate from power-on.
    void lineIn(int64_t frames, const std::function<wvtFrame(int64_t)>& make = frameOf, uint32_t rate = 48000) {
        writeMaterial("line.wav", frames, rate, make);
        machine::applySetting("analog.line", "wave " + path("line.wav"), cfg);
        again();
    }
    // What the user sets before recording: the line input selected at 0 dB, the format.
    void recordFrom(uint8_t rate = 2, uint8_t channels = 2) {
        setAR(arRecSl, 0x0404);
        setAR(arRecGn, 0x0000);
        wvWrate = rate;
        wvWchanels = channels;
        wvWfreq = 48000;
        mixrNewFile();
    }
    // The recording as sox reads it, frame numbers decoded; its first frame's number in first.
    std::vector<int64_t> recorded(const std::string& file, int64_t* first = nullptr) {
        auto s = testaudio::soxRead(path(file));
        std::vector<int64_t> v;
        for (size_t f = 0; f < s.frames(); ++f) v.push_back(numberOf(s.samples[2 * f], s.samples[2 * f + 1]));
        if (first) *first = v.empty() ? -1 : v[0];
        return v;
    }
    // Breaks in the numbering (lost input) and frames out of order or twice.
    static std::pair<size_t, size_t> breaks(const std::vector<int64_t>& v) {
        size_t gaps = 0, wrong = 0;
        for (size_t i = 1; i < v.size(); ++i) {
            if (v[i] <= v[i - 1]) ++wrong;
            else if (v[i] != v[i - 1] + 1) ++gaps;
        }
        return {gaps, wrong};
    }
    // The header's frame count against the bytes of whole frames in the file.
    void expectHeaderMatchesData(const std::string& file, int frameBytes) {
        std::string b = slurp(file);
        ASSERT_GE(b.size(), 44u) << file;
        uint32_t dataSize;
        std::memcpy(&dataSize, b.data() + 40, 4);
        EXPECT_EQ(dataSize, (b.size() - 44) / frameBytes * frameBytes) << file;
    }
    // key=value lines of a state file.
    std::map<std::string, std::string> stateOf(const std::string& file) const {
        std::map<std::string, std::string> st;
        std::istringstream in(slurp(file));
        std::string line;
        while (std::getline(in, line))
            if (auto eq = line.find('='); eq != std::string::npos) st[line.substr(0, eq)] = line.substr(eq + 1);
        return st;
    }
    // The DAC's frames with the machine time each came at, the material's numbers in them.
    struct Heard {
        double at;  // seconds
        int64_t number;
    };
    std::vector<Heard> heard;
    void tapHeard() {
        m->dacStream().addTap([this](uint32_t rate, uint64_t first, const int16_t* lr, size_t n) {
            for (size_t k = 0; k < n; ++k) heard.push_back({double(first + k) / rate, numberOf(lr[2 * k], lr[2 * k + 1])});
        });
    }
    // What the DAC took from `from` to `to` seconds read as runs of consecutive input numbers:
    // breaks (input lost), entries played with more than one break, numbers not past the one
    // before (played twice), and, with holds, frames the same as the one before (a halted PCM
    // out sends its last frame again; they are no entry's). Entries are the runs of 8192 frames
    // from the first frame played.
    struct Runs {
        size_t breaks = 0, crowded = 0, back = 0, held = 0, frames = 0;
    };
    Runs runsHeard(double from, double to, bool holds = false) const {
        Runs r;
        int64_t prev = -1;
        size_t index = 0, breaksIn = 0, entry = 0;
        for (const Heard& h : heard) {
            bool in = h.at >= from && h.at < to;
            bool held = holds && prev >= 0 && h.number == prev;
            if (in) ++r.frames;
            if (held) {
                r.held += in;
                continue;
            }
            if (index / ioBlockFrames != entry) entry = index / ioBlockFrames, breaksIn = 0;
            ++index;
            if (in && prev >= 0 && h.number <= prev) ++r.back;
            if (in && prev >= 0 && h.number > prev + 1) {
                ++r.breaks;
                if (++breaksIn == 2) ++r.crowded;
            }
            prev = h.number;
        }
        return r;
    }
    // Loopback of the line input, its frames numbered at the ADC's rate, the rates set as the
    // editor sets them (the file's for the DAC, the record rate for the ADC), for 9 s, or with a
    // stall of 6 s after 3 s, on until 13 s. What the DAC took is read as runs of input frames
    // from 1.5 s on (the first entries play blocks captured before the loop began, or nothing)
    // and from a second after the stall: over half the frames the slower rate gives, nothing
    // played twice, no entry with two breaks, breaks only with the DAC the slower, and no frame
    // the same as the one before unless holds allows it (a halted PCM out's, while the DAC is the
    // faster).
    struct LoopRow {
        const char* what;
        uint16_t dac, adc;
        bool stall;
    };
    static constexpr LoopRow kLoopRows[] = {
        {"equal rates", 48000, 48000, false},
        {"DAC slower", 22050, 48000, false},
        {"DAC a little slower", 44100, 48000, false},
        {"DAC six times slower", 8000, 48000, false},
        {"DAC faster", 48000, 22050, false},
        {"a 6 s stall", 48000, 48000, true},
    };
    void checkLoopback(const LoopRow& row, bool holds) {
        lineIn(int64_t(row.adc) * 30, frameOf, row.adc);
        tapHeard();
        double t0 = 0;
        auto r = runIo([&] {
            recordFrom();
            ioLoopACL = aclNone;
            setAR(arExtCt, 0x0001);
            wvRfreq = row.dac;
            wvWfreq = row.adc;
            mixrNewFile();
            keys(row.stall ? "wait 3s\nstall 6s\nwait 10s\nkey s\n" : "wait 9s\nkey s\n");
            t0 = double(m->now()) / machine::kSec;
            ShowLevel();
        });
        ioLoopACL = aclMaxsSearch;
        EXPECT_EQ(r.code, 0);
        for (auto [from, to] : row.stall ? std::vector<std::pair<double, double>>{{1.5, 3}, {10, 13}}
                                         : std::vector<std::pair<double, double>>{{1.5, 9}}) {
            SCOPED_TRACE(from);
            auto runs = runsHeard(t0 + from, t0 + to, holds);
            EXPECT_GT(runs.frames - runs.held, size_t((to - from) * std::min(row.dac, row.adc) / 2));
            EXPECT_EQ(runs.back, 0u);
            EXPECT_EQ(runs.crowded, 0u) << "entries with more than one of " << runs.breaks << " breaks";
            EXPECT_EQ(runs.breaks > 0, row.dac < row.adc) << runs.breaks;
            if (!holds || row.dac <= row.adc) {
                EXPECT_EQ(runs.held, 0u);
            }
        }
    }
    std::vector<int64_t> upTo(int64_t n) const {
        std::vector<int64_t> v;
        for (int64_t f = 0; f < n; ++f) v.push_back(f);
        return v;
    }
};


}  // namespace iotest
