// Kesmora: ValToStr, the number formatting of every panel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "framework/kesmora.h"

namespace {

// A non-negative decimal: digit string (no leading zero unless the value is 0) and the
// power of ten of its first digit. Digits past the string are zeros.
struct Dec {
    std::string dig;
    int exp = 0;
    char at(int power) const {  // the digit standing for 10^power
        int i = exp - power;
        return i >= 0 && i < static_cast<int>(dig.size()) ? dig[i] : '0';
    }
};

// Digits and exponent of printf's "%.*Le" text.
void parseE(const char* buf, std::string& digits, int& exp) {
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    exp = std::atoi(p + 1);
}

// The exact decimal expansion of |x| (finite), its first `keep` (at most 19) digits truncated.
Dec truncated(long double x, int keep) {
    Dec d;
    x = std::fabs(x);
    if (x == 0) {
        d.dig = std::string(keep, '0');
        return d;
    }
    // x = m * 2^e with m odd: the expansion ends after at most 21 + 0.7 * (-e) significant
    // digits (e < 0) or 22 + 0.31 * e (e >= 0), so printing that many is exact.
    int e2;
    long double fr = std::frexp(x, &e2);
    auto m = static_cast<unsigned long long>(std::ldexp(fr, 64));
    e2 -= 64;
    int tz = __builtin_ctzll(m);
    e2 += tz;
    int prec = e2 < 0 ? 22 + (-e2 * 7 + 9) / 10 : 23 + (e2 * 31 + 99) / 100;
    if (prec > 41) {
        // Longer expansions: 41 digits, rounded. Unless digits 20..41 came out all 0, no carry
        // reached digit 19, so the first 19 are those of the exact expansion.
        char buf[80];
        std::snprintf(buf, sizeof buf, "%.40Le", x);
        std::string digits;
        parseE(buf, digits, d.exp);
        if (digits.find_first_not_of('0', 19) != std::string::npos) {
            digits.resize(keep);
            d.dig = digits;
            return d;
        }
    }
    char small[160];
    std::string big;
    char* buf = small;
    size_t size = sizeof small;
    if (static_cast<size_t>(prec) + 16 > size) {
        big.resize(prec + 16);
        buf = big.data();
        size = big.size();
    }
    std::snprintf(buf, size, "%.*Le", prec - 1, x);
    std::string digits;
    parseE(buf, digits, d.exp);
    digits.resize(keep, '0');
    d.dig = digits;
    return d;
}

// Rounds to `n` significant digits by the first digit dropped (a half goes away from zero).
void roundTo(Dec& d, int n) {
    if (n >= static_cast<int>(d.dig.size())) return;
    bool up = n >= 0 && d.dig[n] >= '5';
    if (n <= 0) {
        // No digit kept: the first dropped one (only when n = 0) may round up to the next power.
        if (n == 0 && up) {
            d.dig = "1";
            d.exp += 1;
        } else {
            d.dig = "0";
            d.exp = 0;
        }
        return;
    }
    d.dig.resize(n);
    if (!up) return;
    int i = n - 1;
    while (i >= 0 && d.dig[i] == '9') d.dig[i--] = '0';
    if (i >= 0) {
        ++d.dig[i];
    } else {
        d.dig.insert(d.dig.begin(), '1');
        d.dig.pop_back();
        d.exp += 1;
    }
}

// The value in 18 significant digits.
Dec digits18(long double x) {
    Dec d = truncated(x, 19);
    roundTo(d, 18);
    return d;
}

bool isZero(const Dec& d) { return d.dig.find_first_not_of('0') == std::string::npos; }

std::string padLeft(std::string s, int w) {
    if (static_cast<int>(s.size()) < w) s.insert(0, w - s.size(), ' ');
    return s;
}

// "NAN", "INF" or "-INF" for a value that is not finite, else empty.
std::string notFinite(long double x) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    return {};
}

// E(x, w): sign position, n = w - 8 significant digits (2..18), "E", sign, four exponent digits.
std::string sciText(long double x, int w) {
    std::string nf = notFinite(x);
    if (!nf.empty()) return padLeft(nf, w);
    int n = std::clamp(w - 8, 2, 18);
    Dec d = digits18(x);
    if (isZero(d)) d.exp = 0;
    roundTo(d, n);
    if (isZero(d)) d.exp = 0;
    std::string s(1, x < 0 ? '-' : ' ');
    s += d.at(d.exp);
    s += '.';
    for (int k = 1; k < n; ++k) s += d.at(d.exp - k);
    s += 'E';
    s += d.exp < 0 ? '-' : '+';
    char e[16];
    std::snprintf(e, sizeof e, "%04d", std::abs(d.exp));
    s += e;
    return padLeft(s, w);
}

// F(x, w, d): fixed notation, right-aligned in w, longer when it needs more.
std::string fixedText(long double x, int w, int dec) {
    std::string nf = notFinite(x);
    if (!nf.empty()) return padLeft(nf, w);
    Dec d = digits18(x);
    if (!isZero(d) && d.exp >= 36) return padLeft(sciText(x, 26), w);
    if (!isZero(d)) roundTo(d, d.exp + 1 + dec);
    std::string s = x < 0 ? "-" : "";
    if (isZero(d) || d.exp < 0) {
        s += '0';
    } else {
        for (int p = d.exp; p >= 0; --p) s += d.at(p);
    }
    if (dec > 0) {
        s += '.';
        for (int p = -1; p >= -dec; --p) s += isZero(d) ? '0' : d.at(p);
    }
    return padLeft(s, w);
}

std::string bestFit(long double x, int w) {
    if (std::fabs(x) < 1e-153L) x = 0;
    std::string s23 = sciText(x, 23);
    if (!std::isfinite(x)) {
        AddLog("Kesmora: ValToStr: передано не цифровое значение.");
        return "??";  // reached only while the program is already ending
    }
    // D1 at s23[1], D2..D15 at s23[3..16], the exponent in the last five characters.
    std::string digs = s23.substr(1, 1) + s23.substr(3, 14);
    int ex = std::atoi(s23.c_str() + s23.size() - 5);
    auto digit = [&](int k) { return k < static_cast<int>(digs.size()) ? digs[k] : '0'; };  // k from 0
    std::string sign = x < 0 ? "-" : "";
    int len = static_cast<int>(sign.size()) + (ex >= 0 ? 1 + ex : 2 - ex);
    if (len <= w) {
        std::string t = sign;
        if (ex < 0) {
            t += "0.";
            t.append(-ex - 1, '0');
            for (int k = 0; static_cast<int>(t.size()) < w; ++k) t += digit(k);
            t.resize(w);
        } else {
            for (int k = 0; k <= ex; ++k) t += digit(k);
            if (static_cast<int>(t.size()) + 1 < w) {
                t += '.';
                for (int k = ex + 1; static_cast<int>(t.size()) < w; ++k) t += digit(k);
            }
        }
        return t;
    }
    std::string head = sign + digit(0);
    std::string tail = "e" + std::to_string(ex);
    int tl = static_cast<int>(head.size() + tail.size());
    if (tl > w) return "??";
    if (tl + 1 < w) {
        head += '.';
        for (int k = 1; static_cast<int>(head.size() + tail.size()) < w; ++k) head += digit(k);
    }
    return head + tail;
}

}  // namespace

PString ValToStr(RealType x, uint8_t w) {
    std::string t;
    if (w >= 0x80) {
        t = sciText(x, w & 0x7F);
        // Leading zeros of the exponent go, at most three of them.
        for (int k = 0; k < 3 && t.size() >= size_t(4 - k) && t[t.size() - (4 - k)] == '0'; ++k)
            t.erase(t.size() - (4 - k), 1);
    } else if ((w & 0xC0) == 0x40) {
        int d = w & 7, i = (w >> 3) & 7;
        t = fixedText(x, i + d + 1, d);
    } else {
        t = bestFit(x, w);
    }
    return PString::fromBytes(t);
}
