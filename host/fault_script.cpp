// Script commands of faults:
//   fault runerror CODE   a run-time error with that code (fault address: this command's code)
//   fault halt CODE       an explicit halt with that exit code
//   fault codec-silent    the codec stops answering (as one that has hung)
// The ends happen at the program's next platform call made with interrupts enabled.
#include <string>

#include "host/script.h"
#include "platform/runtime.h"

namespace {

void raise(machine::Machine& m, bool runError, int code) {
    if (!m.interrupts().enabled) {
        m.scheduler().at(m.now() + machine::cost::kCall, [&m, runError, code] { raise(m, runError, code); });
        return;
    }
    if (runError) RunError(code);
    Halt(code);
}

const bool kRegistered = host::registerScriptCommand(
    "fault", {"fault runerror|halt CODE | fault codec-silent", 1, 2,
              [](const std::vector<std::string>& a) -> std::optional<std::string> {
                  if (a[0] == "codec-silent")
                      return a.size() == 1 ? std::nullopt : std::optional<std::string>("codec-silent takes nothing more");
                  if (a[0] != "runerror" && a[0] != "halt")
                      return "expected runerror, halt or codec-silent, got '" + a[0] + "'";
                  if (a.size() < 2) return "expected an exit code 1..255";
                  try {
                      size_t pos;
                      int v = std::stoi(a[1], &pos);
                      if (pos == a[1].size() && v >= 1 && v <= 255) return std::nullopt;
                  } catch (...) {
                  }
                  return "expected an exit code 1..255, got '" + a[1] + "'";
              },
              [](const std::vector<std::string>& a, machine::Machine& m) {
                  if (a[0] == "codec-silent") {
                      if (auto* c = m.codec()) c->setAnswers(false);
                      if (auto* via = m.viaAudio()) via->dropValid();  // its last answer is no longer valid
                      return;
                  }
                  bool runError = a[0] == "runerror";
                  int code = std::stoi(a[1]);
                  m.scheduler().at(m.now(), [&m, runError, code] { raise(m, runError, code); });
              }});

}  // namespace
