// Ending a run from outside the program through its halt keys; the signals that ask for it.
#include <signal.h>

#include <atomic>
#include <cstdio>

#include "host/host.h"

namespace host {

void Ending::ask(const std::string& why, int code) {
    if (asked_) return;
    asked_ = true;
    code_ = code;
    auto& kb = m_.keyboard();
    kb.press(machine::keys::kRShift);
    kb.press(machine::keys::kLCtrl);
    machine::Machine& m = m_;
    m_.scheduler().at(m_.now() + kGrace, [&m, why, code] {
        m.powerOff(why + "; the program had not ended 5 s later and was switched off", code >= 0 ? code : 0);
    });
}

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<machine::Machine*> gMachine{nullptr};
volatile sig_atomic_t gSignal = 0;
struct sigaction gWas[NSIG];

void onEndSignal(int sig) {
    if (gSignal) {  // the second: as before these handlers
        ::sigaction(sig, &gWas[sig], nullptr);
        ::raise(sig);
        return;
    }
    gSignal = sig;
    if (machine::Machine* m = gMachine.load()) m->host().attention.store(true);
}

const char* nameOf(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"; }

}  // namespace

void catchEndSignals(machine::Machine& m, const std::string& name) {
    gMachine.store(&m);
    m.host().onAttention = [&m, name] {
        int sig = gSignal;
        if (!sig || ending(m).asked()) return;
        std::fprintf(stderr, "%s: %s: the program is ended as Ctrl+Right Shift ends it\n", name.c_str(), nameOf(sig));
        ending(m).ask(nameOf(sig), 128 + sig);
    };
    struct sigaction sa{};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    for (int s : kSignals) {
        struct sigaction was{};
        // A signal the process was started ignoring stays ignored.
        if (::sigaction(s, nullptr, &was) == 0 && !(was.sa_flags & SA_SIGINFO) && was.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &sa, &gWas[s]);
    }
}

}  // namespace host
