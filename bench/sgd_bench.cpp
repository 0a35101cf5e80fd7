// Benchmark driver of the VT82C686A scatter-gather engine: both channels run around a 32-entry
// ring of 8192-frame entries (entry 31 with FLAG and STOP, restarted by an interrupt handler as
// the program's is), the line input playing a tone into the capture, while a poll loop reads
// both current counts every POLL_US microseconds of machine time, as a transfer loop does.
// Prints the frames played and captured; timed from outside.
//   sgd_bench SECONDS [POLL_US]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "platform/ports.h"

namespace {
constexpr uint16_t kBase = 0xDC00;
constexpr uint32_t kTable = 0x20000, kBlocks = 0x21000;

void handler() {
    for (uint16_t ch : {uint16_t(0x00), uint16_t(0x10)})
        if (PortRead8(kBase + ch) & 0x05) {
            PortWrite8(kBase + ch + 1, 0x40);
            PortWrite8(kBase + ch, 0x05);
            PortWrite8(kBase + ch + 1, 0x80);
        }
    PortWrite8(0xA0, 0x20);
    PortWrite8(0x20, 0x20);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sgd_bench SECONDS [POLL_US]\n");
        return 2;
    }
    double seconds = std::atof(argv[1]);
    machine::Time poll = (argc > 2 ? std::atoll(argv[2]) : 100) * machine::kUs;
    auto cfg = machine::defaultConfig(machine::Deliverable::Via686);
    cfg.heapKb = 1200;
    cfg.analog[machine::inLine] = {machine::AnalogInputSetting::Tone, 1000, -6, "", nullptr};
    machine::Machine m(cfg, machine::Clock::Mode::Virtual);
    machine::setCurrent(&m);
    uint64_t played = 0, captured = 0;
    m.dacStream().addTap([&](uint32_t, uint64_t, const int16_t*, size_t n) { played += n; });
    m.codec()->write(0x1A, 0x0404);
    m.codec()->write(0x1C, 0x0000);
    for (int i = 0; i < 32; ++i) {
        uint32_t d[2] = {kBlocks + 0x8000u * (i & 1), 0x8000u | (i == 31 ? 0x60000000u : 0)};
        std::memcpy(m.mem() + kTable + 8 * i, d, 8);
    }
    m.interrupts().vectors[0x72] = {handler, machine::VectorOwner::Program};
    m.ports().write(0xA1, 0x9B, 1);
    m.writeBackCache();
    for (uint16_t ch : {uint16_t(0x00), uint16_t(0x10)}) {
        m.ports().write(kBase + ch + 1, 0x40, 1);
        m.ports().write(kBase + ch, 0x07, 1);
        m.ports().write(kBase + ch + 2, 0x35, 1);
        m.ports().write(kBase + ch + 4, kTable, 4);
        m.ports().write(kBase + ch + 1, 0x80, 1);
    }
    auto end = static_cast<machine::Time>(seconds * machine::kSec);
    uint32_t x = 0;
    while (m.now() < end) {
        x ^= PortRead32(kBase + 0x0C) ^ PortRead32(kBase + 0x1C);
        m.waitUntil(m.now() + poll);
    }
    m.viaAudio()->sync();
    captured = static_cast<uint64_t>(m.now() / machine::kUs) * 48 / 1000;
    std::printf("played %llu frames (%.1f s), about %llu captured, dac-empty %llu, adc-lost %llu (%08X)\n",
                static_cast<unsigned long long>(played), played / 48000.0, static_cast<unsigned long long>(captured),
                static_cast<unsigned long long>(m.dacStream().starved()),
                static_cast<unsigned long long>(m.adcStream().lost()), x);
    machine::setCurrent(nullptr);
    return 0;
}
