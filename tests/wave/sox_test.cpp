// Interoperability with sox: files it writes read correctly, and files this unit writes read
// back in sox with the same samples.
#include <cstdlib>

#include "tests/wave/wave_fixture.h"

namespace wavetest {
namespace {

struct SoxTest : WaveTest {
    // Runs a shell command; its standard error is kept for the message.
    std::string sh(const std::string& cmd) {
        std::string err = path("err.txt");
        int rc = std::system((cmd + " 2>" + err).c_str());
        std::string e = slurp("err.txt");
        EXPECT_EQ(rc, 0) << cmd << "\n" << e;
        return e;
    }
    void SetUp() override {
        WaveTest::SetUp();
        ASSERT_EQ(std::system("command -v sox >/dev/null"), 0) << "sox is missing (tools/install-deps.sh)";
    }
};

struct Layout {
    uint8_t rate, ch;
    std::string soxArgs() const {
        return std::string(rate == 1 ? "-e unsigned -b 8" : "-e signed -b 16") + " -c " + std::to_string(ch);
    }
};
const Layout kLayouts[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};

// Frames with the extremes first, then a spread of values.
std::vector<wvtFrame> testFrames(int n) {
    std::vector<wvtFrame> f = {{-32768, 32767}, {32767, -32768}, {0, -1}, {255, 256}};
    uint32_t x = 12345;
    while (int(f.size()) < n) {
        x = x * 1103515245u + 12345u;
        f.push_back({int16_t(x >> 16), int16_t(x >> 3)});
    }
    return f;
}

// The frames as the file layout stores them, and as the unit reads them back.
std::string layoutBytes(const std::vector<wvtFrame>& f, Layout l) {
    std::string s;
    for (auto& fr : f)
        for (int c = 0; c < l.ch; ++c) {
            int16_t v = c == 0 ? fr.L : fr.R;
            if (l.rate == 1) s += char((uint16_t(v) >> 8) ^ 0x80);
            else s += le16(uint16_t(v));
        }
    return s;
}
std::vector<wvtFrame> widened(const std::string& bytes, Layout l) {
    std::vector<wvtFrame> out;
    size_t step = l.rate * l.ch;
    for (size_t i = 0; i + step <= bytes.size(); i += step) {
        auto at = [&](size_t k) {
            return l.rate == 1 ? int16_t((uint8_t(bytes[k]) - 128) * 256)
                               : int16_t(uint8_t(bytes[k]) | uint8_t(bytes[k + 1]) << 8);
        };
        int16_t L = at(i), R = l.ch == 2 ? at(i + l.rate) : L;
        out.push_back({L, R});
    }
    return out;
}

TEST_F(SoxTest, FilesWrittenBySoxReadCorrectly) {
    auto frames = testFrames(20001);  // odd: sox pads 8-bit mono data
    for (auto l : kLayouts) {
        std::string raw = layoutBytes(frames, l);
        put("in.raw", raw);
        sh("sox -t raw -r 11025 " + l.soxArgs() + " " + path("in.raw") + " " + path("sox.wav"));
        Outcome o = open("sox.wav");
        ASSERT_EQ(o.fatal(), "") << l.soxArgs();
        EXPECT_EQ(wvRfreq, 11025);
        EXPECT_EQ(wvRchanels, l.ch);
        EXPECT_EQ(wvRrate, l.rate);
        EXPECT_EQ(wvRlen, 20001);
        EXPECT_EQ(readAll(), widened(raw, l)) << l.soxArgs();
    }
}

TEST_F(SoxTest, FilesThisUnitWritesReadBackInSox) {
    auto frames = testFrames(10000);
    auto soxRaw = [&](const std::string& wav, Layout l, uint16_t freq) {
        std::string e = sh("sox " + path(wav) + " -t raw " + path("back.raw"));
        EXPECT_EQ(e, "") << wav;  // no warning about the header
        std::string f = path(wav);
        sh("(soxi -r " + f + "; soxi -c " + f + "; soxi -b " + f + ") > " + path("info.txt"));
        EXPECT_EQ(slurp("info.txt"), std::to_string(freq) + "\n" + std::to_string(l.ch) + "\n" +
                                         std::to_string(l.rate * 8) + "\n")
            << wav;
        return slurp("back.raw");
    };
    for (auto l : kLayouts) {
        const std::string what = l.soxArgs();
        // Recording's path: putHeader, putSamples, putHeader.
        writeWav("rec.wav", l.rate, l.ch, 22050, frames);
        EXPECT_EQ(soxRaw("rec.wav", l, 22050), layoutBytes(frames, l)) << what;

        // A range copy of that file, with an insert of itself in the middle.
        ASSERT_EQ(open("rec.wav", "rec.wav").code, 0);
        ASSERT_EQ(run([&] { CopyToFile(name("rec.wav"), name("copy.wav"), 0, 3, 9990, 10000, [](float) {}); }).code, 0);
        std::vector<wvtFrame> want(frames.begin(), frames.begin() + 3);
        want.insert(want.end(), frames.begin(), frames.end());
        want.insert(want.end(), frames.end() - 10, frames.end());
        EXPECT_EQ(soxRaw("copy.wav", l, 22050), layoutBytes(want, l)) << what;

        // A conversion of the 16-bit stereo original into this layout.
        writeWav("src.wav", 2, 2, 44100, frames);
        ASSERT_EQ(open("src.wav").code, 0);
        ASSERT_EQ(run([&] { ChangeFormat(name("conv.wav"), 0, 10000, l.rate, l.ch, 8000, wvflNothing, [](float) {}); }).code, 0);
        EXPECT_EQ(soxRaw("conv.wav", l, 8000), layoutBytes(frames, l)) << what;
    }
}

}  // namespace
}  // namespace wavetest
