#include "machine/polling.h"

#include <algorithm>

#include "machine/cost.h"

namespace machine {

void PollingRule::polled(uint64_t source, uint64_t value, Time changesAt) {
    auto [it, first] = lastRead_.try_emplace(source, value);
    bool same = !first && it->second == value;
    it->second = value;
    if (!same) return acted();
    // Between two idle calls of a loop the program works: a read of something that changes only
    // through the program or an event is part of that work, not a wait, for kPassTime.
    if (changesAt == kNever && time_.programTime() - idleAt_ < kPassTime) return;
    if (++quietReads_ < kQuietReads || clock_.now() - quietSince_ < kQuietTime) return;
    if (!quiet_) {
        quiet_ = true;
        if (host_.onQuiet) host_.onQuiet();
    }
    bool transfer = false;
    for (auto& transferring : busMasters) transfer = transfer || transferring();
    Time from = clock_.now();
    // In a transfer a value known to change by itself (the retrace) is waited for until then.
    Time until = transfer && changesAt != kNever ? std::min(sched_.next(), changesAt)
                                                 : std::min({sched_.next(), changesAt, from + cost::kPollStep});
    if (until > from) time_.waitUntil(until);
    quietWaited_ += clock_.now() - from;
}

void PollingRule::acted() {
    quietReads_ = 0;
    quietSince_ = clock_.now();
    quiet_ = false;
}

}  // namespace machine
