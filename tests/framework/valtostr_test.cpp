#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "framework/kesminfo.h"
#include "framework/kesmora.h"
#include "platform/runtime.h"
#include "tests/support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string fmt(long double x, uint8_t w) { return ValToStr(x, w).str(); }

constexpr long double kNan = std::numeric_limits<long double>::quiet_NaN();
constexpr long double kInf = std::numeric_limits<long double>::infinity();

TEST(ValToStr, ExamplesAndEdgeCases) {
    struct Row {
        long double x;
        uint8_t w;
        const char* want;
    } rows[] = {
        // Fixed mode: integer places in bits 3..5, decimals in bits 0..2.
        {1.5L, 0x63, "   1.500"},
        {44100, 0x78, "   44100"},
        {2.5L, 0x48, " 3"},
        {-2.5L, 0x48, "-3"},
        {0.5L, 0x40, "1"},
        {1234, 0x48, "1234"},
        {-0.4L, 0x48, "-0"},
        {-0.0004L, 0x63, "  -0.000"},
        {0.0005L, 0x63, "   0.001"},
        {0.00049L, 0x63, "   0.000"},
        {0, 0x63, "   0.000"},
        {9.9996L, 0x63, "  10.000"},
        {99.5L, 0x50, "100"},
        {1.25L, 0x41, "1.3"},
        {-1.25L, 0x41, "-1.3"},
        {0.125L, 0x42, "0.13"},
        {12345.678L, 0x70, "  12346"},
        {123456789012345678901.0L, 0x40, "123456789012345679000"},  // 18 significant digits
        {std::nextafter(0.5L, 0.0L), 0x40, "1"},  // 0.49999999999999999997: 18 digits give 0.5 first
        {std::nextafter(-2.5L, 0.0L), 0x48, "-3"},
        {1e36L, 0x40, " 1.00000000000000000E+0036"},
        {-1.5e40L, 0x7F, "-1.50000000000000000E+0040"},
        {9.99999999999999999e35L, 0x40, "999999999999999999000000000000000000"},
        {kNan, 0x48, "NAN"},
        {kNan, 0x78, "     NAN"},
        {kInf, 0x78, "     INF"},
        {-kInf, 0x78, "    -INF"},
        // Scientific mode: leading zeros of the exponent removed, one digit always kept.
        {1234.5L, 0x8A, " 1.2E+3"},
        {1.0L, 0x8A, " 1.0E+0"},
        {0, 0x8A, " 0.0E+0"},
        {-1234.5L, 0x8A, "-1.2E+3"},
        {1.25e-12L, 0x8C, " 1.250E-12"},
        {9.96L, 0x8A, " 1.0E+1"},
        {1e100L, 0x8A, " 1.0E+100"},
        {1.5e4000L, 0x8A, " 1.5E+4000"},
        {1.5L, 0x80, " 1.5E+0"},                       // width below 10 still gives 2 digits
        {1.5L, 0x9E, "     1.50000000000000000E+0"},  // width 30: 18 digits, blanks ahead
        {kNan, 0x8A, "       NAN"},
        // Best fit, width 10.
        {0, 10, "0.00000000"},
        {44100, 10, "44100.0000"},
        {-3.25L, 10, "-3.2500000"},
        {0.001234L, 10, "0.00123400"},
        {1.5e12L, 10, "1.50000e12"},
        {123456789012.0L, 10, "1.23456e11"},
        {2e-100L, 10, "2.000e-100"},
        {-1e-100L, 10, "-1.00e-100"},
        {1e-200L, 10, "0.00000000"},
        {2e-153L, 10, "2.000e-153"},
        {-2e-153L, 10, "-2.00e-153"},
        // Best fit, smaller widths.
        {123.456L, 5, "123.4"},
        {123.456L, 4, "123"},
        {12345, 3, "1e4"},
        {1e100L, 3, "??"},
        {0.123456L, 6, "0.1234"},
        {1e-150L, 11, "1.0000e-150"},
        {1e-160L, 11, "0.000000000"},
        {12345, 4, "1e4"},      // one position left: no lone "."
        {12345, 5, "12345"},
        {12345, 6, "12345"},    // never padded
        {12345, 7, "12345.0"},
        {-12345, 5, "-1e4"},
        {0.5L, 3, "0.5"},
        {0.5L, 2, "??"},
        {0.05L, 3, "??"},
        {999999999999999.9L, 10, "1.00000e15"},  // the 15-digit rounding carries into the exponent
        {0.1234567890123456L, 16, "0.12345678901234"},
        {1.0L / 3, 16, "0.33333333333333"},
        {2.0L / 3, 16, "0.66666666666666"},  // cut, not rounded again
        {7, 1, "7"},
        {7, 0, "??"},
    };
    for (auto& r : rows) EXPECT_EQ(fmt(r.x, r.w), r.want) << "x=" << double(r.x) << " w=" << std::hex << int(r.w);
}

// Digits of |x| as printf gives them with 41 significant digits, and the decimal exponent.
std::string digitsOf(long double x, int& exp) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.40Le", std::fabs(x));
    std::string d;
    char* p = buf;
    for (; *p != 'e'; ++p)
        if (*p != '.') d += *p;
    exp = std::atoi(p + 1);
    return d;
}

// Fixed mode against the C library's %Lf over random values, widths and decimals. The library
// rounds exact ties to even, so a tie is compared through its neighbour away from zero; values
// where rounding to 18 digits first could move the result are left out.
TEST(ValToStr, FixedModeMatchesAnIndependentFormatting) {
    std::mt19937_64 rng(20260305);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> dexp(-9, 12), place(0, 7), grid(0, 12), kind(0, 3);
    int checked = 0, ties = 0, skipped = 0;
    for (int n = 0; n < 100000; ++n) {
        int i = place(rng), d = place(rng);
        long double x;
        if (kind(rng) == 0) {
            // Binary fractions: many are exact ties at some number of decimals.
            x = std::ldexp(static_cast<long double>(rng() % 100000), -grid(rng));
        } else {
            x = mant(rng) * std::pow(10.0L, dexp(rng)) * (1 + static_cast<long double>(rng() % 1000) * 1e-16L);
        }
        if (rng() & 1) x = -x;
        if (x == 0) continue;
        int e;
        std::string dig = digitsOf(x, e);
        int sig = e + 1 + d;  // significant digits kept
        if (sig > 17) {
            ++skipped;
            continue;
        }
        long double ref = x;
        if (sig >= 0) {
            bool tie = dig[sig] == '5' && dig.find_first_not_of('0', sig + 1) == std::string::npos;
            bool near = (dig[sig] == '4' && dig.substr(sig + 1, 17 - sig).find_first_not_of('9') == std::string::npos) ||
                        (dig[sig] == '5' && !tie && dig.substr(sig + 1, 18 - sig).find_first_not_of('0') == std::string::npos);
            if (near) {
                ++skipped;
                continue;
            }
            if (tie) {
                ref = std::nextafter(x, x < 0 ? -kInf : kInf);
                ++ties;
            }
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%*.*Lf", i + d + 1, d, ref);
        uint8_t w = static_cast<uint8_t>(0x40 | i << 3 | d);
        ASSERT_EQ(fmt(x, w), buf) << "x=" << std::setprecision(21) << x << " w=" << std::hex << int(w);
        ++checked;
    }
    EXPECT_GT(checked, 80000);
    EXPECT_GT(ties, 1000);
    EXPECT_LT(skipped, 10000);
}

// Best fit over random values: no blanks, exactly W characters unless the integer part alone
// is one short, and the shown digits are the value's own (cut, never rounded up).
TEST(ValToStr, BestFitKeepsItsShapeAndDigits) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> dexp(-160, 160), width(1, 16);
    int shown = 0;
    for (int n = 0; n < 50000; ++n) {
        long double x = mant(rng) * std::pow(10.0L, dexp(rng));
        if (rng() & 1) x = -x;
        int w = width(rng);
        std::string r = fmt(x, static_cast<uint8_t>(w));
        if (r == "??") continue;
        ++shown;
        ASSERT_EQ(r.find(' '), std::string::npos) << r;
        size_t dot = r.find('.');
        if (static_cast<int>(r.size()) != w) {
            ASSERT_EQ(static_cast<int>(r.size()), w - 1) << r << " w=" << w;
            ASSERT_EQ(dot, std::string::npos) << r;
        }
        // The unit of the last digit shown.
        size_t epos = r.find('e');
        int ex = epos == std::string::npos ? 0 : std::atoi(r.c_str() + epos + 1);
        std::string mpart = r.substr(0, epos);
        int decimals = dot == std::string::npos ? 0 : static_cast<int>(mpart.size() - dot - 1);
        long double unit = std::pow(10.0L, ex - decimals);
        long double back = std::strtold(r.c_str(), nullptr);
        if (std::fabs(x) < 1e-153L) {
            ASSERT_EQ(back, 0) << r;
            continue;
        }
        // Cut after rounding to 15 digits: below the value by less than one unit, or just above it.
        long double diff = (std::fabs(x) - std::fabs(back)) / unit;
        long double slack = std::fabs(x) * 1e-14L / unit;
        ASSERT_GT(diff, -slack - 1e-9L) << "x=" << double(x) << " r=" << r;
        ASSERT_LT(diff, 1 + slack) << "x=" << double(x) << " r=" << r;
    }
    EXPECT_GT(shown, 30000);
}

// Any 80-bit pattern in any format byte: the text has the shape of its mode.
TEST(ValToStr, EveryBitPatternGivesATextOfItsMode) {
    std::mt19937_64 rng(99);
    const std::regex fixedRe(R"( *-?[0-9]+(\.[0-9]+)?)"), sciRe(R"( *[ -][0-9]\.[0-9]+E[+-][0-9]{1,4})");
    for (int n = 0; n < 100000; ++n) {
        long double x;
        uint64_t mant = rng();
        auto se = static_cast<uint16_t>(rng());
        if (n % 4 == 0) se = static_cast<uint16_t>((se & 0x8000) | (0x3FFF + static_cast<int>(rng() % 200) - 100));
        std::memset(&x, 0, sizeof x);
        std::memcpy(&x, &mant, 8);
        std::memcpy(reinterpret_cast<char*>(&x) + 8, &se, 2);
        auto w = static_cast<uint8_t>(rng());
        if (w < 0x40 && !std::isfinite(x)) continue;  // the fatal path, tested below
        std::string r = fmt(x, w);
        bool finite = std::isfinite(x);
        if (w >= 0x80) {
            int width = w & 0x7F, len = std::max(width, std::clamp(width - 8, 2, 18) + 8);
            if (finite) {
                ASSERT_TRUE(std::regex_match(r, sciRe)) << r;
                ASSERT_LE(static_cast<int>(r.size()), len) << r;
                ASSERT_GE(static_cast<int>(r.size()), len - 3) << r;
            } else {
                ASSERT_EQ(r.size(), std::max<size_t>(width, r.find_first_not_of(' ') + 3)) << r;
            }
        } else if (w >= 0x40) {
            int d = w & 7, width = ((w >> 3) & 7) + d + 1;
            ASSERT_GE(static_cast<int>(r.size()), width) << r;
            if (finite && std::fabs(x) < 1e35L) {
                ASSERT_TRUE(std::regex_match(r, fixedRe)) << r;
                ASSERT_EQ(r.find('.') == std::string::npos ? 0 : r.size() - r.find('.') - 1, static_cast<size_t>(d)) << r;
            }
        } else if (r != "??") {
            ASSERT_LE(r.size(), w) << r;
            ASSERT_GE(r.size() + 1, w) << r;
            ASSERT_EQ(r.find(' '), std::string::npos) << r;
        }
    }
}

struct ValToStrFatal : MachineDirTest {
    void SetUp() override {
        MachineDirTest::SetUp();
        LogName = PString::fromUtf8((dir / "p.log").string());
    }
};

TEST_F(ValToStrFatal, BestFitOfANonNumberEndsTheProgramThroughTheLog) {
    static long double value;
    for (long double v : {kNan, kInf, -kInf}) {
        value = v;
        fs::remove(dir / "p.log");
        auto [code, out] = runCaptured([] { ValToStr(value, 10); });
        EXPECT_EQ(code, 0);
        EXPECT_NE(out.find("AddLog: Kesmora: ValToStr: передано не цифровое значение."), std::string::npos) << out;
        const std::string log = testfiles::slurp(dir / "p.log");
        EXPECT_NE(log.find(" Kesmora: ValToStr: передано не цифровое значение.\r\n"), std::string::npos) << log;
    }
    // The other modes write such values as text.
    EXPECT_EQ(fmt(kNan, 0x78), "     NAN");
}

}  // namespace
