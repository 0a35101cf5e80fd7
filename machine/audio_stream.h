// The PCM a bus-master controller exchanges with the codec's converters, kept apart from any
// one controller. Frames are numbered as the analog path numbers them: frame m of a converter
// running at rate r falls at m / r seconds from power-on (frameAt, frameTime).
//
// DacStream: what the controller's playback channel delivers to the DAC. The analog path (and
// any tap) asks for frames; the stream first has the controller bring itself up to the present.
// AdcStream: what the ADC produces, taken by the controller's capture channel.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "machine/analog.h"
#include "machine/clock.h"

namespace machine {

// The last frame of a converter at rate that falls at or before t, and the time of frame m.
inline uint64_t frameAt(Time t, uint32_t rate) {
    return t <= 0 ? 0 : static_cast<uint64_t>(static_cast<unsigned __int128>(t) * rate / kSec);
}
inline Time frameTime(uint64_t m, uint32_t rate) {
    return static_cast<Time>((static_cast<unsigned __int128>(m) * kSec + rate - 1) / rate);
}

class DacStream : public DacFeed {
public:
    // Brings the controller up to the present (its frames up to now delivered).
    void setController(std::function<void()> catchUp) { catchUp_ = std::move(catchUp); }

    // Controller side: frames first.. at rate carry data; starve: frames the channel ran
    // without data to give (the DAC plays silence).
    void put(uint32_t rate, uint64_t first, const int16_t* lr, size_t n);
    void starve(uint64_t n) { starved_ += n; }
    uint64_t starved() const { return starved_; }

    // Consumer side (the analog path): frames without data are 0.
    void dacFrames(uint32_t rate, uint64_t first, size_t n, int16_t* lr) override;
    void catchUp() {
        if (catchUp_) catchUp_();
    }
    // Taps see every run of frames as it is delivered.
    using Tap = std::function<void(uint32_t rate, uint64_t first, const int16_t* lr, size_t n)>;
    void addTap(Tap t) { taps_.push_back(std::move(t)); }

    static constexpr size_t kKept = 1 << 16;  // frames held for the analog path (> 1 s)

private:
    std::function<void()> catchUp_;
    std::vector<Tap> taps_;
    uint32_t rate_ = 0;
    std::vector<int16_t> ring_ = std::vector<int16_t>(2 * kKept, 0);
    std::vector<uint64_t> at_ = std::vector<uint64_t>(kKept, UINT64_MAX);  // frame number in each cell
    uint64_t starved_ = 0;
};

class AdcStream {
public:
    void setAnalog(const AnalogPath* analog) { analog_ = analog; }
    // Frames first.. of the ADC at rate, as the record path makes them now.
    void take(uint32_t rate, uint64_t first, size_t n, int16_t* lr) const;
    // Frames that came while the channel could not take them.
    void lose(uint64_t n) { lost_ += n; }
    uint64_t lost() const { return lost_; }

private:
    const AnalogPath* analog_ = nullptr;
    uint64_t lost_ = 0;
};

// Memory as the last WBINVD left it: a bus master that fetches bytes differing from these
// fetched what the processor had not written back (PC bus masters snoop the caches; the program
// still writes its descriptors back before a controller may read them, and this shows where
// it does not).
class WrittenBack {
public:
    // WBINVD: the whole memory now.
    void take(const uint8_t* mem, uint32_t size) { bytes_.assign(mem, mem + size); }
    // The n bytes d fetched at at were written back (never before the first WBINVD).
    bool holds(uint32_t at, const uint8_t* d, uint32_t n) const {
        return at <= bytes_.size() && n <= bytes_.size() - at && std::memcmp(d, bytes_.data() + at, n) == 0;
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace machine
