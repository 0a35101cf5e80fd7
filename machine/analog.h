// The codec's analog side: its inputs, the stereo mix its volume registers set, line out,
// mono out and the ADC's record path. Nothing here keeps time or state of its own: every output
// is a function of machine time and of the codec registers as they are when it is rendered,
// read through the codec's side-effect-free peek. Whoever takes an output renders it in blocks
// up to the present before the registers change (Ac97Codec::addChangeListener), so a change
// takes effect at the moment it was made.
//
// Levels: full scale is 1.0 = 32768. Volume fields are 1.5 dB steps: input gains (0Ch-18h, mic)
// 0 dB at 08h and +12 dB at 00h, the output attenuators (02h, 06h) 0 dB at 0, record gain 0 dB
// at 0 up to +22.5 dB; PC beep in its model's steps from 0 dB; bit 15 mutes. Sums saturate at
// full scale. The 3D and tone blocks, the loop-back and the headphone and surround outputs are
// not modelled.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/ac97_codec.h"
#include "machine/config.h"

namespace machine {

// A WAVE file's PCM as 16-bit frames (8-bit samples scaled up, mono on both channels): frames
// held in memory, or played from the file a block at a time, so a file of any size takes
// little memory and starts at once.
struct WaveData {
    uint32_t rate = 0;
    std::vector<int16_t> lr;  // frames × 2, when held in memory

    WaveData() = default;
    WaveData(const WaveData&) = delete;
    WaveData& operator=(const WaveData&) = delete;
    ~WaveData();
    uint64_t frames() const { return fd_ < 0 ? lr.size() / 2 : fileFrames_; }
    // The stream of n frames at `rate` from frame `first` on (frame k at k / rate seconds from
    // power-on): each the file's frame playing then, full scale 1.0, left and right; 0 after
    // the file's end.
    void play(uint32_t streamRate, uint64_t first, size_t n, float* out) const;

private:
    friend std::shared_ptr<const WaveData> loadWaveFile(const std::string& path);
    const int16_t* fileFrame(uint64_t f) const;
    int fd_ = -1;
    uint64_t dataOffset_ = 0, fileFrames_ = 0;
    uint16_t channels_ = 0, bytes_ = 0;
    mutable std::vector<int16_t> block_;  // frames blockFirst_.. of the file, as lr
    mutable uint64_t blockFirst_ = 0;
};
// Opens 8-bit unsigned or 16-bit signed PCM, one or two channels, of a regular file; throws
// std::runtime_error.
std::shared_ptr<const WaveData> loadWaveFile(const std::string& path);

// The PCM the DAC converts, in frames at the DAC rate numbered from power-on: frame m plays at
// m / rate seconds. A controller's read channel provides it; until one does, the DAC is silent.
class DacFeed {
public:
    virtual ~DacFeed() = default;
    // Fills n frames from frame first on; frames with no data are 0.
    virtual void dacFrames(uint32_t rate, uint64_t first, size_t n, int16_t* lr) = 0;
};

class AnalogPath {
public:
    enum class Output { LineOut, MonoOut, Adc };

    AnalogPath(const Ac97Codec& codec, const std::array<AnalogInputSetting, kAnalogInputs>& inputs);

    // Frames first .. first + n - 1 at rate, numbered from power-on (frame k at k / rate
    // seconds), as 16-bit stereo (mono out: both channels alike). The ADC's rate is the codec's
    // ADC rate; line and mono out may be taken at any rate (48000 for --audio-out).
    void render(Output o, uint32_t rate, uint64_t first, size_t n, int16_t* lr) const;
    void setDacFeed(DacFeed* feed) { feed_ = feed; }
    // What an input set to `host` hears (the host's capture): frames first.. at rate, full
    // scale 1.0, left and right; without a host the input is silent.
    using HostInput = std::function<void(uint32_t rate, uint64_t first, size_t n, float* lr)>;
    void setHostInput(HostInput in) { hostInput_ = std::move(in); }

    static constexpr size_t kBlock = 512;  // frames rendered at a time

private:
    struct Levels;
    Levels levels() const;
    void renderBlock(Output o, const Levels& g, uint32_t rate, uint64_t first, size_t n, int16_t* lr) const;

    const Ac97Codec& codec_;
    struct Source {
        AnalogInputSetting setting;
        double amplitude = 0;  // tone peak, full scale 1.0
    };
    Source in_[kAnalogInputs];
    DacFeed* feed_ = nullptr;
    HostInput hostInput_;
};

}  // namespace machine
