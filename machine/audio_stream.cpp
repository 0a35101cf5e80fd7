#include "machine/audio_stream.h"

#include <algorithm>

namespace machine {

void DacStream::put(uint32_t rate, uint64_t first, const int16_t* lr, size_t n) {
    if (n == 0) return;
    if (rate != rate_) {  // frames of another rate are numbered differently
        std::fill(at_.begin(), at_.end(), UINT64_MAX);
        rate_ = rate;
    }
    for (size_t k = 0; k < n; ++k) {
        size_t cell = (first + k) % kKept;
        at_[cell] = first + k;
        ring_[2 * cell] = lr[2 * k];
        ring_[2 * cell + 1] = lr[2 * k + 1];
    }
    for (auto& t : taps_) t(rate, first, lr, n);
}

void DacStream::dacFrames(uint32_t rate, uint64_t first, size_t n, int16_t* lr) {
    catchUp();
    for (size_t k = 0; k < n; ++k) {
        size_t cell = (first + k) % kKept;
        bool held = rate == rate_ && at_[cell] == first + k;
        lr[2 * k] = held ? ring_[2 * cell] : 0;
        lr[2 * k + 1] = held ? ring_[2 * cell + 1] : 0;
    }
}

void AdcStream::take(uint32_t rate, uint64_t first, size_t n, int16_t* lr) const {
    if (analog_) analog_->render(AnalogPath::Output::Adc, rate, first, n, lr);
    else std::fill(lr, lr + 2 * n, int16_t(0));
}

}  // namespace machine
