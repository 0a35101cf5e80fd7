// Machine time as the program spends it: what its work costs, its waits, and the service at
// each platform call that runs the events due, takes the interrupts and lets the host look at
// its input. The hot path of a charge is Machine::charge, inline; what it cannot take is here.
#pragma once
#include "machine/clock.h"
#include "machine/host_hooks.h"
#include "machine/interrupts.h"
#include "machine/scheduler.h"
#include "machine/short_path.h"

namespace machine {

class Timekeeper {
public:
    Timekeeper(Clock& clock, Scheduler& sched, Interrupts& irq, HostHooks& host)
        : clock_(clock), sched_(sched), irq_(irq), host_(host) {}
    // A charge whose time reaches an event, or while a request may stand, a stall is set or
    // the host polls: the stall first, then the events due inside the span at their own
    // deadlines (an interrupt they raise taken then), then the service.
    void chargeSlow(Time cost);
    // Busy-waits until t, running events as they fall due.
    void waitUntil(Time t);
    // Runs due events and lets the host look at its input.
    void service();
    // The program's next platform call (outside interrupt handlers) takes this long more.
    void stall(Time d) { stallNext_ = d; }
    bool stallSet() const { return stallNext_ != 0; }
    // Machine time less the stalls: a hung platform call is not the program's time.
    Time programTime() const { return clock_.now() - stalled_; }

private:
    Clock& clock_;
    Scheduler& sched_;
    Interrupts& irq_;
    HostHooks& host_;
    ShortPathFact<Time> stallNext_ = 0;
    Time stalled_ = 0;
    bool inService_ = false;
    Time lastPoll_ = 0;
};

}  // namespace machine
