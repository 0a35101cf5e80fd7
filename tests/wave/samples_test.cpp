// Sample caches, frame conversion both ways, and the header writer.
#include "tests/wave/wave_fixture.h"
#include "wave/dvwvfm_private.h"

namespace wavetest {
namespace {

using SamplesTest = WaveTest;

std::string wav(uint16_t ch, uint16_t bits, const std::string& data, std::optional<int32_t> dataSize = {}) {
    Wav w;
    w.chanels = ch, w.bits = bits, w.freq = 8000;
    w.data = data;
    w.dataSize = dataSize;
    return w.build();
}

TEST_F(SamplesTest, EveryLayoutWidensToStereoFrames) {
    const std::string b8 = std::string("\x00\x80\xFF\x01", 4);
    const std::string b16 = pcm16({-32768, -1, 0, 32767});
    struct Row {
        uint16_t ch, bits;
        std::string data;
        std::vector<wvtFrame> want;
    } rows[] = {
        {1, 8, b8, {{-32768, -32768}, {0, 0}, {32512, 32512}, {-32512, -32512}}},
        {2, 8, b8, {{-32768, 0}, {32512, -32512}}},
        {1, 16, b16, {{-32768, -32768}, {-1, -1}, {0, 0}, {32767, 32767}}},
        {2, 16, b16, {{-32768, -1}, {0, 32767}}},
    };
    for (auto& r : rows) {
        put("x.wav", wav(r.ch, r.bits, r.data));
        ASSERT_EQ(open("x.wav").code, 0);
        EXPECT_EQ(readAll(), r.want) << r.ch << " " << r.bits;
        wvPosS = 0;
        for (auto& f : r.want) {
            int16_t l = 1, rr = 1;
            getSample(l, rr);
            EXPECT_EQ(l, f.L) << r.ch << " " << r.bits;
            if (r.ch == 2) {
                EXPECT_EQ(rr, f.R);
            }
        }
        EXPECT_EQ(wvPosS, int32_t(r.want.size()));
        EXPECT_EQ(wvRfile.state, FileState::Closed);
    }
}

TEST_F(SamplesTest, FramesNarrowToTheOutputFormat) {
    const std::vector<wvtFrame> in = {{-32768, 1}, {-1, 2}, {0, 3}, {255, 4}, {256, -256}, {32767, -32768},
                                      {1000, -1000}};
    struct Row {
        uint8_t rate, ch;
        std::string want;
    } rows[] = {
        {1, 1, std::string("\x00\x7F\x80\x80\x81\xFF\x83", 7)},
        {1, 2, std::string("\x00\x80\x7F\x80\x80\x80\x80\x80\x81\x7F\xFF\x00\x83\x7C", 14)},
        {2, 1, pcm16({-32768, -1, 0, 255, 256, 32767, 1000})},
        {2, 2, pcm16({-32768, 1, -1, 2, 0, 3, 255, 4, 256, -256, 32767, -32768, 1000, -1000})},
    };
    for (auto& r : rows) {
        wvWrate = r.rate, wvWchanels = r.ch;
        File f;
        Assign(f, name("out.raw"));
        Rewrite(f, 1);
        putSamples(in.data(), uint16_t(in.size()), f);
        putSamples(in.data(), 0, f);
        Close(f);
        EXPECT_EQ(slurp("out.raw"), r.want) << int(r.rate) << " " << int(r.ch);
    }
}

TEST_F(SamplesTest, EightBitSamplesSurviveARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    put("x.wav", wav(1, 8, all));
    ASSERT_EQ(open("x.wav").code, 0);
    auto fr = readAll();
    ASSERT_EQ(fr.size(), 256u);
    EXPECT_EQ(fr[0].L, -32768);
    EXPECT_EQ(fr[128].L, 0);
    EXPECT_EQ(fr[255].L, 32512);
    writeWav("y.wav", 1, 1, 8000, fr);
    EXPECT_EQ(slurp("y.wav").substr(44), all);
}

TEST_F(SamplesTest, BlockReadsStopAtTheEndOfTheData) {
    std::vector<int16_t> v(2 * 10000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(i);
    // 10000 frames, then a part frame, then bytes after the data chunk.
    put("x.wav", wav(2, 16, pcm16(v) + "\x01\x02", {}) + "tail");
    // The RIFF size must count the tail too.
    std::string img = slurp("x.wav");
    img.replace(4, 4, le32(uint32_t(img.size() - 8)));
    put("x.wav", img);
    ASSERT_EQ(open("x.wav").code, 0);
    ASSERT_EQ(wvRlen, 10000);
    std::vector<wvtFrame> buf(8192);
    uint16_t n = 7;
    wvRposB = 9900;
    getSamples(buf.data(), wvflNothing, 8192, n);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(buf[99].L, int16_t(2 * 9999));
    EXPECT_EQ(wvRposB, 10000);
    getSamples(buf.data(), wvflNothing, 8192, n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(wvRposB, 10000);
    wvRposB = 5;
    getSamples(buf.data(), wvflNothing, 0, n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(wvRposB, 5);

    // A data chunk that claims more than the file holds: whole frames only, then 0.
    put("y.wav", wav(2, 16, pcm16({1, 2, 3, 4, 5, 6}) + "\x07", 4000));
    ASSERT_EQ(open("y.wav").code, 0);
    ASSERT_EQ(wvRlen, 1000);
    EXPECT_EQ(readAll(), (std::vector<wvtFrame>{{1, 2}, {3, 4}, {5, 6}}));
    wvPosS = 3;
    int16_t l = 9, r = 9;
    getSample(l, r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(wvPosS, 4);
}

TEST_F(SamplesTest, AClaimOf2To31FramesStaysInRange) {
    put("x.wav", wav(1, 8, "abc", 0x7FFFFFFF));
    ASSERT_EQ(open("x.wav", "x.wav").code, 0);
    ASSERT_EQ(wvRlen, 0x7FFFFFFF);
    int16_t l = 1, r = 1;
    wvPosS = wvRlen;  // the viewer reads up to and including the end position
    getSample(l, r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(wvPosS, 0x7FFFFFFF);
    wvPosS = 2;
    getSample(l, r);
    EXPECT_EQ(l, ('c' - 128) * 256);
    // A copy with this insert counts more frames than a header can hold: arithmetic overflow.
    Outcome o = run([this] { CopyToFile(name("x.wav"), name("out.wav"), 0, 1, 0, 0, [](float) {}); });
    EXPECT_TRUE(o.runtimeError(215)) << o.out;
}

TEST_F(SamplesTest, StartUpTakesThreeBuffersFromTheHeap) {
    cfg.heapKb = 128;
    boot();
    uint32_t before = MemAvail();
    ASSERT_EQ(run([] { wvfmInit(); }).code, 0);
    EXPECT_EQ(before - MemAvail(), 3u * 32776u);
    cfg.heapKb = 64;  // room for one
    boot();
    Outcome o = run([] { wvfmInit(); });
    EXPECT_TRUE(o.runtimeError(203)) << o.out;
}

TEST_F(SamplesTest, CachesRefillOnlyOutsideWhatTheyHold) {
    // 20000 frames of 16-bit stereo: a fill holds 8192. The file is changed on disk after
    // the first reads, so a value shows whether it came from the cache or a new fill.
    std::vector<int16_t> v(2 * 20000);
    for (size_t i = 0; i < v.size(); i += 2) v[i] = int16_t(i / 2);
    put("x.wav", wav(2, 16, pcm16(v)));
    ASSERT_EQ(open("x.wav").code, 0);
    auto sample = [](int32_t pos) {
        wvPosS = pos;
        int16_t l, r;
        getSample(l, r);
        return l;
    };
    EXPECT_EQ(sample(1000), 1000);  // fill [1000, 9191]
    std::vector<wvtFrame> buf(4096);
    uint16_t n;
    wvRposB = 0;
    getSamples(buf.data(), wvflNothing, 4096, n);  // fill [0, 8191] of the block cache
    EXPECT_EQ(buf[0].L, 0);
    for (size_t i = 0; i < v.size(); i += 2) v[i] = int16_t(-v[i]);
    put("x.wav", wav(2, 16, pcm16(v)));
    EXPECT_EQ(sample(9191), 9191);  // cached
    wvRposB = 4096;
    getSamples(buf.data(), wvflNothing, 4096, n);  // [4096, 8191] is cached
    EXPECT_EQ(n, 4096);
    EXPECT_EQ(buf[0].L, 4096);
    getSamples(buf.data(), wvflNothing, 4096, n);  // a fill from 8192
    EXPECT_EQ(buf[0].L, -8192);
    EXPECT_EQ(sample(5000), 5000);  // the block cache never evicts the sample cache
    EXPECT_EQ(sample(999), -999);   // before First: a fill from 999 on
    EXPECT_EQ(sample(9190), -9190);
    EXPECT_EQ(sample(9191), -9191);
    EXPECT_EQ(wvRfile.state, FileState::Closed);
}

}  // namespace
}  // namespace wavetest
