// The machine's one clock. Time is in nanoseconds since power-on.
// Virtual: time moves only when the machine is charged for work or waits. Real: host monotonic time.
#pragma once
#include <cstdint>

namespace machine {

using Time = int64_t;  // nanoseconds
constexpr Time kUs = 1000;
constexpr Time kMs = 1000 * kUs;
constexpr Time kSec = 1000 * kMs;
constexpr Time kNever = INT64_MAX;

class Clock {
public:
    enum class Mode { Virtual, Real };
    explicit Clock(Mode m = Mode::Virtual);
    Mode mode() const { return mode_; }
    Time now() const;
    // Virtual: moves time forward to t (never backwards). Real: sleeps until t.
    void moveTo(Time t);
    // Real: now() reads t until release(), so an event that falls due late, and the interrupt
    // handler it calls, act at the event's own time.
    void hold(Time t) { held_ = t; }
    void release() { held_ = kNever; }
    // Virtual: adds c when the result stays before limit (the next event); the platform call's
    // hot path, one add and one compare.
    bool advanceBefore(Time c, Time limit) {
        Time t = virt_ + c;
        if (mode_ != Mode::Virtual || t >= limit) return false;
        virt_ = t;
        return true;
    }
    // Where virtual time is kept, for a short path inlined in the platform (see Machine::hotCharge).
    Time* virtualTime() { return &virt_; }

private:
    Mode mode_;
    Time held_ = INT64_MAX;
    Time virt_ = 0;
    int64_t realBase_ = 0;
};

}  // namespace machine
