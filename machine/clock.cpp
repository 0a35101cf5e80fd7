#include "machine/clock.h"

#include <chrono>
#include <thread>

namespace machine {

static int64_t hostNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Clock::Clock(Mode m) : mode_(m), realBase_(hostNs()) {}

Time Clock::now() const {
    if (mode_ == Mode::Virtual) return virt_;
    return held_ != kNever ? held_ : hostNs() - realBase_;
}

void Clock::moveTo(Time t) {
    if (mode_ == Mode::Virtual) {
        if (t > virt_) virt_ = t;
        return;
    }
    Time d = t - now();
    if (d > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(d));
}

}  // namespace machine
