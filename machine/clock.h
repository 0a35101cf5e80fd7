// The machine's one clock and its event queue. Time is in nanoseconds since power-on.
// Virtual: time moves only when the machine is charged for work or waits. Real: host monotonic time.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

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

// Events by absolute deadline; equal deadlines run in the order they were scheduled.
class Scheduler {
public:
    using Id = uint64_t;
    Id at(Time deadline, std::function<void()> fn);
    void cancel(Id id);
    Time next() const { return next_; }
    const Time* nextAt() const { return &next_; }  // where next() is kept
    // Runs every event due at or before t, in deadline order; events may schedule more.
    void runDue(Time t);

private:
    void updateNext() { next_ = q_.empty() ? kNever : q_.begin()->first.first; }
    std::map<std::pair<Time, Id>, std::function<void()>> q_;
    std::map<Id, Time> byId_;
    Id seq_ = 0;
    Time next_ = kNever;  // the earliest deadline
};

// The one pending event of a device that moves its next deadline rather than adding events:
// set() replaces the event before (kNever: none). The action runs with nothing pending.
class MovableEvent {
public:
    MovableEvent(Scheduler& sched, std::function<void()> action) : sched_(sched), action_(std::move(action)) {}
    ~MovableEvent() { set(kNever); }
    MovableEvent(const MovableEvent&) = delete;
    MovableEvent& operator=(const MovableEvent&) = delete;
    void set(Time at) {
        if (at == at_) return;
        if (id_) sched_.cancel(id_);
        id_ = 0;
        at_ = at;
        if (at != kNever)
            id_ = sched_.at(at, [this] {
                id_ = 0;
                at_ = kNever;
                action_();
            });
    }

private:
    Scheduler& sched_;
    std::function<void()> action_;
    Time at_ = kNever;
    Scheduler::Id id_ = 0;
};

}  // namespace machine
