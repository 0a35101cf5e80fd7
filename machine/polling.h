// The polling rule. The program waits as DOS programs do, reading what it waits on in a loop;
// the platform reports each read of something a loop may wait on (source: one key per thing
// read; value: what it gave; changesAt: when it may next give something else by itself).
// Once the reads have found nothing new kQuietReads times in a row and for kQuietTime, each
// further read that finds nothing new waits for the next event, the time the value may
// change, or kPollStep, whichever comes first: virtual time moves there, real time sleeps
// until then. A read that finds something new, a port write, a timed wait (INT 15h 86h) or
// the DOS idle call (acted: the program acts, or already paces itself) starts afresh.
// The program's loops give the idle call once a pass; what it does between two of them is
// work, and a read of something that changes only through the program or an event (no
// changesAt) never waits for kPassTime of the program's time after an idle call (the
// viewer's break test reads the keyboard flags after every frame it draws, which a PC does
// in microseconds, even a million times in a redraw). A loop that polls without the idle
// call (the error screen, an input box) waits once it has done so that long, in a
// transfer or not. While a bus master moves data (busMasters) a read of something known to
// change by itself (the retrace) waits until it changes, not in steps of kPollStep.
#pragma once
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "machine/clock.h"
#include "machine/host_hooks.h"
#include "machine/scheduler.h"
#include "machine/timekeeper.h"

namespace machine {

class PollingRule {
public:
    PollingRule(Clock& clock, Scheduler& sched, Timekeeper& time, HostHooks& host)
        : clock_(clock), sched_(sched), time_(time), host_(host) {}
    static constexpr int kQuietReads = 64;
    static constexpr Time kQuietTime = 1 * kMs;
    static constexpr Time kPassTime = 2 * kSec;
    void polled(uint64_t source, uint64_t value, Time changesAt = kNever);
    void acted();
    // The DOS idle call: the program acted, and a pass of its loop begins.
    void idleCalled() {
        acted();
        idleAt_ = time_.programTime();
    }
    std::vector<std::function<bool()>> busMasters;  // each tells whether its device is transferring
    // Machine time given to quiet polls so far (a measure for benchmarks and tests).
    Time quietWaited() const { return quietWaited_; }

private:
    Clock& clock_;
    Scheduler& sched_;
    Timekeeper& time_;
    HostHooks& host_;
    std::unordered_map<uint64_t, uint64_t> lastRead_;  // poll source -> value it gave last
    int quietReads_ = 0;
    Time quietSince_ = 0;
    Time idleAt_ = -kPassTime;  // the program's time at the last DOS idle call
    bool quiet_ = false;        // in a quiet spell: polls wait
    Time quietWaited_ = 0;
};

}  // namespace machine
