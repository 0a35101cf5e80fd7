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

Scheduler::Id Scheduler::at(Time deadline, std::function<void()> fn) {
    Id id = ++seq_;
    q_.emplace(std::make_pair(deadline, id), std::move(fn));
    byId_[id] = deadline;
    if (deadline < next_) next_ = deadline;
    return id;
}

void Scheduler::cancel(Id id) {
    auto it = byId_.find(id);
    if (it == byId_.end()) return;
    q_.erase({it->second, id});
    byId_.erase(it);
    updateNext();
}

void Scheduler::runDue(Time t) {
    while (!q_.empty() && q_.begin()->first.first <= t) {
        auto it = q_.begin();
        auto fn = std::move(it->second);
        byId_.erase(it->first.second);
        q_.erase(it);
        updateNext();
        fn();
    }
}

}  // namespace machine
