// Benchmark driver of the graphics library on the 1024 x 768 x 256 mode:
//   graph_bench [N]   runs each primitive N times (default 1) and prints host and machine
//                     time per call, with a checksum of the framebuffer.
// Runs in the build directory (it reads bgi256.bgi from there) on the virtual clock.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/graph.h"

int main(int argc, char** argv) {
    int scale = argc > 1 ? std::atoi(argv[1]) : 1;
    if (scale < 1) {
        std::fprintf(stderr, "usage: graph_bench [N]\n");
        return 2;
    }
    auto cfg = machine::defaultConfig(machine::Deliverable::Via686);
    cfg.clockStart = "2026-03-05 09:07:03";
    machine::Machine m(cfg, machine::Clock::Mode::Virtual);
    machine::setCurrent(&m);
    HeapReset();
    int drv = InstallUserDriver("bgi256", nullptr), mode = 2;
    InitGraph(drv, mode, "");
    if (int r = GraphResult()) {
        std::fprintf(stderr, "graph_bench: %s\n", GraphErrorMsg(r).str().c_str());
        return 1;
    }
    static uint8_t image[65536];
    struct Case {
        const char* what;
        int n;
        std::function<void(int)> fn;
    } cases[] = {
        {"ClearDevice", 200, [](int) { ClearDevice(); }},
        {"PutPixel", 1000000, [](int i) { PutPixel(i & 1023, (i >> 10) % 768, 7); }},
        {"Line, 1000 pixels", 20000, [](int i) { Line(0, i % 700, 999, (i * 7) % 700); }},
        {"Bar 500 x 300, wide dots", 2000, [](int) { SetFillStyle(WideDotFill, 3); Bar(10, 10, 509, 309); }},
        {"OutTextXY, 40 characters", 20000, [](int i) { OutTextXY(10, i % 700, "0123456789012345678901234567890123456789"); }},
        {"GetImage 507 x 27", 20000, [](int) { GetImage(0, 0, 506, 26, image); }},
        {"PutImage 507 x 27", 20000, [](int) { PutImage(0, 100, image, CopyPut); }},
        {"ClearDevice + FloodFill, whole screen", 50, [](int) { ClearDevice(); SetFillStyle(SolidFill, 5); FloodFill(500, 500, 1); }},
    };
    for (auto& c : cases) {
        int n = c.n * scale;
        machine::Time v0 = m.now();
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) c.fn(i);
        double host = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
        std::printf("%-38s host %9.2f us   machine %9.2f us\n", c.what, host, double(m.now() - v0) / n / 1000);
    }
    uint32_t sum = 0;
    for (int i = 0; i < 1024 * 768; ++i) sum = sum * 31 + m.vga().frame()[i];
    std::printf("framebuffer checksum %08X\n", sum);
    CloseGraph();
    return 0;
}
