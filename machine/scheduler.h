// The machine's event queue: device events by absolute deadline on the machine's clock.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "machine/clock.h"

namespace machine {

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
