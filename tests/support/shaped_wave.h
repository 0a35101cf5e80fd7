// A wave with a shape for pictures of the viewer's window: a triangle on the left, a slower
// square-ish wave on the right, both swelling over the file; integer arithmetic only.
#pragma once
#include <cstdint>
#include <vector>

#include "wave/dvwvfm.h"

inline std::vector<wvtFrame> shapedWave(int frames) {
    std::vector<wvtFrame> f(frames);
    for (int i = 0; i < frames; ++i) {
        int amp = 4000 + static_cast<int>(int64_t(24000) * i / frames);
        int tri = i % 441, l = tri < 220 ? tri : 440 - tri;  // 0..220
        f[i].L = static_cast<int16_t>((l - 110) * amp / 110);
        f[i].R = static_cast<int16_t>(((i / 300) % 2 ? 1 : -1) * amp / 2 + (i % 37) * 40);
    }
    return f;
}
