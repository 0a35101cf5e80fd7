// Audio as a lab looks at it: WAVE files read back through sox, levels of sine signals.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace testaudio {

struct Sound {
    int rate = 0, channels = 0, bits = 0;
    std::vector<int16_t> samples;  // interleaved
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// The file as sox reads it: its format from soxi, its samples converted to 16-bit raw.
inline Sound soxRead(const std::string& wav) {
    Sound s;
    auto query = [&](const char* opt) {
        std::string out = wav + ".soxi";
        if (std::system(("soxi " + std::string(opt) + " '" + wav + "' >'" + out + "' 2>/dev/null").c_str()) != 0) return -1;
        return std::atoi(testfiles::slurp(out).c_str());
    };
    s.rate = query("-r");
    s.channels = query("-c");
    s.bits = query("-b");
    std::string raw = wav + ".raw";
    if (std::system(("sox '" + wav + "' -t raw -e signed -b 16 '" + raw + "' 2>/dev/null").c_str()) != 0) {
        ADD_FAILURE() << "sox cannot read " << wav;
        return s;
    }
    std::string b = testfiles::slurp(raw);
    s.samples.resize(b.size() / 2);
    for (size_t i = 0; i < s.samples.size(); ++i)
        s.samples[i] = static_cast<int16_t>(static_cast<uint8_t>(b[2 * i]) | static_cast<uint8_t>(b[2 * i + 1]) << 8);
    return s;
}

// Peak level in dBFS of a sine per channel of stereo frames [from, to), from its RMS (whole
// periods give the exact figure); -inf for silence.
inline std::pair<double, double> sineLevel(const std::vector<int16_t>& lr, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, lr.size() / 2);
    double s[2] = {};
    for (size_t f = from; f < to; ++f)
        for (int c = 0; c < 2; ++c) s[c] += double(lr[2 * f + c]) * lr[2 * f + c];
    auto db = [&](double sum) {
        double rms = to > from ? std::sqrt(sum / double(to - from)) : 0;
        return rms == 0 ? -std::numeric_limits<double>::infinity() : 20 * std::log10(rms * std::sqrt(2.0) / 32768);
    };
    return {db(s[0]), db(s[1])};
}

}  // namespace testaudio
