// Benchmark driver of the wave data unit, timed from outside as a whole process:
//   dvwvfm_bench make FILE FRAMES   a 16-bit stereo 44100 Hz WAVE file of FRAMES frames
//   dvwvfm_bench change IN OUT      ChangeFormat of all of IN to 8-bit mono, no filter
//   dvwvfm_bench copy IN OUT        CopyToFile of all of IN, no insert
// Runs on the virtual clock like the tests; the figures that count are host time.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/kesminfo.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "wave/dvwvfm.h"

namespace {

std::vector<std::string> gArgs;

void make() {
    wvWrate = 2, wvWchanels = 2, wvWfreq = 44100;
    File f;
    Assign(f, PString::fromUtf8(gArgs[1]));
    Rewrite(f, 1);
    putHeader(f);
    std::vector<wvtFrame> block(8192);
    uint32_t x = 1;
    for (long left = std::stol(gArgs[2]); left > 0; left -= 8192) {
        for (auto& fr : block) {
            x = x * 1103515245u + 12345u;
            fr = {int16_t(x >> 16), int16_t(x >> 8)};
        }
        putSamples(block.data(), uint16_t(left < 8192 ? left : 8192), f);
    }
    putHeader(f);
    Close(f);
}

void program() {
    LogName = PString::fromUtf8(gArgs[1] + ".log");
    wvfmInit();
    if (gArgs[0] == "make") return make();
    wvfmNewFile(PString::fromUtf8(gArgs[1]), PString());
    if (gArgs[0] == "change")
        ChangeFormat(PString::fromUtf8(gArgs[2]), 0, wvRlen, 1, 1, wvRfreq, wvflNothing, [](float) {});
    else
        CopyToFile(PString(), PString::fromUtf8(gArgs[2]), 0, wvRlen, 0, 0, [](float) {});
}

}  // namespace

int main(int argc, char** argv) {
    gArgs.assign(argv + 1, argv + argc);
    if (gArgs.size() != 3 || (gArgs[0] != "make" && gArgs[0] != "change" && gArgs[0] != "copy")) {
        std::fprintf(stderr, "usage: dvwvfm_bench make FILE FRAMES | change IN OUT | copy IN OUT\n");
        return 2;
    }
    machine::Machine m(machine::defaultConfig(machine::Deliverable::Via686), machine::Clock::Mode::Virtual);
    machine::setCurrent(&m);
    HeapReset();
    return RunProgram(program, argv[0], {});
}
