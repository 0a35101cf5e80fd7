// Benchmark driver of the ICH bus-master engine: PCM out and PCM in each run around a 32-entry
// list of 8192-frame buffers, the line input playing a tone into the capture, while a poll loop
// reads both channels' CIV and PICB every POLL_US microseconds of machine time and keeps each
// LVI one entry behind its CIV, as the loopback loop does. Prints the frames played; timed from
// outside.
//   ich_bench SECONDS [POLL_US]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "platform/ports.h"

namespace {
constexpr uint32_t kList = 0x20000, kBlocks = 0x21000;
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ich_bench SECONDS [POLL_US]\n");
        return 2;
    }
    double seconds = std::atof(argv[1]);
    machine::Time poll = (argc > 2 ? std::atoll(argv[2]) : 100) * machine::kUs;
    auto cfg = machine::defaultConfig(machine::Deliverable::Ich810);
    cfg.heapKb = 1200;
    cfg.analog[machine::inLine] = {machine::AnalogInputSetting::Tone, 1000, -6, "", nullptr};
    machine::Machine m(cfg, machine::Clock::Mode::Virtual);
    machine::setCurrent(&m);
    uint64_t played = 0;
    m.dacStream().addTap([&](uint32_t, uint64_t, const int16_t*, size_t n) { played += n; });
    m.codec()->write(0x1A, 0x0404);
    m.codec()->write(0x1C, 0x0000);
    for (int i = 0; i < 32; ++i) {
        uint32_t d[2] = {kBlocks + 0x8000u * (i & 1), 0x4000u};
        std::memcpy(m.mem() + kList + 8 * i, d, 8);
    }
    m.writeBackCache();
    uint16_t base = m.ichAudio()->busMasterBase();
    for (uint16_t ch : {uint16_t(0x00), uint16_t(0x10)}) {
        m.ports().write(base + ch + 0x0B, 0x02, 1);
        m.ports().write(base + ch, kList, 4);
        m.ports().write(base + ch + 0x05, 31, 1);
        m.ports().write(base + ch + 0x0B, 0x01, 1);
    }
    auto end = static_cast<machine::Time>(seconds * machine::kSec);
    uint32_t x = 0;
    while (m.now() < end) {
        for (uint16_t ch : {uint16_t(0x00), uint16_t(0x10)}) {
            uint8_t civ = PortRead8(base + ch + 0x04);
            x ^= PortRead16(base + ch + 0x08);
            PortWrite8(base + ch + 0x05, static_cast<uint8_t>((civ - 1) & 31));
        }
        m.waitUntil(m.now() + poll);
    }
    m.ichAudio()->sync();
    std::printf("played %llu frames (%.1f s), dac-empty %llu, adc-lost %llu (%08X)\n",
                static_cast<unsigned long long>(played), played / 48000.0,
                static_cast<unsigned long long>(m.dacStream().starved()),
                static_cast<unsigned long long>(m.adcStream().lost()), x);
    machine::setCurrent(nullptr);
    return 0;
}
