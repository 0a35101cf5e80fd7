// Benchmark driver of the wave viewer's complete redraw (texts, bar, window rebuilt):
//   viewer_bench FILE [virtual|real] [N]
// FILE is a WAVE file (for example 10 minutes made by `dvwvfm_bench make FILE 26460000`); each
// case redraws it N times (default 5) at the start, the middle and the end, and prints host and
// machine milliseconds per redraw. Runs in the build directory (the display driver and the font
// are read from there); the settings and log files land beside FILE.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/kesminfo.h"
#include "framework/kesmora.h"
#include "framework/nibbo.h"
#include "framework/qor.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "viewer/dvwvvw.h"
#include "viewer/dvwvvw_private.h"
#include "wave/dvwvfm.h"

namespace {

std::string gFile;
int gRuns = 5;

struct Case {
    const char* what;
    float scaleX;
    bool all, lines;
};

void program() {
    KesminfoInit();
    KesmoraInit();
    LoadIntroFont();
    MouseInit();
    wvfmInit();
    wvvwInit();
    const PString name = PString::fromUtf8(gFile);
    wvfmNewFile(name, PString());
    wvvwNewFile(name);
    const Case cases[] = {
        {"widest zoom (0.001), peaks", 0.001f, false, false},
        {"widest zoom (0.001), all samples", 0.001f, true, false},
        {"narrowest zoom (565), peaks", 565.0f, false, false},
        {"lines (5 pixels a frame)", 5.0f, false, true},
        {"one second (565 / 44100), peaks", 565.0f / 44100, false, false},
    };
    auto& m = machine::current();
    std::printf("%s: %d frames; %s clock; host ms and machine ms per complete redraw\n", gFile.c_str(), wvRlen,
                m.clock().mode() == machine::Clock::Mode::Virtual ? "virtual" : "real");
    std::printf("%-36s %-7s %9s %11s\n", "case", "at", "host ms", "machine ms");
    for (const Case& c : cases) {
        for (int at = 0; at < 3; ++at) {
            wvvw.ScaleX = c.scaleX;
            wvvw.ShowAll = c.all;
            wvvw.ShowLines = c.lines;
            wvvwPos = at == 0 ? 0 : at == 1 ? wvRlen / 2 : wvRlen;
            wvvwRedraw(true, true);  // the caches warm, the mode's first clearing done
            machine::Time v0 = m.now();
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < gRuns; ++i) wvvwRedraw(true, true);
            double host = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%-36s %-7s %9.2f %11.2f\n", c.what, at == 0 ? "start" : at == 1 ? "middle" : "end",
                        host / gRuns, double(m.now() - v0) / gRuns / 1e6);
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: viewer_bench FILE [virtual|real] [N]\n");
        return 2;
    }
    gFile = argv[1];
    bool real = argc > 2 && std::string(argv[2]) == "real";
    if (argc > 3) gRuns = std::max(1, std::atoi(argv[3]));
    auto cfg = machine::defaultConfig(machine::Deliverable::Via686);
    cfg.clockStart = "2026-03-05 09:07:03";
    machine::Machine m(cfg, real ? machine::Clock::Mode::Real : machine::Clock::Mode::Virtual);
    machine::setCurrent(&m);
    HeapReset();
    return RunProgram(program, gFile + ".bench", {});
}
