#include "machine/analog.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace machine {

namespace {

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

float fromDb(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

int16_t toPcm(float x) {
    long v = std::lrint(static_cast<double>(x) * 32768.0);
    return static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
}

float saturate(float x) { return std::clamp(x, -1.0f, 32767.0f / 32768.0f); }

}  // namespace

std::shared_ptr<const WaveData> loadWaveFile(const std::string& path) {
    // Read whole, so only a file: a device such as /dev/zero would never end.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error(path + ": cannot open the WAVE file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open the WAVE file");
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    auto bad = [&](const std::string& why) { return std::runtime_error(path + ": " + why); };
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        throw bad("not a RIFF WAVE file");
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
        size_t size = le32(&b[at + 4]), body = at + 8;
        size_t avail = std::min(size, b.size() - body);
        if (id == "fmt " && avail >= 16) {
            if (le16(&b[body]) != 1) throw bad("only PCM WAVE files are taken");
            channels = le16(&b[body + 2]);
            rate = le32(&b[body + 4]);
            bits = le16(&b[body + 14]);
        } else if (id == "data") {
            data = &b[body];
            dataSize = avail;
        }
        at = body + size + (size & 1);
    }
    if (!channels || !data) throw bad("no format or no data chunk");
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0 || rate > 1000000)
        throw bad("expected 8- or 16-bit PCM with one or two channels");
    auto w = std::make_shared<WaveData>();
    w->rate = rate;
    size_t bytes = bits / 8, frames = dataSize / (bytes * channels);
    w->lr.resize(frames * 2);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) {
            const uint8_t* p = data + (f * channels + (channels == 2 ? c : 0)) * bytes;
            w->lr[2 * f + c] = static_cast<int16_t>(bits == 8 ? (p[0] - 128) * 256 : static_cast<int16_t>(le16(p)));
        }
    return w;
}

// Gains and switches as the registers stand, linear; 0 where a block is muted, absent or off.
struct AnalogPath::Levels {
    float in[kAnalogInputs][2] = {};  // input into the stereo mix (the mono inputs on both sides)
    float pcm[2] = {};
    float master[2] = {};
    float mono = 0;
    float micBoost = 1;
    AnalogInput mic = inMic1;
    bool monoFromMic = false;
    uint8_t recSel[2] = {};
    float rec[2] = {};
    bool mixer = false, dac = false, adc = false;
    uint32_t dacRate = 48000;
};

AnalogPath::AnalogPath(const Ac97Codec& codec, const std::array<AnalogInputSetting, kAnalogInputs>& inputs)
    : codec_(codec) {
    for (int i = 0; i < kAnalogInputs; ++i) {
        in_[i].setting = inputs[i];
        in_[i].amplitude = std::pow(10.0, inputs[i].dbfs / 20.0);
    }
}

AnalogPath::Levels AnalogPath::levels() const {
    Levels g;
    const CodecModel& model = codec_.model();
    auto bitOn = [&](const CodecBit& b) { return b.reg && (codec_.peek(b.reg) & b.mask); };
    bool split = bitOn(model.muteSplit);
    // One register's two channels: a mute bit each (bit 7 only where it is split) and the
    // field's level in dB.
    auto stereo = [&](uint8_t reg, float out[2], auto dbOf) {
        const CodecRegRow* r = codec_.rowAt(reg);
        out[0] = out[1] = 0;
        if (!r) return;
        uint16_t v = codec_.peek(reg);
        bool rightMute = (r->flags & codecflag::kSplitMute) && split ? v & 0x0080 : v & 0x8000;
        if (!(v & 0x8000)) out[0] = fromDb(dbOf(v >> 8 & 0xFF));
        if (!rightMute) out[1] = fromDb(dbOf(v & 0xFF));
    };
    auto mono = [&](uint8_t reg, float out[2], auto dbOf) {
        out[0] = out[1] = 0;
        if (!codec_.rowAt(reg)) return;
        uint16_t v = codec_.peek(reg);
        if (!(v & 0x8000)) out[0] = out[1] = fromDb(dbOf(v & 0xFF));
    };
    auto gain = [](unsigned f) { return (8.0 - (f & 0x1F)) * 1.5; };
    auto attenuation = [](unsigned f) { return -1.5 * (f & 0x3F); };

    stereo(0x10, g.in[inLine], gain);
    stereo(0x12, g.in[inCd], gain);
    stereo(0x14, g.in[inVideo], gain);
    stereo(0x16, g.in[inAux], gain);
    mono(0x0C, g.in[inPhone], gain);
    double beepStep = model.analog.beepStepDb;
    mono(0x0A, g.in[inBeep], [beepStep](unsigned f) { return -beepStep * (f >> 1 & 0x0F); });
    uint16_t general = codec_.peek(0x20);
    g.mic = general & 0x0100 ? inMic2 : inMic1;
    g.monoFromMic = general & 0x0200;
    mono(0x0E, g.in[g.mic], gain);
    uint16_t micReg = codec_.peek(0x0E);
    if (codec_.rowAt(0x0E) && (micReg & 0x0040)) {
        const CodecBit& sel = model.analog.boostSelect;
        double db = model.analog.micBoostDb;
        if (sel.reg) db = model.analog.boostDb[(codec_.peek(sel.reg) & sel.mask) >> std::countr_zero(sel.mask) & 3];
        g.micBoost = fromDb(db);
    }
    stereo(0x18, g.pcm, gain);
    stereo(0x02, g.master, attenuation);
    float monoOut[2];
    mono(0x06, monoOut, attenuation);
    g.mono = monoOut[0];
    uint16_t sel = codec_.peek(0x1A);
    g.recSel[0] = sel >> 8 & 7;
    g.recSel[1] = sel & 7;
    stereo(0x1C, g.rec, [](unsigned f) { return 1.5 * (f & 0x0F); });

    // Power-down: PR0 ADC, PR1 DAC, PR2 mixer, PR3 mixer and Vref, PR5 the converters' clock.
    uint16_t pd = codec_.peek(0x26);
    bool vref = !(pd & 0x0800), clock = !(pd & 0x2000);
    g.mixer = vref && !(pd & 0x0400);
    g.dac = clock && !(pd & 0x0200);
    g.adc = vref && clock && !(pd & 0x0100);
    if (bitOn(model.analog.lineOutOff) || bitOn(model.analog.lineOutSurround)) g.master[0] = g.master[1] = 0;
    g.dacRate = codec_.dacRate();
    return g;
}

void AnalogPath::render(Output o, uint32_t rate, uint64_t first, size_t n, int16_t* lr) const {
    if (rate == 0) {
        std::fill(lr, lr + 2 * n, int16_t(0));
        return;
    }
    Levels g = levels();
    for (size_t done = 0; done < n;) {
        size_t k = std::min(kBlock, n - done);
        renderBlock(o, g, rate, first + done, k, lr + 2 * done);
        done += k;
    }
}

void AnalogPath::renderBlock(Output o, const Levels& g, uint32_t rate, uint64_t first, size_t n, int16_t* lr) const {
    float src[kAnalogInputs][2 * kBlock];
    bool used[kAnalogInputs] = {};
    bool wantMix = o != Output::Adc || g.recSel[0] >= 5 || g.recSel[1] >= 5;
    for (int i = 0; i < kAnalogInputs; ++i) used[i] = wantMix && (g.in[i][0] != 0 || g.in[i][1] != 0);
    // The record select's inputs, before their mixer volumes; 5 and 6 are the mixes.
    auto recInput = [&](uint8_t code) -> int {
        static constexpr int kInput[8] = {-1, inCd, inVideo, inAux, inLine, -1, -1, inPhone};
        static constexpr uint8_t kReg[8] = {0x0E, 0x12, 0x14, 0x16, 0x10, 0, 0, 0x0C};
        if (!kReg[code] || !codec_.rowAt(kReg[code])) return -1;  // a mix, or an input the codec lacks
        return code == 0 ? g.mic : kInput[code];
    };
    if (o == Output::Adc)
        for (uint8_t code : g.recSel)
            if (recInput(code) >= 0) used[recInput(code)] = true;
    if (o == Output::MonoOut && g.monoFromMic) used[g.mic] = true;

    for (int i = 0; i < kAnalogInputs; ++i) {
        if (!used[i]) continue;
        float* out = src[i];
        const Source& s = in_[i];
        switch (s.setting.kind) {
            case AnalogInputSetting::Silence:
                std::fill(out, out + 2 * n, 0.0f);
                break;
            case AnalogInputSetting::Host:
                if (hostInput_) hostInput_(rate, first, n, out);
                else std::fill(out, out + 2 * n, 0.0f);
                break;
            case AnalogInputSetting::Tone: {
                // Exact phase at the block's first frame, then a rotation per frame.
                constexpr double kTwoPi = 2 * std::numbers::pi;
                long double turns = std::fmod(static_cast<long double>(first) * s.setting.hz, static_cast<long double>(rate));
                double ph = static_cast<double>(turns / rate) * kTwoPi, w = kTwoPi * s.setting.hz / rate;
                double c = std::cos(ph), sn = std::sin(ph), cw = std::cos(w), sw = std::sin(w);
                for (size_t k = 0; k < n; ++k) {
                    out[2 * k] = out[2 * k + 1] = static_cast<float>(s.amplitude * sn);
                    double c2 = c * cw - sn * sw;
                    sn = sn * cw + c * sw;
                    c = c2;
                }
                break;
            }
            case AnalogInputSetting::Wave: {
                const WaveData& w = *s.setting.wave;
                for (size_t k = 0; k < n; ++k) {
                    uint64_t f = static_cast<uint64_t>((static_cast<unsigned __int128>(first + k) * w.rate) / rate);
                    bool in = f < w.frames();
                    out[2 * k] = in ? w.lr[2 * f] / 32768.0f : 0.0f;
                    out[2 * k + 1] = in ? w.lr[2 * f + 1] / 32768.0f : 0.0f;
                }
                break;
            }
        }
        // The mono inputs take a stereo file's left channel.
        if (i == inPhone || i == inMic1 || i == inMic2 || i == inBeep)
            for (size_t k = 0; k < n; ++k) out[2 * k + 1] = out[2 * k];
        if (i == g.mic)
            for (size_t k = 0; k < 2 * n; ++k) out[k] *= g.micBoost;
    }

    float mix[2 * kBlock] = {};
    if (wantMix && g.mixer) {
        for (int i = 0; i < kAnalogInputs; ++i)
            if (used[i] && (g.in[i][0] != 0 || g.in[i][1] != 0))
                for (size_t k = 0; k < n; ++k) {
                    mix[2 * k] += g.in[i][0] * src[i][2 * k];
                    mix[2 * k + 1] += g.in[i][1] * src[i][2 * k + 1];
                }
        if (feed_ && g.dac && g.dacRate && (g.pcm[0] != 0 || g.pcm[1] != 0)) {
            // The DAC frames playing at the block's frames.
            auto slot = [&](uint64_t f) { return static_cast<uint64_t>(static_cast<unsigned __int128>(f) * g.dacRate / rate); };
            uint64_t m0 = slot(first), m1 = slot(first + n - 1);
            std::vector<int16_t> pcm(2 * (m1 - m0 + 1));
            feed_->dacFrames(g.dacRate, m0, m1 - m0 + 1, pcm.data());
            for (size_t k = 0; k < n; ++k) {
                uint64_t m = slot(first + k) - m0;
                mix[2 * k] += g.pcm[0] * pcm[2 * m] / 32768.0f;
                mix[2 * k + 1] += g.pcm[1] * pcm[2 * m + 1] / 32768.0f;
            }
        }
        for (size_t k = 0; k < 2 * n; ++k) mix[k] = saturate(mix[k]);
    }

    switch (o) {
        case Output::LineOut:
            for (size_t k = 0; k < n; ++k) {
                lr[2 * k] = toPcm(saturate(mix[2 * k] * g.master[0]));
                lr[2 * k + 1] = toPcm(saturate(mix[2 * k + 1] * g.master[1]));
            }
            break;
        case Output::MonoOut:
            for (size_t k = 0; k < n; ++k) {
                float m = g.monoFromMic ? src[g.mic][2 * k] : (mix[2 * k] + mix[2 * k + 1]) / 2;
                lr[2 * k] = lr[2 * k + 1] = g.mixer ? toPcm(saturate(m * g.mono)) : 0;
            }
            break;
        case Output::Adc:
            for (size_t k = 0; k < n; ++k)
                for (int c = 0; c < 2; ++c) {
                    uint8_t code = g.recSel[c];
                    int i = recInput(code);
                    float x = 0;
                    if (code == 5) x = mix[2 * k + c];
                    else if (code == 6) x = (mix[2 * k] + mix[2 * k + 1]) / 2;
                    else if (i >= 0) x = src[i][2 * k + c];
                    lr[2 * k + c] = g.adc ? toPcm(saturate(x * g.rec[c])) : 0;
                }
            break;
    }
}

}  // namespace machine
