#include "machine/scheduler.h"

namespace machine {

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
