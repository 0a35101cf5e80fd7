// What the host plugs into a machine: how it polls and waits for its input, and what the
// machine tells it.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "machine/clock.h"

namespace machine {

struct HostHooks {
    std::function<void()> poll;  // window events, script steps
    // Real clock: the host waits for its input until machine time `until` (or less), and takes
    // what arrived. Without it the machine sleeps in steps of 1 ms and polls the host after each.
    std::function<void(Time until)> wait;
    std::function<void()> onIdle;   // at every idle call
    std::function<void()> onQuiet;  // a quiet spell begins (the program waits for what only the host can give)
    // What the machine's services tell the host's user (a file refused); standard error without it.
    std::function<void(const std::string&)> note;
    // Attention: set from anywhere, a signal handler too; the machine's next service (a
    // platform call with an event due, any wait, the idle call) clears it and calls onAttention.
    std::atomic<bool> attention{false};
    std::function<void()> onAttention;
};

}  // namespace machine
