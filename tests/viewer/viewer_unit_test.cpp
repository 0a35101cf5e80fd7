// The viewer's time text, settings section names and rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/machine_fixture.h"
#include "viewer/dvwvvw.h"
#include "viewer/dvwvvw_private.h"

namespace {

using ViewerText = MachineTest;

TEST_F(ViewerText, TimeTextsWithAndWithoutScrollLock) {
    struct Row {
        long double seconds;
        bool scroll;
        const char* text;  // behind the colour escape
    } rows[] = {
        {125.4L, false, "    2: 5"},
        {0.5L, false, "    0: 0"},    // ties to even
        {1.5L, false, "    0: 2"},
        {2.5L, false, "    0: 2"},
        {59.5L, false, "    1: 0"},
        {-61, false, "   -1:-1"},     // both parts truncate towards zero
        {3600 * 1000 + 59, false, "60000:59"},
        {125.4L, true, " 125.400"},
        {-0.25L, true, "  -0.250"},
    };
    for (const Row& r : rows) {
        m->keyboard().setFlagsLow(r.scroll ? 0x10 : 0x00);
        PString s = wvvwSec2Str(r.seconds);
        EXPECT_EQ(s.str(), std::string("\xFF" "1") + r.text) << static_cast<double>(r.seconds);
    }
}

TEST_F(ViewerText, TimesBeyondAnyFileStillGiveAText) {
    for (long double v : {1e30L, -1e30L, static_cast<long double>(NAN), static_cast<long double>(INFINITY)}) {
        PString s = wvvwSec2Str(v);
        EXPECT_EQ(s.str().substr(0, 2), "\xFF" "1");
        EXPECT_NE(Pos(':', s), 0);
    }
}

TEST(ViewerRounding, NearestTiesToEvenAndSaturated) {
    EXPECT_EQ(wvvwRound32(0.5L), 0);
    EXPECT_EQ(wvvwRound32(1.5L), 2);
    EXPECT_EQ(wvvwRound32(-2.5L), -2);
    EXPECT_EQ(wvvwRound32(1e20L), INT32_MAX);
    EXPECT_EQ(wvvwRound32(-1e20L), INT32_MIN);
    EXPECT_EQ(wvvwRound32(NAN), 0);
    EXPECT_EQ(wvvwRound64(1e30L), INT64_MAX);
    EXPECT_EQ(wvvwRound64(-0x1p63L), INT64_MIN);
    // The 32-bit real path of the wave build agrees with the general one.
    for (float v : {0.0f, 0.5f, 1.5f, 2.5f, -0.5f, -1.5f, 281.5f, 562.5f, 0.4999999f, 4194304.5f, 8388607.0f,
                    8388608.0f, 1e9f, -1e9f, 3e9f, -3e9f}) {
        EXPECT_EQ(wvvwRoundF(v), wvvwRound32(v)) << v;
    }
    EXPECT_EQ(wvvwRoundF(NAN), 0);
    EXPECT_EQ(wvvwRoundF(INFINITY), INT32_MAX);
}

TEST(ViewerSectionName, KeptWhenAHeaderHoldsItElseAStableNameOfItsOwn) {
    auto derived = [](const PString& s) { return Length(s) == 30 && s[1] == '~' && s[10] == '~'; };
    const PString plain = "c:\\wav\\take1.wav";
    EXPECT_EQ(wvvwSectionName(plain).str(), plain.str());
    const PString thirty = PString::fromBytes(std::string(30, 'a'));
    EXPECT_EQ(wvvwSectionName(thirty).str(), thirty.str());
    // Longer names, names with a control byte, the program's own sections, names like ours.
    const PString a = PString::fromBytes("/home/lab/recordings/2026/chip-a/take1.wav");
    const PString b = PString::fromBytes("/home/lab/recordings/2026/chip-b/take1.wav");
    for (const PString& s : {a, b, PString::fromBytes(std::string(31, 'a')), PString::fromBytes("a\x1A" "b.wav"),
                             PString::fromBytes("a\rb.wav"), PString("Editor"), PString("KesmInfo"),
                             PString("~12345678~x")}) {
        PString n = wvvwSectionName(s);
        EXPECT_TRUE(derived(n) || (Length(s) < 20 && n[1] == '~' && n[10] == '~')) << n.str();
        for (size_t i = 1; i <= Length(n); ++i) EXPECT_GE(n[i], 0x20) << n.str();
        EXPECT_EQ(wvvwSectionName(s).str(), n.str()) << "stable";
    }
    // Names that share their first 30 characters and their last 20 still differ.
    EXPECT_NE(wvvwSectionName(a).str(), wvvwSectionName(b).str());
    // "~", the CRC-32 of the whole name, "~", its last 20 characters.
    EXPECT_EQ(wvvwSectionName(a).str(), "~0DB4FF7E~026/chip-a/take1.wav");
    EXPECT_EQ(wvvwSectionName(PString("Editor")).str(), "~CB5DF48C~Editor");
    EXPECT_EQ(wvvwSectionName(PString()).str(), "~00000000~");
}

}  // namespace
