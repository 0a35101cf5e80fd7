// The codec's analog path: levels through every kind of control, the record path and the
// outputs, measured as a lab would (the peak level of a rendered sine, in dBFS).
#include "machine/analog.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "machine/config.h"
#include "tests/support/audio.h"
#include "tests/support/files.h"

namespace {

using machine::AnalogInputSetting;
using machine::AnalogPath;
using Output = AnalogPath::Output;

constexpr double kSilent = -std::numeric_limits<double>::infinity();

AnalogInputSetting tone(double dbfs) { return {AnalogInputSetting::Tone, 1000, dbfs, "", nullptr}; }

// The PCM a controller would send: a 1000 Hz sine at -20 dBFS on both channels.
struct ToneFeed : machine::DacFeed {
    void dacFrames(uint32_t rate, uint64_t first, size_t n, int16_t* lr) override {
        for (size_t k = 0; k < n; ++k)
            lr[2 * k] = lr[2 * k + 1] = static_cast<int16_t>(
                std::lrint(3276.8 * std::sin(2 * std::numbers::pi * 1000.0 * double(first + k) / rate)));
    }
};

struct Row {
    const char* what;
    const char* model;
    std::vector<std::pair<machine::AnalogInput, double>> inputs;  // tones of these levels
    std::vector<std::pair<uint8_t, uint16_t>> writes;             // after the reset
    Output out;
    double left, right;
};

// Master and the path under test unmuted at 0 dB unless the row says otherwise.
const Row kRows[] = {
    // input gains: +12 dB at 00h, 0 dB at 08h, -34.5 dB at 1Fh, mute
    {"line 0 dB", "ice1232", {{machine::inLine, -20}}, {{0x02, 0x0000}, {0x10, 0x0808}}, Output::LineOut, -20, -20},
    {"line +12 dB", "ice1232", {{machine::inLine, -20}}, {{0x02, 0x0000}, {0x10, 0x0000}}, Output::LineOut, -8, -8},
    {"line -34.5 dB", "ice1232", {{machine::inLine, 0}}, {{0x02, 0x0000}, {0x10, 0x1F1F}}, Output::LineOut, -34.5, -34.5},
    {"line channels apart", "ice1232", {{machine::inLine, -20}}, {{0x02, 0x0000}, {0x10, 0x0410}}, Output::LineOut, -14, -32},
    {"line muted", "ice1232", {{machine::inLine, -20}}, {{0x02, 0x0000}, {0x10, 0x8808}}, Output::LineOut, kSilent, kSilent},
    {"line muted at reset", "ice1232", {{machine::inLine, -20}}, {{0x02, 0x0000}}, Output::LineOut, kSilent, kSilent},
    {"cd", "ice1232", {{machine::inCd, -20}}, {{0x02, 0x0000}, {0x12, 0x0808}}, Output::LineOut, -20, -20},
    {"aux", "ice1232", {{machine::inAux, -20}}, {{0x02, 0x0000}, {0x16, 0x0A0A}}, Output::LineOut, -23, -23},
    {"video", "ice1232", {{machine::inVideo, -20}}, {{0x02, 0x0000}, {0x14, 0x0808}}, Output::LineOut, -20, -20},
    {"video: the AD1985 has none", "ad1985", {{machine::inVideo, -20}}, {{0x02, 0x0000}, {0x14, 0x0808}}, Output::LineOut, kSilent, kSilent},
    {"phone, mono on both sides", "ice1232", {{machine::inPhone, -20}}, {{0x02, 0x0000}, {0x0C, 0x0006}}, Output::LineOut, -17, -17},
    // master: 0 dB at 0, 1.5 dB a step; five bits on the ICE1232 (1x xxxx reads 01 1111), six on the AD1881
    {"master -46.5 dB", "ice1232", {{machine::inLine, 0}}, {{0x02, 0x1F1F}, {0x10, 0x0808}}, Output::LineOut, -46.5, -46.5},
    {"master 20h on five bits", "ice1232", {{machine::inLine, 0}}, {{0x02, 0x2020}, {0x10, 0x0808}}, Output::LineOut, -46.5, -46.5},
    {"master 20h on six bits", "ad1881", {{machine::inLine, 0}}, {{0x02, 0x2020}, {0x10, 0x0808}}, Output::LineOut, -48, -48},
    {"master muted", "ice1232", {{machine::inLine, -20}}, {{0x02, 0x8000}, {0x10, 0x0808}}, Output::LineOut, kSilent, kSilent},
    {"master right alone muted with the split", "ad1985", {{machine::inLine, -20}},
     {{0x76, 0x2000}, {0x02, 0x0080}, {0x10, 0x0808}}, Output::LineOut, -20, kSilent},
    {"bit 7 without the split mutes nothing", "ad1985", {{machine::inLine, -20}},
     {{0x02, 0x0080}, {0x10, 0x0808}}, Output::LineOut, -20, -20},
    {"line out off (LODIS)", "ad1985", {{machine::inLine, -20}}, {{0x76, 0x1000}, {0x02, 0x0000}, {0x10, 0x0808}}, Output::LineOut, kSilent, kSilent},
    // mic: +20 dB boost, the AD1985 picks +10 or +30 in 76h; MS picks the second input
    {"mic", "ice1232", {{machine::inMic1, -20}}, {{0x02, 0x0000}, {0x0E, 0x0008}}, Output::LineOut, -20, -20},
    {"mic boost", "ice1232", {{machine::inMic1, -40}}, {{0x02, 0x0000}, {0x0E, 0x0048}}, Output::LineOut, -20, -20},
    {"mic boost +10", "ad1985", {{machine::inMic1, -40}}, {{0x76, 0x0001}, {0x02, 0x0000}, {0x0E, 0x0048}}, Output::LineOut, -30, -30},
    {"mic boost +30", "ad1985", {{machine::inMic1, -40}}, {{0x76, 0x0002}, {0x02, 0x0000}, {0x0E, 0x0048}}, Output::LineOut, -10, -10},
    {"mic2 by MS", "ice1232", {{machine::inMic1, -20}, {machine::inMic2, -30}}, {{0x20, 0x0100}, {0x02, 0x0000}, {0x0E, 0x0008}}, Output::LineOut, -30, -30},
    // PC beep: 0 dB at 0, 3 dB a step in bits 4-1
    {"beep 0 dB", "ice1232", {{machine::inBeep, -20}}, {{0x02, 0x0000}, {0x0A, 0x0000}}, Output::LineOut, -20, -20},
    {"beep one step", "ice1232", {{machine::inBeep, -20}}, {{0x02, 0x0000}, {0x0A, 0x0002}}, Output::LineOut, -23, -23},
    {"beep last step", "ice1232", {{machine::inBeep, 0}}, {{0x02, 0x0000}, {0x0A, 0x001E}}, Output::LineOut, -45, -45},
    {"beep muted", "ice1232", {{machine::inBeep, -20}}, {{0x02, 0x0000}, {0x0A, 0x8000}}, Output::LineOut, kSilent, kSilent},
    // sums: two inputs add
    {"line and cd add", "ice1232", {{machine::inLine, -20}, {machine::inCd, -20}},
     {{0x02, 0x0000}, {0x10, 0x0808}, {0x12, 0x0808}}, Output::LineOut, -20 + 20 * std::log10(2.0), -20 + 20 * std::log10(2.0)},
    // power-down: PR2 the mixer, PR3 with Vref
    {"mixer powered down", "ice1232", {{machine::inLine, -20}}, {{0x02, 0x0000}, {0x10, 0x0808}, {0x26, 0x0400}}, Output::LineOut, kSilent, kSilent},
    // mono out: the mono mix, or the mic with 20h MIX; 06h attenuates
    {"mono out of the mix", "ice1232", {{machine::inLine, -20}}, {{0x06, 0x0000}, {0x10, 0x0808}}, Output::MonoOut, -20, -20},
    {"mono out -6 dB", "ice1232", {{machine::inLine, -20}}, {{0x06, 0x0004}, {0x10, 0x0808}}, Output::MonoOut, -26, -26},
    {"mono out of the mic", "ice1232", {{machine::inMic1, -20}}, {{0x06, 0x0000}, {0x20, 0x0200}}, Output::MonoOut, -20, -20},
    {"mono out muted", "ice1232", {{machine::inLine, -20}}, {{0x10, 0x0808}}, Output::MonoOut, kSilent, kSilent},
    // record path: each select code takes its input before the mixer volumes; record gain 0 to +22.5 dB
    {"record mic", "ice1232", {{machine::inMic1, -30}, {machine::inLine, -29}}, {{0x1C, 0x0000}, {0x1A, 0x0000}}, Output::Adc, -30, -30},
    {"record cd", "ice1232", {{machine::inCd, -26}, {machine::inLine, -29}}, {{0x1C, 0x0000}, {0x1A, 0x0101}}, Output::Adc, -26, -26},
    {"record video", "ice1232", {{machine::inVideo, -27}}, {{0x1C, 0x0000}, {0x1A, 0x0202}}, Output::Adc, -27, -27},
    {"record video: none on the AD1985", "ad1985", {{machine::inVideo, -27}}, {{0x1C, 0x0000}, {0x1A, 0x0202}}, Output::Adc, kSilent, kSilent},
    {"record aux", "ice1232", {{machine::inAux, -28}}, {{0x1C, 0x0000}, {0x1A, 0x0303}}, Output::Adc, -28, -28},
    {"record line", "ice1232", {{machine::inLine, -29}, {machine::inCd, -26}}, {{0x1C, 0x0000}, {0x1A, 0x0404}}, Output::Adc, -29, -29},
    {"record stereo mix", "ice1232", {{machine::inLine, -29}}, {{0x10, 0x0804}, {0x1C, 0x0000}, {0x1A, 0x0505}}, Output::Adc, -29, -23},
    {"record mono mix", "ice1232", {{machine::inLine, -29}}, {{0x10, 0x0804}, {0x1C, 0x0000}, {0x1A, 0x0606}},
     Output::Adc, -29 + 20 * std::log10((1 + std::pow(10, 0.3)) / 2), -29 + 20 * std::log10((1 + std::pow(10, 0.3)) / 2)},
    {"record phone", "ice1232", {{machine::inPhone, -31}}, {{0x1C, 0x0000}, {0x1A, 0x0707}}, Output::Adc, -31, -31},
    {"record two sources", "ice1232", {{machine::inCd, -26}, {machine::inLine, -29}}, {{0x1C, 0x0000}, {0x1A, 0x0104}}, Output::Adc, -26, -29},
    {"record gain +22.5 dB", "ice1232", {{machine::inLine, -40}}, {{0x1C, 0x0F0F}, {0x1A, 0x0404}}, Output::Adc, -17.5, -17.5},
    {"record gain per channel", "ice1232", {{machine::inLine, -40}}, {{0x1C, 0x0402}, {0x1A, 0x0404}}, Output::Adc, -34, -37},
    {"record gain muted", "ice1232", {{machine::inLine, -40}}, {{0x1C, 0x8000}, {0x1A, 0x0404}}, Output::Adc, kSilent, kSilent},
    {"record mic with boost", "ice1232", {{machine::inMic1, -40}}, {{0x0E, 0x8048}, {0x1C, 0x0000}}, Output::Adc, -20, -20},
    {"ADC powered down", "ice1232", {{machine::inLine, -29}}, {{0x1C, 0x0000}, {0x1A, 0x0404}, {0x26, 0x0100}}, Output::Adc, kSilent, kSilent},
    {"ADC without Vref", "ice1232", {{machine::inLine, -29}}, {{0x1C, 0x0000}, {0x1A, 0x0404}, {0x26, 0x0800}}, Output::Adc, kSilent, kSilent},
};

TEST(AnalogPath, LevelsThroughEachControl) {
    for (auto& r : kRows) {
        machine::Clock clock{machine::Clock::Mode::Virtual};
        machine::Ac97Codec codec(*machine::codecModelByName(r.model), clock, {});
        codec.bootReady();
        std::array<AnalogInputSetting, machine::kAnalogInputs> in{};
        for (auto [i, db] : r.inputs) in[i] = tone(db);
        for (auto [reg, v] : r.writes) codec.write(reg, v);
        AnalogPath path(codec, in);
        std::vector<int16_t> out(2 * 4800);
        path.render(r.out, 48000, 123456, 4800, out.data());
        auto [l, rt] = testaudio::sineLevel(out);
        for (auto [got, want, side] : {std::tuple{l, r.left, "left"}, std::tuple{rt, r.right, "right"}}) {
            if (std::isinf(want)) {
                EXPECT_TRUE(std::isinf(got)) << r.what << " " << side << ": " << got;
            } else {
                EXPECT_NEAR(got, want, 0.05) << r.what << " " << side;
            }
        }
    }
}

TEST(AnalogPath, PcmThroughItsVolumeAndThePowerOfTheDac) {
    struct PcmRow {
        const char* what;
        std::vector<std::pair<uint8_t, uint16_t>> writes;
        double level;
    } rows[] = {
        {"PCM out 0 dB", {{0x02, 0x0000}, {0x18, 0x0808}}, -20},
        {"PCM out +12 dB", {{0x02, 0x0000}, {0x18, 0x0000}}, -8},
        {"PCM out muted at reset", {{0x02, 0x0000}}, kSilent},
        {"DAC powered down", {{0x02, 0x0000}, {0x18, 0x0808}, {0x26, 0x0200}}, kSilent},
    };
    for (auto& r : rows) {
        machine::Clock clock{machine::Clock::Mode::Virtual};
        machine::Ac97Codec codec(machine::ice1232Model(), clock, {});
        codec.bootReady();
        for (auto [reg, v] : r.writes) codec.write(reg, v);
        AnalogPath path(codec, {});
        ToneFeed feed;
        path.setDacFeed(&feed);
        std::vector<int16_t> out(2 * 4800);
        path.render(Output::LineOut, 48000, 0, 4800, out.data());
        auto [l, rt] = testaudio::sineLevel(out);
        if (std::isinf(r.level)) {
            EXPECT_TRUE(std::isinf(l) && std::isinf(rt)) << r.what;
        } else {
            EXPECT_NEAR(l, r.level, 0.05) << r.what;
            EXPECT_NEAR(rt, r.level, 0.05) << r.what;
        }
    }
}

TEST(AnalogPath, SumsSaturateAtFullScale) {
    machine::Clock clock{machine::Clock::Mode::Virtual};
    machine::Ac97Codec codec(machine::ice1232Model(), clock, {});
    codec.bootReady();
    for (auto [reg, v] : {std::pair<uint8_t, uint16_t>{0x02, 0x0000}, {0x10, 0x0000}, {0x12, 0x0000}}) codec.write(reg, v);
    std::array<AnalogInputSetting, machine::kAnalogInputs> in{};
    in[machine::inLine] = tone(-3);
    in[machine::inCd] = tone(-3);
    AnalogPath path(codec, in);
    std::vector<int16_t> out(2 * 480);
    path.render(Output::LineOut, 48000, 0, 480, out.data());
    int top = 0, bottom = 0;
    for (int16_t s : out) top += s == 32767, bottom += s == -32768;
    EXPECT_GT(top, 100);
    EXPECT_GT(bottom, 100);
}

// The same instant is the same sample whatever the rate and block it is rendered in.
TEST(AnalogPath, InputsRunInMachineTimeFromPowerOn) {
    machine::Clock clock{machine::Clock::Mode::Virtual};
    machine::Ac97Codec codec(machine::ice1232Model(), clock, {});
    codec.bootReady();
    codec.write(0x1C, 0x0000);
    std::array<AnalogInputSetting, machine::kAnalogInputs> in{};
    in[machine::inMic1] = {AnalogInputSetting::Tone, 440, -6, "", nullptr};
    AnalogPath path(codec, in);
    std::vector<int16_t> whole(2 * 2000), part(2 * 700), at8k(2 * 100);
    path.render(Output::Adc, 48000, 0, 2000, whole.data());
    path.render(Output::Adc, 48000, 1300, 700, part.data());
    for (size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], whole[2 * 1300 + i]) << i;
    path.render(Output::Adc, 8000, 0, 100, at8k.data());
    for (size_t k = 0; k < 100; ++k) EXPECT_NEAR(at8k[2 * k], whole[2 * 6 * k], 1) << k;
}

}  // namespace

namespace {

std::string le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += char(v >> 8 * i);
    return s;
}

std::string waveFile(uint32_t rate, uint16_t channels, uint16_t bits, const std::string& data) {
    return "RIFF" + le(36 + uint32_t(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) +
           le(rate, 4) + le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2) + "data" +
           le(uint32_t(data.size()), 4) + data;
}

struct AnalogFileTest : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = testfiles::testDir(true).string();
        testfiles::freshDir(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

// What the ADC records of the line input (record select line, record gain 0 dB).
struct LineRecording {
    machine::Clock clock{machine::Clock::Mode::Virtual};
    machine::Ac97Codec codec{machine::ice1232Model(), clock, {}};
    AnalogPath path;
    explicit LineRecording(const std::array<AnalogInputSetting, machine::kAnalogInputs>& inputs) : path(codec, inputs) {
        codec.bootReady();
        codec.write(0x1C, 0x0000);
        codec.write(0x1A, 0x0404);
    }
};

// A WAVE input plays once from power-on at its own rate, then is silent.
TEST_F(AnalogFileTest, AWaveInputPlaysOnceFromPowerOn) {
    struct Row {
        uint16_t channels, bits;
        std::string data;
        std::vector<std::pair<int16_t, int16_t>> frames;  // as 16-bit
    } rows[] = {
        {1, 8, std::string("\x80\xFF\x00", 3), {{0, 0}, {127 * 256, 127 * 256}, {-32768, -32768}}},
        {2, 16, le(0x1234, 2) + le(0x8000, 2) + le(0x7FFF, 2) + le(0xFFFF, 2), {{0x1234, -32768}, {32767, -1}}},
    };
    for (auto& r : rows) {
        std::string file = dir + "/in.wav";
        testfiles::put(file, waveFile(8000, r.channels, r.bits, r.data));
        machine::MachineConfig cfg = machine::defaultConfig(machine::Deliverable::Via686);
        machine::applySetting("analog.line", "wave " + file, cfg);
        LineRecording rec(cfg.analog);
        size_t n = 6 * r.frames.size() + 12;
        std::vector<int16_t> out(2 * n);
        rec.path.render(Output::Adc, 48000, 0, n, out.data());
        for (size_t k = 0; k < n; ++k) {
            auto want = k / 6 < r.frames.size() ? r.frames[k / 6] : std::pair<int16_t, int16_t>{0, 0};
            ASSERT_EQ(out[2 * k], want.first) << r.bits << "-bit frame " << k;
            ASSERT_EQ(out[2 * k + 1], want.second) << r.bits << "-bit frame " << k;
        }
    }
}

// A WAVE input of gigabytes plays from its file: it starts without reading the file whole,
// takes little memory, and its frames past 2 GiB play as they stand there.
TEST_F(AnalogFileTest, AWaveInputOfGigabytesPlaysFromItsFile) {
    // 2.5 GB of 16-bit stereo at 48 kHz: sparse, silent but three frames.
    const uint64_t frames = 625000000;
    const std::string file = dir + "/big.wav";
    const uint32_t bytes = uint32_t(frames * 4);
    std::string head = "RIFF" + le(36 + bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(48000, 4) +
                       le(48000 * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(bytes, 4);
    testfiles::put(file, head);
    std::filesystem::resize_file(file, 44 + uint64_t(bytes));
    const std::pair<uint64_t, int16_t> marks[] = {{0, 1000}, {frames / 2, -2000}, {frames - 1, 3000}};
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        for (auto [at, v] : marks) {
            f.seekp(std::streamoff(44 + at * 4));
            f << le(uint16_t(v), 2) << le(uint16_t(-v), 2);
        }
    }
    rusage use {};
    ::getrusage(RUSAGE_SELF, &use);
    const long before = use.ru_maxrss;
    machine::MachineConfig cfg = machine::defaultConfig(machine::Deliverable::Via686);
    machine::applySetting("analog.line", "wave " + file, cfg);
    EXPECT_EQ(cfg.analog[machine::inLine].wave->frames(), frames);
    LineRecording rec(cfg.analog);
    for (auto [at, v] : marks) {
        int16_t out[6];
        rec.path.render(Output::Adc, 48000, at, 3, out);
        EXPECT_EQ(out[0], v) << at;
        EXPECT_EQ(out[1], int16_t(-v)) << at;
        EXPECT_EQ(out[2], 0) << at;  // the frame after: silent, or past the end
    }
    ::getrusage(RUSAGE_SELF, &use);
    EXPECT_LT(use.ru_maxrss - before, 64 * 1024) << "KB more at the peak";
}

TEST_F(AnalogFileTest, BadInputAndBootRegisterSettingsAreRefused) {
    testfiles::put(dir + "/float.wav", waveFile(8000, 1, 32, std::string(8, '\0')));
    struct Row {
        const char* key;
        std::string value;
        const char* message;  // part of the error
    } rows[] = {
        {"analog.cd", "noise", "expected silence, 'tone HZ DBFS', 'wave FILE' or host"},
        {"analog.cd", "tone 0 -20", "expected 'tone HZ DBFS'"},
        {"analog.cd", "tone 1000", "expected 'tone HZ DBFS'"},
        {"analog.cd", "tone 1k -20", "expected 'tone HZ DBFS'"},
        {"analog.cd", "silence 3", "silence takes nothing"},
        {"analog.mic2", "wave", "expected 'wave FILE'"},
        {"analog.mic2", "wave " + dir + "/none.wav", "cannot open the WAVE file"},
        {"analog.mic2", "wave " + dir + "/float.wav", "expected 8- or 16-bit PCM"},
        {"codec.boot-regs", "00:0000", "even indices 02..7E"},
        {"codec.boot-regs", "03:0000", "even indices 02..7E"},
        {"codec.boot-regs", "80:0000", "even indices 02..7E"},
        {"codec.boot-regs", "02:10000", "even indices 02..7E"},
        {"codec.boot-regs", "02=0000", "even indices 02..7E"},
    };
    for (auto& r : rows) {
        machine::MachineConfig cfg = machine::defaultConfig(machine::Deliverable::Via686);
        try {
            machine::applySetting(r.key, r.value, cfg);
            ADD_FAILURE() << r.key << " = " << r.value << " was taken";
        } catch (std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << r.value << ": " << e.what();
        }
    }
    machine::MachineConfig cfg = machine::defaultConfig(machine::Deliverable::Via686);
    machine::applySetting("codec.boot-regs", "02:0000, 10:808,7e:FFFF", cfg);
    EXPECT_EQ(cfg.codecBootRegs, (std::vector<std::pair<uint8_t, uint16_t>>{{0x02, 0}, {0x10, 0x808}, {0x7E, 0xFFFF}}));
    machine::applySetting("analog.beep", "tone 440.5 -3.5", cfg);
    EXPECT_EQ(cfg.analog[machine::inBeep].kind, AnalogInputSetting::Tone);
    EXPECT_DOUBLE_EQ(cfg.analog[machine::inBeep].hz, 440.5);
    EXPECT_DOUBLE_EQ(cfg.analog[machine::inBeep].dbfs, -3.5);
}

}  // namespace
