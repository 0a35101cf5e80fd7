// Length-limited byte strings in code page 866, indexed like the program expects:
// s[0] is the length byte, s[1..Length] are the characters. Assignment cuts to the capacity.
// A string literal is taken as UTF-8 and converted to CP866; bytes that are not valid UTF-8
// (escapes such as "\xFF2") are kept as they are. Other text enters raw through fromBytes.
#pragma once
#include <algorithm>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/cp866.h"

namespace cp866 {
// UTF-8 -> CP866 where the bytes form valid UTF-8; other bytes pass through.
constexpr size_t literalToCp(std::string_view in, char* out, size_t cap) {
    size_t n = 0;
    for (size_t i = 0; i < in.size() && n < cap;) {
        auto b = static_cast<uint8_t>(in[i]);
        if (b >= 0x80) {
            size_t j = i;
            char32_t c = decodeUtf8(in, j);
            if (c != 0xFFFD && j - i >= 2) {
                out[n++] = static_cast<char>(fromUnicode(c));
                i = j;
                continue;
            }
        }
        out[n++] = in[i++];
    }
    return n;
}
}  // namespace cp866

template <size_t N>
struct ShortString {
    static_assert(N >= 1 && N <= 255, "capacity 1..255");
    uint8_t b[N + 1] = {};  // b[0] = length

    constexpr ShortString() = default;

    template <size_t M>
    constexpr ShortString(const char (&lit)[M]) {  // NOLINT: literals convert implicitly
        b[0] = static_cast<uint8_t>(cp866::literalToCp(std::string_view(lit, M - 1),
                                                       reinterpret_cast<char*>(b + 1), N));
    }

    template <size_t M>
    constexpr ShortString(const ShortString<M>& o) {  // NOLINT: cut on assignment
        assignBytes(o.view());
    }

    constexpr ShortString(char c) { b[0] = 1; b[1] = static_cast<uint8_t>(c); }  // NOLINT

    static ShortString fromBytes(std::string_view raw) {
        ShortString s;
        s.assignBytes(raw);
        return s;
    }
    static ShortString fromUtf8(std::string_view u) { return fromBytes(cp866::fromUtf8(u)); }

    constexpr void assignBytes(std::string_view raw) {
        size_t n = std::min(raw.size(), N);
        for (size_t i = 0; i < n; ++i) b[i + 1] = static_cast<uint8_t>(raw[i]);
        b[0] = static_cast<uint8_t>(n);
    }

    constexpr uint8_t& operator[](size_t i) { return b[i]; }
    constexpr uint8_t operator[](size_t i) const { return b[i]; }
    constexpr size_t len() const { return b[0]; }
    constexpr bool empty() const { return b[0] == 0; }
    static constexpr size_t capacity() { return N; }
    constexpr void setLength(size_t n) { b[0] = static_cast<uint8_t>(std::min(n, N)); }

    std::string_view view() const { return {reinterpret_cast<const char*>(b + 1), b[0]}; }
    std::string str() const { return std::string(view()); }
    std::string utf8() const { return cp866::toUtf8(view()); }

    // Appends, cutting at the capacity.
    template <size_t M>
    ShortString& operator+=(const ShortString<M>& o) { return append(o.view()); }
    ShortString& operator+=(char c) { return append(std::string_view(&c, 1)); }
    template <size_t M>
    ShortString& operator+=(const char (&lit)[M]) { return *this += ShortString<255>(lit); }
    ShortString& append(std::string_view raw) {
        size_t n = std::min(raw.size(), N - b[0]);
        std::memcpy(b + 1 + b[0], raw.data(), n);
        b[0] = static_cast<uint8_t>(b[0] + n);
        return *this;
    }

    template <size_t M>
    bool operator==(const ShortString<M>& o) const { return view() == o.view(); }
    template <size_t M>
    bool operator==(const char (&lit)[M]) const { return *this == ShortString<255>(lit); }
};

using PString = ShortString<255>;  // the program's plain `string`

template <size_t A, size_t B>
PString operator+(const ShortString<A>& x, const ShortString<B>& y) {
    PString r(x);
    r += y;
    return r;
}
template <size_t A, size_t M>
PString operator+(const ShortString<A>& x, const char (&lit)[M]) { return x + PString(lit); }
template <size_t A, size_t M>
PString operator+(const char (&lit)[M], const ShortString<A>& y) { return PString(lit) + y; }
template <size_t A>
PString operator+(const ShortString<A>& x, char c) { PString r(x); r += c; return r; }
template <size_t A>
PString operator+(char c, const ShortString<A>& y) { PString r(c); r += y; return r; }

// String routines over the length-byte layout, positions counted from 1 (Insert and Delete
// are StrInsert and StrDelete here: TKeys owns the name Insert).
template <size_t N>
constexpr size_t Length(const ShortString<N>& s) { return s.len(); }

template <size_t N>
PString Copy(const ShortString<N>& s, int index, int count) {
    if (index < 1) index = 1;
    if (count <= 0 || static_cast<size_t>(index) > s.len()) return {};
    size_t n = std::min<size_t>(count, s.len() - index + 1);
    return PString::fromBytes(s.view().substr(index - 1, n));
}

template <size_t A, size_t B>
int Pos(const ShortString<A>& sub, const ShortString<B>& s) {
    if (sub.len() == 0) return 0;
    auto p = s.view().find(sub.view());
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}
template <size_t M, size_t B>
int Pos(const char (&lit)[M], const ShortString<B>& s) { return Pos(PString(lit), s); }
template <size_t B>
int Pos(char c, const ShortString<B>& s) { return Pos(PString(c), s); }

template <size_t N>
void StrDelete(ShortString<N>& s, int index, int count) {
    if (index < 1 || static_cast<size_t>(index) > s.len() || count <= 0) return;
    std::string v(s.view());
    v.erase(index - 1, count);
    s.assignBytes(v);
}

template <size_t A, size_t N>
void StrInsert(const ShortString<A>& src, ShortString<N>& s, int index) {
    if (index < 1) index = 1;
    std::string v(s.view());
    size_t at = std::min<size_t>(index - 1, v.size());
    v.insert(at, src.view());
    s.assignBytes(v);
}

constexpr char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
