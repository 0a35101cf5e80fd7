#include "machine/timekeeper.h"

#include <algorithm>

namespace machine {

void Timekeeper::service() {
    if (inService_) return;
    inService_ = true;
    struct Reset { bool& f; ~Reset() { f = false; } } reset{inService_};
    if (host_.attention.load(std::memory_order_relaxed) && host_.attention.exchange(false) && host_.onAttention)
        host_.onAttention();
    if (clock_.mode() == Clock::Mode::Real) {
        // Host time has run past events: each runs, and interrupts it raises are taken, at
        // its own deadline.
        while (sched_.next() <= clock_.now()) {
            Time d = sched_.next();
            clock_.hold(d);
            struct Release { Clock& c; ~Release() { c.release(); } } release{clock_};
            sched_.runDue(d);
            irq_.deliver();
        }
    } else {
        sched_.runDue(clock_.now());
    }
    if (host_.poll && (clock_.now() - lastPoll_ >= kMs || clock_.mode() == Clock::Mode::Virtual)) {
        lastPoll_ = clock_.now();
        host_.poll();
    }
    irq_.deliver();
}

void Timekeeper::chargeSlow(Time c) {
    if (stallNext_ && irq_.enabled) {  // this call hangs (a disk that does not answer)
        Time s = stallNext_;
        stallNext_ = 0;
        stalled_ += s;
        waitUntil(clock_.now() + s);
    }
    if (clock_.mode() == Clock::Mode::Virtual) {
        Time target = clock_.now() + c;
        // Events due inside the charged span run at their own deadlines, and an interrupt they
        // raise is taken then; the rest of the span follows the handler.
        while (sched_.next() <= target) {
            clock_.moveTo(sched_.next());
            sched_.runDue(clock_.now());
            if (irq_.enabled && irq_.standing()) {
                Time left = target - clock_.now();
                irq_.deliver();
                target = clock_.now() + left;
            }
        }
        clock_.moveTo(target);
    }
    service();
}

void Timekeeper::waitUntil(Time t) {
    while (clock_.now() < t) {
        Time step = std::min(t, sched_.next());
        if (clock_.mode() == Clock::Mode::Virtual) {
            clock_.moveTo(step);
        } else if (host_.wait) {
            host_.wait(step);
        } else {
            clock_.moveTo(std::min(step, clock_.now() + kMs));
        }
        service();
    }
    service();
}

}  // namespace machine
