// libFuzzer target: arbitrary bytes as a machine settings file. Each input is either refused
// with a message (a runtime_error, as the host reports it with exit code 2) or gives settings
// that build a machine.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "machine/config.h"
#include "fuzz/scratch_dir.h"
#include "machine/machine.h"

namespace {

std::string gFile;

bool setUp() {
    std::string dir = fuzzScratchDir("machine_fuzz");
    gFile = dir + "/machine.ini";
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setUp();
    (void)ready;
    std::ofstream(gFile, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    for (auto d : {machine::Deliverable::Via686, machine::Deliverable::Ich865}) {
        machine::MachineConfig cfg = machine::defaultConfig(d);
        try {
            machine::loadConfigFile(gFile, cfg);
        } catch (std::runtime_error& e) {
            if (std::string(e.what()).empty()) std::abort();  // a refusal says why
            continue;
        }
        machine::Machine m(cfg, machine::Clock::Mode::Virtual);
        machine::setCurrent(&m);
        m.charge(machine::kMs);  // the devices' first events run
        machine::setCurrent(nullptr);
    }
    return 0;
}
