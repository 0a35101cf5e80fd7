// Benchmark driver of the transfer loops inside a real deliverable under the virtual clock (one
// binary each: transfer_bench for duvo686, transfer_bench_i865, transfer_bench_i810): the real
// start-up, then SECONDS of playback of a 48 kHz file, of recording the line input (a tone) into
// a file, and of the loopback monitor, each ended by "s". Prints machine and host seconds for
// each and how many times faster than real time it ran. DIR needs the display driver and font
// (bgi256.bgi, cours16.fnt of the build directory) beside the program.
//   transfer_bench SECONDS DIR [play|rec|loop]   (all three without the third)
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/duvo.h"
#include "framework/kesmora.h"
#include "hw/shared/ac97reg.h"
#include "machine/machine.h"
#include "mixer/dvmixr.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "record/dvwvio.h"
#include "viewer/dvwvvw.h"
#include "wave/dvwvfm.h"

namespace {

double gSeconds = 60;
std::string gDir, gOnly;
bool runs(const char* what) { return gOnly.empty() || gOnly == what; }
machine::Machine* gM = nullptr;

struct Figure {
    double machine = 0, host = 0;
    int32_t frames = -1;  // playback: the position reached, so a run that played nothing shows
};
Figure gFig[3];

// "s" pressed after the given machine time.
void stopAfter(double s) {
    gM->scheduler().at(gM->now() + static_cast<machine::Time>(s * 1e9), [] { gM->keyboard().push(0x1F73); });
}

// Host time as the process's CPU time (the host may be busy with other work).
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

template <class F>
Figure timed(F f) {
    double h0 = cpuSeconds();
    machine::Time t0 = gM->now();
    f();
    Figure r;
    r.machine = static_cast<double>(gM->now() - t0) / 1e9;
    r.host = cpuSeconds() - h0;
    return r;
}

void benchMain() {
    ProgramStartup();
    PString file = PString::fromUtf8(gDir + "/bench_play.wav");
    wvfmNewFile(file, PString());
    wvvwNewFile(file);
    mixrNewFile();
    wvvwBlockSelect(1);
    setAR(arRecSl, 0x0404);
    setAR(arRecGn, 0x0000);
    wvWrate = 2;
    wvWchanels = 2;
    wvWfreq = 48000;
    if (runs("play")) {
        stopAfter(gSeconds);
        gFig[0] = timed([] { PlayFile(0, wvRlen); });
        gFig[0].frames = wvvwPos;
    }
    if (runs("rec")) {
        stopAfter(gSeconds);
        gFig[1] = timed([] { RecFile(PString::fromUtf8(gDir + "/bench_rec.wav")); });
    }
    if (runs("loop")) {
        stopAfter(gSeconds);
        gFig[2] = timed([] { ShowLevel(); });
    }
    KeyInResult = 0;
    gM->keyboard().push(0x011B);  // Esc
    ProgramLoop();
}

void writeWave(const std::string& path, double seconds) {
    auto frames = static_cast<uint32_t>(seconds * 48000);
    std::ofstream o(path, std::ios::binary);
    auto le32 = [&](uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [&](uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    o.write("RIFF", 4);
    le32(36 + frames * 4);
    o.write("WAVEfmt ", 8);
    le32(16), le16(1), le16(2), le32(48000), le32(192000), le16(4), le16(16);
    o.write("data", 4);
    le32(frames * 4);
    for (uint32_t f = 0; f < frames; ++f) {
        auto v = static_cast<int16_t>(std::lround(12000 * std::sin(f * 2 * M_PI * 440 / 48000)));
        le16(static_cast<uint16_t>(v));
        le16(static_cast<uint16_t>(-v));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: transfer_bench SECONDS DIR\n");
        return 2;
    }
    gSeconds = std::atof(argv[1]);
    gDir = argv[2];
    if (argc > 3) gOnly = argv[3];
    writeWave(gDir + "/bench_play.wav", gSeconds + 30);
    auto cfg = machine::defaultConfig(static_cast<machine::Deliverable>(DUVO_DELIVERABLE));
    cfg.heapKb = 2048;
    cfg.clockStart = "2026-03-05 09:07:03";
    machine::applySetting("analog.line", "tone 750 -6", cfg);
    machine::Machine m(cfg, machine::Clock::Mode::Virtual);
    gM = &m;
    machine::setCurrent(&m);
    HeapReset();
    int code = RunProgram(benchMain, gDir + "/" DUVO_NAME, {});
    const char* names[3] = {"playback", "recording", "loopback"};
    for (int i = 0; i < 3; ++i)
        if (gFig[i].host > 0)
            std::printf("%-9s machine %6.1f s  host %6.3f s  %6.0fx real time%s\n", names[i], gFig[i].machine, gFig[i].host,
                        gFig[i].machine / gFig[i].host,
                        gFig[i].frames >= 0 ? ("  frames " + std::to_string(gFig[i].frames)).c_str() : "");
    machine::setCurrent(nullptr);
    return code;
}
