// The strict RIFF WAVE reader, headerless PCM and the insert file.
#include "tests/wave/wave_fixture.h"
#include "wave/dvwvfm_private.h"

namespace wavetest {
namespace {

using ReaderTest = WaveTest;

struct Fmt {
    int ch, rate, freq, len, data;
};

TEST_F(ReaderTest, EachTestFailsWithItsMessageInOrder) {
    const std::string noData = "Так и не был найден блок \"data\"";
    struct Row {
        const char* what;
        std::function<void(Wav&)> edit;
        std::string message;
    } rows[] = {
        {"RIFX", [](Wav& w) { w.riffId = "RIFX"; }, "RIFF-сигнатура неверна"},
        {"riff size one more", [](Wav& w) { w.riffSize = w.build().size() - 7; }, "RIFF-длина не верна"},
        {"riff size one less, bad tag too",
         [](Wav& w) {
             w.tag = 3;
             w.riffSize = w.build().size() - 9;
         },
         "RIFF-длина не верна"},
        {"WAVF", [](Wav& w) { w.wave = "WAVF"; }, "WAVE-сигнатура неверна"},
        {"list before fmt", [](Wav& w) { w.fmtId = "LIST"; }, "fmt -сигнатура неверна"},
        {"FMT ", [](Wav& w) { w.fmtId = "FMT "; }, "fmt -сигнатура неверна"},
        {"float tag, bad channels too",
         [](Wav& w) {
             w.tag = 3;
             w.chanels = 5;
         },
         "Не PCM формат"},
        {"0 channels", [](Wav& w) { w.chanels = 0; }, "Неадекватное число каналов"},
        {"3 channels", [](Wav& w) { w.chanels = 3; }, "Неадекватное число каналов"},
        {"rate 65536", [](Wav& w) { w.freq = 65536; }, "Неадекватная частота дискретизации"},
        {"rate 0", [](Wav& w) { w.freq = 0; }, "Неадекватная частота дискретизации"},
        {"24 bits", [](Wav& w) { w.bits = 24; }, "Кривое число бит на канал"},
        {"byte rate", [](Wav& w) { w.bps = 176401; }, "Косое значение среднего потока байт в секунду"},
        {"block align", [](Wav& w) { w.align = 2; }, "Идиотское значение выравнивания"},
        {"only a list chunk",
         [](Wav& w) {
             w.between = chunk("LIST", "INFOabcd");
             w.dataId = "junk";
         },
         noData},
        {"negative chunk size", [](Wav& w) { w.between = chunk("LIST", "", -8); }, noData},
        {"chunk size past the end", [](Wav& w) { w.between = chunk("LIST", "", 0x7FFFFFF0); }, noData},
        {"negative format size", [](Wav& w) { w.fmtSize = -20; }, noData},
        {"format size past the end", [](Wav& w) { w.fmtSize = 0x7FFFFFFF; }, noData},
        {"data size 2 GiB", [](Wav& w) { w.dataSize = int32_t(0x80000000u); }, "Как бы отрицательный размер блока \"data\""},
        {"data size -4", [](Wav& w) { w.dataSize = -4; }, "Как бы отрицательный размер блока \"data\""},
    };
    for (auto& r : rows) {
        Wav w;
        w.data = pcm16({1, 2, 3, 4});
        r.edit(w);
        put("x.wav", w.build());
        Outcome o = open("x.wav");
        EXPECT_EQ(o.code, 0) << r.what;
        EXPECT_EQ(o.fatal(), r.message) << r.what << "\n" << o.out;
        EXPECT_NE(slurp("prog.log").find(r.message), std::string::npos) << r.what;
        EXPECT_EQ(wvRfile.state, FileState::Closed) << r.what;
        fs::remove(dir / "prog.log");
    }
}

TEST_F(ReaderTest, AcceptedLayouts) {
    struct Row {
        const char* what;
        std::function<void(Wav&)> edit;
        Fmt want;
    } rows[] = {
        {"16-bit stereo", [](Wav&) {}, {2, 2, 44100, 6, 44}},
        {"8-bit mono",
         [](Wav& w) {
             w.chanels = 1, w.bits = 8, w.freq = 8000;
         },
         {1, 1, 8000, 24, 44}},
        {"rate 65535", [](Wav& w) { w.freq = 65535; }, {2, 2, 65535, 6, 44}},
        {"18-byte format chunk", [](Wav& w) { w.fmtExtra = le16(0); }, {2, 2, 44100, 6, 46}},
        {"list chunk skipped", [](Wav& w) { w.between = chunk("LIST", "INFOISFT" + le32(4) + "sox!"); },
         {2, 2, 44100, 6, 44 + 24}},
        {"odd chunk, no pad byte", [](Wav& w) { w.between = chunk("odd ", "abc"); }, {2, 2, 44100, 6, 44 + 11}},
        {"size not a multiple of the block", [](Wav& w) { w.dataSize = 11; }, {2, 2, 44100, 2, 44}},
        {"size -1 truncates to 0", [](Wav& w) { w.dataSize = -1; }, {2, 2, 44100, 0, 44}},
        {"bytes after data ignored", [](Wav& w) { w.after = chunk("LIST", "trailing"); }, {2, 2, 44100, 6, 44}},
        {"data claims more than the file", [](Wav& w) { w.dataSize = 4000; }, {2, 2, 44100, 1000, 44}},
    };
    for (auto& r : rows) {
        Wav w;
        w.data = pcm16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        r.edit(w);
        put("x.wav", w.build());
        Outcome o = open("x.wav");
        EXPECT_EQ(o.fatal(), "") << r.what << o.out;
        EXPECT_EQ(wvRlen, r.want.len) << r.what;
        EXPECT_EQ(wvRchanels, r.want.ch) << r.what;
        EXPECT_EQ(wvRrate, r.want.rate) << r.what;
        EXPECT_EQ(wvRfreq, r.want.freq) << r.what;
        EXPECT_EQ(wvRdata, r.want.data) << r.what;
        EXPECT_EQ(wvRfile.state, FileState::Closed) << r.what;
    }
}

TEST_F(ReaderTest, AFileEndingInsideTheHeaderIsAReadError) {
    std::string full = withData(pcm16({1, 2}));
    struct Row {
        const char* what;
        size_t keep;
    } rows[] = {{"inside the form type", 10},
                {"inside the format chunk", 30},
                {"right after the format chunk", 36},
                {"inside a chunk header", 40}};
    for (auto& r : rows) {
        std::string img = full.substr(0, r.keep);
        img.replace(4, 4, le32(uint32_t(r.keep - 8)));
        put("x.wav", img);
        Outcome o = open("x.wav");
        EXPECT_TRUE(o.runtimeError(100)) << r.what << " " << o.code << o.out;
        EXPECT_EQ(o.fatal(), "") << r.what;
    }
}

TEST_F(ReaderTest, MissingEmptyOrShortFilesGiveTheDefaults) {
    put("empty.wav", "");
    for (int n = 1; n <= 7; ++n) put("short" + std::to_string(n) + ".wav", std::string("RIFF\x24\0\0", n));
    std::vector<std::string> files = {"missing.wav", "empty.wav", "nodir/x.wav"};
    for (int n = 1; n <= 7; ++n) files.push_back("short" + std::to_string(n) + ".wav");
    for (auto& f : files) {
        wvRfreq = 1, wvRchanels = 1, wvRrate = 1, wvRlen = 5, wvRdata = 9;
        Outcome o = open(f);
        EXPECT_EQ(o.code, 0) << f;
        EXPECT_EQ(o.out, "") << f;
        EXPECT_EQ(wvRfreq, 44100) << f;
        EXPECT_EQ(wvRchanels, 2) << f;
        EXPECT_EQ(wvRrate, 2) << f;
        EXPECT_EQ(wvRlen, 0) << f;
        EXPECT_EQ(wvRdata, 0) << f;
        EXPECT_EQ(wvRfile.state, FileState::Closed) << f;
    }
}

TEST_F(ReaderTest, HeaderlessModeFromParameters) {
    put("a.raw", std::string(1001, '\x80'));
    put("b.raw", std::string(10, '\0'));
    put("c.wav", withData(pcm16({1, 2})));  // a header is data here
    struct Row {
        std::string file;
        std::vector<std::string> params;  // parameters 2..4
        std::string message;
        Fmt want = {};
    } rows[] = {
        {"a.raw", {"8000", "1", "1"}, "", {1, 1, 8000, 1001, 0}},
        {"b.raw", {"22050", "2", "2"}, "", {2, 2, 22050, 2, 0}},
        {"c.wav", {"11025", "2", "1"}, "", {2, 1, 11025, 24, 0}},
        {"missing.raw", {"8000", "1", "1"}, "", {1, 1, 8000, 0, 0}},
        {"a.raw", {"65535", "+2", "1"}, "", {2, 1, 65535, 500, 0}},
        {"a.wav", {"P", "H", "x"}, "Неверное число каналов в командной строке."},
        {"a.raw", {"8000", "3", "1"}, "Неверное число каналов в командной строке."},
        {"a.raw", {"8000", "1", "4"}, "Неверное число байт на канал в командной строке."},
        {"a.raw", {"8000", "1", "1x"}, "Неверное число байт на канал в командной строке."},
        {"a.raw", {"65536", "1", "1"}, "Неверная частота дискретизации в командной строке."},
        {"a.raw", {"-8000", "1", "1"}, "Неверная частота дискретизации в командной строке."},
        {"a.raw", {"fast", "1", "1"}, "Неверная частота дискретизации в командной строке."},
        {"missing.raw", {"0", "2", "2"}, "Неверная частота дискретизации в командной строке."},
    };
    for (auto& r : rows) {
        std::vector<std::string> params = {path(r.file)};
        params.insert(params.end(), r.params.begin(), r.params.end());
        Outcome o = open(r.file, "", params);
        std::string what = r.file + " " + r.params[0] + " " + r.params[1] + " " + r.params[2];
        EXPECT_EQ(o.code, 0) << what;
        EXPECT_EQ(o.fatal(), r.message) << what << o.out;
        EXPECT_EQ(wvRfile.state, FileState::Closed) << what;
        if (!r.message.empty()) continue;
        EXPECT_EQ(wvRchanels, r.want.ch) << what;
        EXPECT_EQ(wvRrate, r.want.rate) << what;
        EXPECT_EQ(wvRfreq, r.want.freq) << what;
        EXPECT_EQ(wvRlen, r.want.len) << what;
        EXPECT_EQ(wvRdata, 0) << what;
    }
}

TEST_F(ReaderTest, HeaderlessParametersApplyToTheInsertFile) {
    put("a.raw", std::string(100, '\0'));
    put("i.raw", std::string(30, '\0'));
    Outcome o = run([this] { EXPECT_FALSE(wvfmNewFile(name("a.raw"), name("i.raw"))); },
                    {"a.raw", "8000", "1", "1"});
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_EQ(wvRlen, 100);
    EXPECT_EQ(wvIlen, 30);
    EXPECT_EQ(wvIdata, 0);
}

TEST_F(ReaderTest, InsertFileFormatDecidesItsLength) {
    auto wav = [](uint16_t ch, uint16_t bits, uint32_t freq, size_t bytes) {
        Wav w;
        w.chanels = ch, w.bits = bits, w.freq = freq;
        w.data = std::string(bytes, '\0');
        return w.build();
    };
    put("main.wav", wav(2, 16, 44100, 400));
    put("same.wav", wav(2, 16, 44100, 40));
    put("rate.wav", wav(2, 16, 22050, 40));
    put("mono.wav", wav(1, 16, 44100, 40));
    put("bits.wav", wav(2, 8, 44100, 40));
    put("main8k.wav", wav(1, 8, 8000, 400));
    struct Row {
        std::string main, ins;
        bool differs;
        int32_t ilen;
    } rows[] = {
        {"main.wav", "same.wav", false, 10}, {"main.wav", "rate.wav", true, 0},  {"main.wav", "mono.wav", true, 0},
        {"main.wav", "bits.wav", true, 0},   {"main.wav", "missing.wav", false, 0},
        {"main8k.wav", "missing.wav", true, 0}, {"main.wav", "", false, 0},
    };
    for (auto& r : rows) {
        static bool result;
        wvIlen = 77;
        Outcome o = run([&] { result = wvfmNewFile(name(r.main), r.ins.empty() ? PString() : name(r.ins)); });
        EXPECT_EQ(o.code, 0) << o.out;
        EXPECT_EQ(result, r.differs) << r.main << " " << r.ins;
        EXPECT_EQ(wvIlen, r.ilen) << r.main << " " << r.ins;
        EXPECT_EQ(wvRlen, r.main == "main.wav" ? 100 : 400);
    }
    put("bad.wav", "RIFX" + std::string(40, '\0'));
    Outcome o = open("main.wav", "bad.wav");
    EXPECT_EQ(o.fatal(), "RIFF-сигнатура неверна");
}

}  // namespace
}  // namespace wavetest
