// Texts on the screen as qor draws them: glyph cells of the program's font, each pixel the
// current colour or 0, FFh s selecting colour GetMaxColor + 48 - s.
#pragma once
#include <gtest/gtest.h>

#include "framework/qor.h"
#include "platform/graph.h"
#include "platform/shortstr.h"

namespace testtext {

// The left edge TextOutIntroFontXYPS gives a one-line text centred between x1 and x2.
inline int centred(int x1, int x2, const PString& s) {
    int n = static_cast<int>(Length(s));
    for (size_t i = 1; i <= Length(s); ++i)
        if (s[i] == 0xFF) n -= 2;
    return x1 + (x2 - x1) / 2 - 4 * n;
}

// s drawn from (x, y) in colour, its escapes applied.
inline testing::AssertionResult shows(int x, int y, const PString& s, uint16_t colour) {
    for (size_t i = 1; i <= Length(s); ++i) {
        uint8_t c = s[i];
        if (c == 0xFF && i < Length(s)) {
            colour = static_cast<uint16_t>(GetMaxColor() + 48 - s[++i]);
            continue;
        }
        if (c == 0x08) {
            x -= 8;
            continue;
        }
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 8; ++k) {
                uint16_t want = (IntroFontGlyphs[c * 16 + r] >> (7 - k)) & 1 ? colour : 0;
                uint16_t got = GetPixel(x + k, y + r);
                if (got != want)
                    return testing::AssertionFailure() << "character " << i << " (" << int(c) << ") at " << x << ","
                                                       << y << ": pixel (" << k << "," << r << ") is " << got
                                                       << ", wanted " << want;
            }
        x += 8;
    }
    return testing::AssertionSuccess();
}

}  // namespace testtext
