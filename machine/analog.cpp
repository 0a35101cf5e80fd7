#include "machine/analog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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

WaveData::~WaveData() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {
constexpr uint64_t kBlockFrames = 16384;  // frames read from a file at a time
}

// Frame f of the file (f below its frames), its block read when it is not the one held.
const int16_t* WaveData::fileFrame(uint64_t f) const {
    if (block_.empty() || f < blockFirst_ || f >= blockFirst_ + block_.size() / 2) {
        blockFirst_ = f - f % kBlockFrames;
        const uint64_t n = std::min(kBlockFrames, fileFrames_ - blockFirst_);
        const size_t frameBytes = size_t(channels_) * bytes_;
        std::vector<uint8_t> raw(n * frameBytes);
        ssize_t got = ::pread(fd_, raw.data(), raw.size(), off_t(dataOffset_ + blockFirst_ * frameBytes));
        if (got < 0) got = 0;  // what cannot be read any more is silent
        std::fill(raw.begin() + got, raw.end(), uint8_t(bytes_ == 1 ? 0x80 : 0));
        block_.resize(n * 2);
        for (uint64_t k = 0; k < n; ++k)
            for (int c = 0; c < 2; ++c) {
                const uint8_t* p = &raw[(k * channels_ + (channels_ == 2 ? c : 0)) * bytes_];
                block_[2 * k + c] = static_cast<int16_t>(bytes_ == 1 ? (p[0] - 128) * 256 : static_cast<int16_t>(le16(p)));
            }
    }
    return &block_[2 * (f - blockFirst_)];
}

void WaveData::play(uint32_t streamRate, uint64_t first, size_t n, float* out) const {
    const uint64_t total = frames();
    for (size_t k = 0; k < n; ++k) {
        uint64_t f = static_cast<uint64_t>((static_cast<unsigned __int128>(first + k) * rate) / streamRate);
        const int16_t* s = f >= total ? nullptr : fd_ < 0 ? &lr[2 * f] : fileFrame(f);
        out[2 * k] = s ? s[0] / 32768.0f : 0.0f;
        out[2 * k + 1] = s ? s[1] / 32768.0f : 0.0f;
    }
}

std::shared_ptr<const WaveData> loadWaveFile(const std::string& path) {
    // Only a file: a device such as /dev/zero or a FIFO has no end to seek to.
    auto bad = [&](const std::string& why) { return std::runtime_error(path + ": " + why); };
    auto w = std::make_shared<WaveData>();
    w->fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (w->fd_ < 0 || ::fstat(w->fd_, &st) != 0 || !S_ISREG(st.st_mode)) throw bad("cannot open the WAVE file");
    const uint64_t size = uint64_t(st.st_size);
    auto readAt = [&](uint64_t at, uint8_t* buf, size_t n) {
        return at + n <= size && ::pread(w->fd_, buf, n, off_t(at)) == ssize_t(n);
    };
    uint8_t head[12];
    if (!readAt(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        throw bad("not a RIFF WAVE file");
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    bool data = false;
    uint64_t dataAt = 0, dataSize = 0;
    // The chunks up to the format and the data (the sizes are 32-bit: a file may reach 4 GiB).
    for (uint64_t at = 12; at + 8 <= size && !(channels && data);) {
        uint8_t h[8];
        if (!readAt(at, h, 8)) break;
        const uint64_t chunk = le32(h + 4), body = at + 8, avail = std::min(chunk, size - body);
        uint8_t fmt[16];
        if (std::memcmp(h, "fmt ", 4) == 0 && avail >= 16 && readAt(body, fmt, 16)) {
            if (le16(fmt) != 1) throw bad("only PCM WAVE files are taken");
            channels = le16(fmt + 2);
            rate = le32(fmt + 4);
            bits = le16(fmt + 14);
        } else if (std::memcmp(h, "data", 4) == 0) {
            data = true;
            dataAt = body;
            dataSize = avail;
        }
        at = body + chunk + (chunk & 1);
    }
    if (!channels || !data) throw bad("no format or no data chunk");
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0 || rate > 1000000)
        throw bad("expected 8- or 16-bit PCM with one or two channels");
    w->rate = rate;
    w->channels_ = channels;
    w->bytes_ = bits / 8;
    w->dataOffset_ = dataAt;
    w->fileFrames_ = dataSize / (uint64_t(w->bytes_) * channels);
    ::fcntl(w->fd_, F_SETFL, ::fcntl(w->fd_, F_GETFL) & ~O_NONBLOCK);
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
            case AnalogInputSetting::Wave:
                s.setting.wave->play(rate, first, n, out);
                break;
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
