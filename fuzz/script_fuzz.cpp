// libFuzzer target: arbitrary bytes as an input script. Each input is either refused with a
// message naming its line ("FILE:LINE: ...") or parses; the key, type, shift and lock commands
// of a script that parses then run against a machine's keyboard (screenshots and faults are
// not part of this build).
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "host/script.h"
#include "machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<host::ScriptLine> lines;
    try {
        lines = host::parseScript(text, "f");
    } catch (std::runtime_error& e) {
        if (std::string(e.what()).rfind("f:", 0) != 0) std::abort();
        return 0;
    }
    machine::Machine m(machine::defaultConfig(machine::Deliverable::Via686), machine::Clock::Mode::Virtual);
    machine::setCurrent(&m);
    for (auto& l : lines) {
        if (l.name == "wait") continue;
        host::scriptCommands().at(l.name).run(l.args, m);
        while (m.keyboard().hasKey()) m.keyboard().pop();  // a full buffer would keep later keys out
    }
    machine::setCurrent(nullptr);
    return 0;
}
