// Benchmark driver of the codec's analog path: renders SECONDS of line out at 48 kHz with every
// input playing (tones on seven inputs, a WAVE file on the eighth), every input unmuted, in the
// blocks --audio-out renders, and prints a checksum of the samples. Timed from outside.
//   analog_bench SECONDS [WAVE]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/analog.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: analog_bench SECONDS [WAVE]\n");
        return 2;
    }
    double seconds = std::atof(argv[1]);
    machine::Clock clock{machine::Clock::Mode::Virtual};
    machine::Ac97Codec codec(machine::ice1232Model(), clock, {});
    codec.bootReady();
    for (auto [reg, v] : {std::pair<uint8_t, uint16_t>{0x02, 0x0000}, {0x0A, 0x0004}, {0x0C, 0x0008}, {0x0E, 0x0008},
                          {0x10, 0x0808}, {0x12, 0x0808}, {0x14, 0x0808}, {0x16, 0x0808}, {0x18, 0x0808}})
        codec.write(reg, v);
    std::array<machine::AnalogInputSetting, machine::kAnalogInputs> in{};
    for (int i = 0; i < machine::kAnalogInputs; ++i)
        in[i] = {machine::AnalogInputSetting::Tone, 100.0 + 137 * i, -30, "", nullptr};
    if (argc > 2) {
        in[machine::inAux].kind = machine::AnalogInputSetting::Wave;
        in[machine::inAux].wave = machine::loadWaveFile(argv[2]);
    }
    machine::AnalogPath path(codec, in);
    auto frames = static_cast<uint64_t>(seconds * 48000);
    std::vector<int16_t> buf(2 * 8192);
    unsigned long sum = 0;
    for (uint64_t f = 0; f < frames; f += 8192) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(8192, frames - f));
        path.render(machine::AnalogPath::Output::LineOut, 48000, f, n, buf.data());
        for (size_t k = 0; k < 2 * n; ++k) sum += static_cast<uint16_t>(buf[k]);
    }
    std::printf("%lu\n", sum);
    return 0;
}
