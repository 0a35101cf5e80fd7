// Script commands that act on the machine itself (tests of the interrupt and transfer paths):
//   irq LINE      a request on interrupt line LINE (0-15) that no device made
//   state FILE    the key=value lines of --state-at-exit, as the machine stands now
//   stall TIME    the program's next platform call takes that long (a hung disk)
#include <string>

#include "host/host.h"
#include "host/script.h"
#include "platform/runtime.h"

namespace {

std::optional<int> lineOf(const std::string& s) {
    if (s.empty() || s.size() > 2 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    int v = std::stoi(s);
    return v <= 15 ? std::optional<int>(v) : std::nullopt;
}

const bool kRegistered = [] {
    host::registerScriptCommand("irq", {"irq LINE (0..15)", 1, 1,
                                        [](auto& a) -> std::optional<std::string> {
                                            if (!lineOf(a[0])) return "expected an interrupt line 0..15, got '" + a[0] + "'";
                                            return std::nullopt;
                                        },
                                        [](auto& a, machine::Machine& m) { m.interrupts().requestIrq(*lineOf(a[0])); }});
    host::registerScriptCommand("state", {"state FILE", 1, -1, nullptr, [](auto& a, machine::Machine& m) {
                                              host::writeState(host::scriptFile(a[0]), m, ExitCode);
                                          }});
    host::registerScriptCommand("stall", {"stall DURATION (250ms, 2s, 3ticks)", 1, 1,
                                          [](auto& a) -> std::optional<std::string> {
                                              if (!host::duration(a[0])) return "bad duration '" + a[0] + "'";
                                              return std::nullopt;
                                          },
                                          [](auto& a, machine::Machine& m) { m.stall(*host::duration(a[0])); }});
    return true;
}();

}  // namespace
