// --state-at-exit=FILE: what the program left behind in the machine, as key=value lines.
#include <cstdio>
#include <fstream>

#include "host/host.h"

namespace {

std::string hex(unsigned v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

}  // namespace

void host::writeExitState(const Options& o, machine::Machine& m, int code) {
    if (o.stateAtExit.empty()) return;
    std::ofstream f(o.stateAtExit);
    auto& kb = m.keyboard();
    std::string leds;
    for (uint8_t b : kb.ledLog()) leds += (leds.empty() ? "" : " ") + hex(b, 2);
    f << "exit-code=" << code << "\n"
      << "keyboard.flags=" << hex(kb.flags(), 4) << "\n"
      << "keyboard.leds=" << hex(kb.leds(), 2) << "\n"
      << "keyboard.led-bytes=" << leds << "\n"
      << "keyboard.buffered=" << kb.buffered() << "\n";
}
