// Header writing, the channel filters, range copy, format conversion, level statistics and
// free disk space.
#include <sys/statvfs.h>

#include <set>

#include "tests/wave/wave_fixture.h"
#include "wave/dvwvfm_private.h"

namespace wavetest {
namespace {

using WriteTest = WaveTest;

std::string canonical(uint16_t ch, uint16_t bits, uint32_t freq, uint32_t dataBytes) {
    return "RIFF" + le32(dataBytes + 36) + "WAVEfmt " + le32(16) + le16(1) + le16(ch) + le32(freq) +
           le32(ch * freq * bits / 8) + le16(ch * bits / 8) + le16(bits) + "data" + le32(dataBytes);
}

TEST_F(WriteTest, PutHeaderDescribesTheWholeFramesBehindIt) {
    struct Row {
        uint8_t rate, ch;
        uint16_t freq;
        size_t tail;  // bytes behind the header
        uint32_t dataBytes;
    } rows[] = {
        {2, 2, 44100, 0, 0},    {2, 2, 44100, 4000, 4000}, {1, 1, 44100, 3, 3}, {2, 2, 48000, 1, 0},
        {2, 2, 48000, 3, 0},    {2, 1, 22050, 5, 4},       {1, 2, 8000, 7, 6},  {1, 1, 65535, 0, 0},
    };
    for (auto& r : rows) {
        wvWrate = r.rate, wvWchanels = r.ch, wvWfreq = r.freq;
        File f;
        Assign(f, name("rec.wav"));
        Rewrite(f, 1);
        putHeader(f);
        EXPECT_EQ(FilePos(f), 44);
        std::string tail(r.tail, '\x11');
        BlockWrite(f, tail.data(), uint32_t(tail.size()));
        putHeader(f);
        EXPECT_EQ(FilePos(f), 44);
        Close(f);
        EXPECT_EQ(slurp("rec.wav"), canonical(r.ch, r.rate * 8, r.freq, r.dataBytes) + tail)
            << int(r.rate) << " " << int(r.ch) << " " << r.tail;
    }
    // What it writes passes the reader.
    Outcome o = open("rec.wav");
    EXPECT_EQ(o.fatal(), "");
    EXPECT_EQ(wvRfreq, 65535);
}

TEST_F(WriteTest, FilterNamesAreFifteenCp866Characters) {
    const char* want[6] = {"    отсутствует", " моно из левого", "моно из правого",
                           "усреднение двух", "  псевдо стерео", "  левый на 180°"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Length(wvFilters[i].Name), 15u) << i;
        EXPECT_EQ(wvFilters[i].Name.utf8(), want[i]);
    }
    EXPECT_EQ(wvFilters[wvfl180].Name[15], 0xF8);  // the degree sign
}

TEST_F(WriteTest, FiltersChangeFramesInPlace) {
    using V = std::vector<wvtFrame>;
    struct Row {
        wvtFilterIndex f;
        V in, want;
    } rows[] = {
        {wvflNothing, {{1, 2}, {-3, 4}}, {{1, 2}, {-3, 4}}},
        {wvflLf2Rg, {{1, 2}, {-3, 4}}, {{1, 1}, {-3, -3}}},
        {wvflRg2Lf, {{1, 2}, {-3, 4}}, {{2, 2}, {4, 4}}},
        {wvflSm2Bt,
         {{32767, 32767}, {-32768, -32768}, {1, 0}, {-1, 0}, {3, -6}, {100, 101}, {-32768, 32767}},
         {{32767, 32767}, {-32768, -32768}, {0, 0}, {-1, -1}, {-2, -2}, {100, 100}, {-1, -1}}},
        {wvfl180, {{-32768, 5}, {1, 1}, {0, -7}, {32767, 0}}, {{-32768, 5}, {-1, 1}, {0, -7}, {-32767, 0}}},
    };
    for (auto& r : rows) {
        V b = r.in;
        wvFilters[r.f].Routine(b.data(), uint16_t(b.size()));
        EXPECT_EQ(b, r.want) << int(r.f);
        b = r.in;
        wvFilters[r.f].Routine(b.data(), 0);
        EXPECT_EQ(b, r.in) << int(r.f);
    }
    V b = {{5, 9}, {-2, 8}};
    wvFilterLf2Rg(b.data(), 2);
    wvFilterRg2Lf(b.data(), 2);
    EXPECT_EQ(b, (V{{5, 5}, {-2, -2}}));
}

TEST_F(WriteTest, PseudoStereoTakesTheLeftChannel160FramesAhead) {
    for (int n : {0, 640, 641, 1000, 8192}) {
        std::vector<wvtFrame> b(n);
        for (int i = 0; i < n; ++i) b[i] = {int16_t(i), int16_t(-i)};
        wvFilter3D(b.data(), uint16_t(n));
        for (int i = 0; i < n; ++i) {
            int16_t want = i <= n - 641 ? int16_t(i + 160) : int16_t(i);
            ASSERT_EQ(b[i].L, want) << n << " " << i;
            ASSERT_EQ(b[i].R, -i);
        }
    }
}

TEST_F(WriteTest, StatisticsOfABlock) {
    using V = std::vector<wvtFrame>;
    struct Row {
        V in;
        int16_t midL, midR, maxL, maxR;
    } rows[] = {
        {{{100, -300}, {-50, 200}}, 25, -50, 100, 300},
        {{{-3, 0}, {-2, 0}}, -2, 0, 3, 0},
        {V(8192, {-32768, 0}), -32768, 0, 0, 0},
        {{{-32768, 1}, {-32767, 1}, {-32768, 1}}, -32767, 1, 32767, 1},
        {V(100, {0, 0}), 0, 0, 0, 0},
        {V(8192, {32767, -32767}), 32767, -32767, 32767, 32767},
        {{}, 0, 0, 0, 0},
    };
    for (auto& r : rows) {
        int16_t a = 9, b = 9, c = 9, d = 9;
        BuffersStatistic(r.in.data(), uint16_t(r.in.size()), a, b, c, d);
        EXPECT_EQ(a, r.midL) << r.in.size();
        EXPECT_EQ(b, r.midR) << r.in.size();
        EXPECT_EQ(c, r.maxL) << r.in.size();
        EXPECT_EQ(d, r.maxR) << r.in.size();
    }
}

// Frames (i, -i) of 16-bit stereo, or i of 8-bit mono.
std::string frames(uint16_t ch, uint16_t bits, int from, int n, uint32_t freq = 8000) {
    Wav w;
    w.chanels = ch, w.bits = bits, w.freq = freq;
    for (int i = from; i < from + n; ++i) {
        if (bits == 8) w.data += char(i);
        else w.data += pcm16(ch == 2 ? std::vector<int16_t>{int16_t(i), int16_t(-i)} : std::vector<int16_t>{int16_t(i)});
    }
    return w.build();
}

std::vector<float> gProgress;

std::set<std::string> filesIn(const fs::path& d) {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
    return names;
}
void record(float v) { gProgress.push_back(v); }

TEST_F(WriteTest, CopyBuildsRangesAroundTheInsert) {
    put("main.wav", frames(2, 16, 0, 100));
    put("ins.wav", frames(2, 16, 1000, 1000));
    put("other.wav", frames(1, 16, 0, 10));
    std::vector<int> upTo100;
    for (int i = 0; i < 100; ++i) upTo100.push_back(i);
    struct Row {
        std::string ins;  // wvfmNewFile's insert name
        std::string copyIns;  // CopyToFile's InsName
        int a1, a2, b1, b2;
        std::vector<int> want;  // left values of the frames written
        std::vector<float> progress;
    } rows[] = {
        {"", "", 0, 0, 0, 0, {}, {}},
        {"", "", 0, 100, 0, 0, upTo100, {float(111.0L / 100)}},
        {"", "", 10, 13, 95, 97, {10, 11, 12, 95, 96}, {}},
        {"ins.wav", "", 0, 2, 98, 100, {0, 1, 98, 99}, {}},
        {"missing.wav", "missing.wav", 0, 1, 99, 100, {0, 99}, {}},
        {"other.wav", "other.wav", 0, 1, 99, 100, {0, 99}, {}},
    };
    for (auto& r : rows) {
        ASSERT_EQ(open("main.wav", r.ins).code, 0);
        gProgress.clear();
        wvWrate = wvWchanels = 1, wvWfreq = 1;
        std::string what = r.ins + "/" + r.copyIns + " " + std::to_string(r.a1) + ".." + std::to_string(r.a2);
        Outcome o = run([&] {
            CopyToFile(r.copyIns.empty() ? PString() : name(r.copyIns), name("out.wav"), r.a1, r.a2, r.b1, r.b2,
                       record);
        });
        ASSERT_EQ(o.code, 0) << what << o.out;
        EXPECT_EQ(wvWrate, 2);
        EXPECT_EQ(wvWchanels, 2);
        EXPECT_EQ(wvWfreq, 8000);
        std::vector<int> got;
        std::string img = slurp("out.wav");
        for (size_t i = 44; i + 4 <= img.size(); i += 4) got.push_back(int16_t(uint8_t(img[i]) | uint8_t(img[i + 1]) << 8));
        EXPECT_EQ(got, r.want) << what;
        EXPECT_EQ(img.substr(0, 44), canonical(2, 16, 8000, uint32_t(r.want.size() * 4))) << what;
        if (!r.progress.empty() || r.want.empty()) {
            EXPECT_EQ(gProgress, r.progress) << what;
        }
        Outcome back = open("out.wav");
        EXPECT_EQ(back.fatal(), "") << what;
        EXPECT_EQ(wvRlen, int32_t(r.want.size()));
    }
    // The insert's 1000 frames alone.
    ASSERT_EQ(open("main.wav", "ins.wav").code, 0);
    ASSERT_EQ(run([&] { CopyToFile(name("ins.wav"), name("out.wav"), 3, 3, 50, 50, record); }).code, 0);
    EXPECT_EQ(slurp("out.wav").substr(0, 44), canonical(2, 16, 8000, 4000));
    EXPECT_EQ(slurp("out.wav").substr(44), slurp("ins.wav").substr(44));
}

TEST_F(WriteTest, CopyLeavesTheBlockCacheEmptyAndTheSampleCacheAlone) {
    put("main.wav", frames(2, 16, 0, 100));
    ASSERT_EQ(open("main.wav").code, 0);
    std::vector<wvtFrame> buf(50);
    uint16_t n = 0;
    wvRposB = 0;
    getSamples(buf.data(), wvflNothing, 50, n);  // the block cache holds frames 0..99
    wvPosS = 10;
    int16_t l, r;
    getSample(l, r);
    ASSERT_EQ(run([&] { CopyToFile(PString(), name("out.wav"), 60, 100, 0, 0, record); }).code, 0);
    EXPECT_EQ(wvBbuf->First, -1);
    EXPECT_EQ(wvBbuf->Last, -1);
    EXPECT_EQ(wvSbuf->First, 10);
    wvRposB = 0;
    getSamples(buf.data(), wvflNothing, 50, n);  // the copy's bytes are no frames of the file
    ASSERT_EQ(n, 50);
    EXPECT_EQ(buf[0], (wvtFrame{0, 0}));
    EXPECT_EQ(buf[49], (wvtFrame{49, -49}));
}

TEST_F(WriteTest, CopyReportsProgressPerBlock) {
    put("main.wav", frames(1, 8, 0, 70000));
    ASSERT_EQ(open("main.wav").code, 0);
    gProgress.clear();
    ASSERT_EQ(run([&] { CopyToFile(PString(), name("out.wav"), 0, 40000, 40000, 70000, record); }).code, 0);
    // Blocks of 32768, 7232 | 30000 bytes; the output size counts the 44 header bytes.
    std::vector<float> want = {float((44.0L + 32768) / 70000), float((44.0L + 40000) / 70000),
                               float((44.0L + 70000) / 70000)};
    EXPECT_EQ(gProgress, want);
    EXPECT_EQ(slurp("out.wav").substr(44), slurp("main.wav").substr(44));
}

TEST_F(WriteTest, ChangeFormatConvertsThroughTheFilter) {
    put("main.wav", frames(2, 16, 0, 20000, 44100));
    ASSERT_EQ(open("main.wav").code, 0);
    gProgress.clear();
    wvPosS = 0;
    int16_t l, r;
    getSample(l, r);  // the sample cache is in use before
    ASSERT_EQ(run([&] { ChangeFormat(name("out.wav"), 0, 20000, 2, 1, 22050, wvflRg2Lf, record); }).code, 0);
    std::vector<float> want = {0.0f, float(1 - 11808.0L / 20000), float(1 - 3616.0L / 20000)};
    EXPECT_EQ(gProgress, want);
    EXPECT_FLOAT_EQ(gProgress[1], 0.4096f);
    EXPECT_FLOAT_EQ(gProgress[2], 0.8192f);
    EXPECT_EQ(wvRposB, 20000);
    EXPECT_EQ(wvSbuf->First, -1);
    EXPECT_EQ(wvWrate, 2);
    EXPECT_EQ(wvWchanels, 1);
    EXPECT_EQ(wvWfreq, 22050);
    std::string img = slurp("out.wav");
    ASSERT_EQ(img.size(), 44u + 40000);
    EXPECT_EQ(img.substr(0, 44), canonical(1, 16, 22050, 40000));
    std::vector<int16_t> right;
    for (int i = 0; i < 20000; ++i) right.push_back(int16_t(-i));
    EXPECT_EQ(img.substr(44), pcm16(right));

    // Nothing at all for an empty range.
    ASSERT_EQ(run([&] { ChangeFormat(name("none.wav"), 7, 7, 1, 1, 8000, wvflNothing, record); }).code, 0);
    EXPECT_FALSE(fs::exists(dir / "none.wav"));
}

TEST_F(WriteTest, ChangeFormatToEightBitMonoOfTheMean) {
    Wav w;
    w.data = pcm16({1000, 3000, -32768, -32768, 32767, 32767, 0, -1});
    put("main.wav", w.build());
    ASSERT_EQ(open("main.wav").code, 0);
    gProgress.clear();
    ASSERT_EQ(run([&] { ChangeFormat(name("out.wav"), 0, 4, 1, 1, 44100, wvflSm2Bt, record); }).code, 0);
    EXPECT_EQ(slurp("out.wav"), canonical(1, 8, 44100, 4) + std::string("\x87\x00\xFF\x7F", 4));
    EXPECT_EQ(gProgress, std::vector<float>{0.0f});
}

TEST_F(WriteTest, DataShorterThanItsHeaderEndsCopyAndConversion) {
    Wav w;
    w.data = pcm16(std::vector<int16_t>(20, 5));  // 10 frames, the header claims 1000
    w.dataSize = 4000;
    put("main.wav", w.build());
    ASSERT_EQ(open("main.wav").code, 0);
    Outcome c = run([&] { ChangeFormat(name("out.wav"), 0, 1000, 2, 2, 44100, wvflNothing, record); });
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.fatal(), "ChangeFormat: сам себе удивляюсь :(( 1000.00000 10.0000000 10.0000000");
    Outcome d = run([&] { CopyToFile(PString(), name("out2.wav"), 0, 1000, 0, 0, record); });
    EXPECT_TRUE(d.runtimeError(100)) << d.out;
    // Neither leaves a file that claims frames it does not hold, nor a temporary.
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"main.wav", "prog.log"}));
    Outcome e = run([&] { CopyToFile(PString(), name("out3.wav"), 0, 10, 0, 0, record); });
    EXPECT_EQ(e.code, 0) << e.out;
}

TEST_F(WriteTest, RangesPastWhatASeekReaches) {
    // 8-bit mono whose header claims 2^31 - 1 frames: the last ones lie beyond a 32-bit seek.
    Wav w;
    w.chanels = 1, w.bits = 8, w.freq = 8000;
    for (int i = 0; i < 100; ++i) w.data += char(i);
    w.dataSize = 0x7FFFFFFF;
    put("main.wav", w.build());
    put("old.wav", "OLD");
    ASSERT_EQ(open("main.wav").code, 0);
    ASSERT_EQ(wvRlen, 0x7FFFFFFF);
    // An empty range at the end needs no seek.
    Outcome c = run([&] { CopyToFile(PString(), name("out.wav"), 0, 100, wvRlen, wvRlen, record); });
    EXPECT_EQ(c.code, 0) << c.out;
    EXPECT_EQ(slurp("out.wav"), canonical(1, 8, 8000, 100) + w.data);
    // Frames there fail as a range error, with the old file of the result's name as it was and
    // no temporary left.
    Outcome d = run([&] { CopyToFile(PString(), name("old.wav"), 0x7FFFFFF0, 0x7FFFFFFF, 0, 0, record); });
    EXPECT_TRUE(d.runtimeError(201)) << d.out;
    EXPECT_EQ(slurp("old.wav"), "OLD");
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"main.wav", "old.wav", "out.wav"}));
}

TEST_F(WriteTest, AFailedResultLeavesTheOldFileOfItsNameAsItWas) {
    put("main.wav", frames(2, 16, 0, 5000));
    const std::string old = frames(1, 8, 7, 3);
    fs::create_directories(dir / "ro");
    struct Row {
        std::string what;
        std::string out;  // the result's name
        int64_t fullAfter;
        bool convert;
        int code;
    } rows[] = {
        {"disk full while copying", "old.wav", 5000, false, 101},
        {"disk full while converting", "old.wav", 5000, true, 101},
        {"disk full at the header", "old.wav", 20, false, 101},
        {"read-only file", "ro.wav", -1, false, 5},
        {"a directory", "ro", -1, true, 5},
        {"missing directory", "none/x.wav", -1, false, 3},
        {"wildcard", "*.wav", -1, true, 2},
    };
    for (auto& r : rows) {
        cfg.diskFullAfter = r.fullAfter;
        boot();
        wvfmInit();
        put("old.wav", old);
        put("ro.wav", old);
        fs::permissions(dir / "ro.wav", fs::perms::owner_read);
        ASSERT_EQ(open("main.wav").code, 0);
        Outcome o = run([&] {
            if (r.convert) ChangeFormat(name(r.out), 0, 5000, 2, 2, 8000, wvflNothing, record);
            else CopyToFile(PString(), name(r.out), 0, 5000, 0, 0, record);
        });
        EXPECT_TRUE(o.runtimeError(r.code)) << r.what << ": " << o.out;
        EXPECT_EQ(slurp("old.wav"), old) << r.what;
        EXPECT_EQ(slurp("ro.wav"), old) << r.what;
        EXPECT_EQ(filesIn(dir), (std::set<std::string>{"main.wav", "old.wav", "ro", "ro.wav"})) << r.what;
        fs::permissions(dir / "ro.wav", fs::perms::owner_all);
    }
    // With room enough the old file is replaced whole.
    cfg.diskFullAfter = 20044;
    boot();
    wvfmInit();
    ASSERT_EQ(open("main.wav").code, 0);
    ASSERT_EQ(run([&] { CopyToFile(PString(), name("old.wav"), 0, 5000, 0, 0, record); }).code, 0);
    EXPECT_EQ(slurp("old.wav"), slurp("main.wav"));
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"main.wav", "old.wav", "ro", "ro.wav"}));
}

TEST_F(WriteTest, AResultTooBigForAWaveHeaderFailsBeforeAnythingIsMade) {
    // 600 million frames of 16-bit stereo are 2.4 GB: the header's sizes cannot hold them.
    put("main.raw", "");
    ASSERT_EQ(open("main.raw").code, 0);
    wvRlen = 600000000;  // as a headerless source of that size gives
    put("old.wav", "OLD");
    Outcome c = run([&] { CopyToFile(PString(), name("old.wav"), 0, 600000000, 0, 0, record); });
    EXPECT_TRUE(c.runtimeError(215)) << c.out;
    Outcome f = run([&] { ChangeFormat(name("old.wav"), 0, 600000000, 2, 2, 8000, wvflNothing, record); });
    EXPECT_TRUE(f.runtimeError(215)) << f.out;
    EXPECT_EQ(slurp("old.wav"), "OLD");
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"main.raw", "old.wav"}));
}

TEST_F(WriteTest, FreeSpaceComesFromTheDosCall) {
    auto host = [] {
        struct statvfs v {};
        EXPECT_EQ(statvfs(".", &v), 0);
        return int64_t(v.f_bavail) * int64_t(v.f_frsize);
    };
    struct Row {
        std::string file;
        bool valid;
    } rows[] = {{"out.wav", true}, {"c:out.wav", true}, {"C:\\rec\\a.wav", true}, {"\\rec\\a.wav", true},
                {"a:out.wav", false}, {"D:x", false},   {"1:x", false}};
    for (auto& r : rows) {
        int64_t before = host();
        int64_t got = wvFreeSpace(PString::fromUtf8(r.file));
        int64_t after = host();
        if (!r.valid) {
            EXPECT_EQ(got, 0) << r.file;
            continue;
        }
        // Other tests write files meanwhile: the figure lies between the two readings,
        // less at most one cluster where no exact figures exist.
        uint16_t ax, bx, cx, dx;
        DosDiskFree(3, ax, bx, cx, dx);
        EXPECT_GE(got, std::min(before, after) - int64_t(ax) * cx) << r.file;
        EXPECT_LE(got, std::max(before, after)) << r.file;
    }
    uint16_t ax = 1, bx = 2, cx = 3, dx = 4;
    DosDiskFree(1, ax, bx, cx, dx);
    EXPECT_EQ(ax, 0xFFFF);
    EXPECT_EQ(bx, 2);
}

TEST_F(WriteTest, FreeSpaceFromTheMachineSetting) {
    for (int64_t kb : {0, 1, 1000, 40000000}) {
        cfg.diskFreeKb = kb;
        boot();
        EXPECT_EQ(wvFreeSpace("c:\\rec.wav"), kb * 1024);
        EXPECT_EQ(wvFreeSpace("rec.wav"), kb * 1024);
        EXPECT_EQ(wvFreeSpace("b:rec.wav"), 0);
    }
}

TEST(DiskFreeFigures, SixteenBitFactorsOfTheFreeBytes) {
    struct Row {
        uint64_t free;
        bool exact;
    } rows[] = {
        {0, true},
        {512, true},
        {33554432, true},
        {uint64_t(65535) * 512 * 3, true},
        {1ull << 40, true},
        {(1ull << 40) + 4096, false},  // 8 * 17 * 15790321 sectors
        {uint64_t(4294967291ull) * 4096, false},  // a prime count of 4 KB blocks
        {1000, false},
        {uint64_t(65534) * 65535 * 32768 + 512, false},
    };
    for (auto& r : rows) {
        DiskFigures f = DiskFreeFigures(r.free, r.free * 2);
        uint64_t got = uint64_t(f.sectorsPerCluster) * f.freeClusters * f.bytesPerSector;
        EXPECT_NE(f.sectorsPerCluster, 0xFFFF) << r.free;
        EXPECT_GE(f.sectorsPerCluster, 1) << r.free;
        EXPECT_LE(got, r.free) << r.free;
        if (r.exact) EXPECT_EQ(got, r.free) << r.free;
        else EXPECT_LT(r.free - got, std::max<uint64_t>(uint64_t(f.sectorsPerCluster) * f.bytesPerSector, r.free / 60000)) << r.free;
        EXPECT_EQ(f.totalClusters, std::min<uint64_t>(0xFFFF, r.free * 2 / (uint64_t(f.sectorsPerCluster) * f.bytesPerSector)))
            << r.free;
    }
}

}  // namespace
}  // namespace wavetest
