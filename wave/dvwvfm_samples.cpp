// dvwvfm: the sample caches, the frame converters and putSamples.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/runtime.h"
#include "wave/dvwvfm.h"
#include "wave/dvwvfm_private.h"

int32_t wvPosS = 0;
int32_t wvRposB = 0;

namespace {

inline int16_t word(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline int16_t byte8(uint8_t b) { return static_cast<int16_t>((b - 128) * 256); }
inline uint8_t high8(int16_t v) { return static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) ^ 0x80); }

// Loads frames from Pos on into the cache; bytes past the data chunk never count.
void fillBuffer(wvtBuffer* b, int32_t Pos) {
    const int64_t frameBytes = int64_t(wvRrate) * wvRchanels;
    const int64_t at = Pos * frameBytes + wvRdata;
    uint32_t got = 0;
    Reset(wvRfile, 1);
    if (at <= 0x7FFFFFFF) {
        Seek(wvRfile, static_cast<int32_t>(at));
        BlockRead(wvRfile, b->Data, wvBufBytes, &got);
    }
    Close(wvRfile);
    b->First = Pos;
    b->Last = Pos + static_cast<int32_t>(got / frameBytes) - 1;
    if (b->Last >= wvRlen) b->Last = wvRlen - 1;
}

void get16Stereo(const uint8_t* s, wvtFrame* d, uint32_t n) { std::memcpy(d, s, n * 4); }
void get16Mono(const uint8_t* s, wvtFrame* d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, s += 2) d[i].L = d[i].R = word(s);
}
void get8Stereo(const uint8_t* s, wvtFrame* d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, s += 2) {
        d[i].L = byte8(s[0]);
        d[i].R = byte8(s[1]);
    }
}
void get8Mono(const uint8_t* s, wvtFrame* d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) d[i].L = d[i].R = byte8(s[i]);
}

void put16Stereo(const wvtFrame* s, uint8_t* d, uint32_t n) { std::memcpy(d, s, n * 4); }
void put16Mono(const wvtFrame* s, uint8_t* d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, d += 2) {
        auto v = static_cast<uint16_t>(s[i].L);
        d[0] = static_cast<uint8_t>(v);
        d[1] = static_cast<uint8_t>(v >> 8);
    }
}
void put8Stereo(const wvtFrame* s, uint8_t* d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, d += 2) {
        d[0] = high8(s[i].L);
        d[1] = high8(s[i].R);
    }
}
void put8Mono(const wvtFrame* s, uint8_t* d, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) d[i] = high8(s[i].L);
}

// The next position; the last 32-bit position stays (a header may claim 2^31 - 1 frames).
void advanceS() {
    if (wvPosS < INT32_MAX) ++wvPosS;
}

}  // namespace

void getSample(int16_t& L, int16_t& R) {
    // A position outside the file is no frame: 0, 0, and the cache keeps what it holds.
    if (wvPosS < 0 || wvPosS >= wvRlen) {
        L = R = 0;
        advanceS();
        return;
    }
    if (wvPosS < wvSbuf->First || wvPosS > wvSbuf->Last) fillBuffer(wvSbuf, wvPosS);
    if (wvPosS > wvSbuf->Last) {  // the file holds fewer bytes than its header claims
        L = R = 0;
        advanceS();
        return;
    }
    const uint8_t* p = wvSbuf->Data + uint32_t(wvPosS - wvSbuf->First) * wvRrate * wvRchanels;
    if (wvRrate == 2) {
        L = word(p);
        R = wvRchanels == 2 ? word(p + 2) : L;
    } else {
        L = byte8(p[0]);
        R = wvRchanels == 2 ? byte8(p[1]) : L;
    }
    advanceS();
}

void getSamples(wvtFrame* Buf, wvtFilterIndex Filter, uint16_t Max, uint16_t& Count) {
    Count = 0;
    if (Max > 0 && wvRposB >= 0 && wvRposB < wvRlen) {
        if (wvRposB < wvBbuf->First || int64_t(wvRposB) + Max > int64_t(wvBbuf->Last) + 1)
            fillBuffer(wvBbuf, wvRposB);
        int32_t n = std::min<int32_t>(wvBbuf->Last + 1 - wvRposB, Max);
        if (n > 0) {
            Count = static_cast<uint16_t>(n);
            const uint8_t* src = wvBbuf->Data + uint32_t(wvRposB - wvBbuf->First) * wvRrate * wvRchanels;
            if (wvRrate == 1) (wvRchanels == 1 ? get8Mono : get8Stereo)(src, Buf, Count);
            else (wvRchanels == 1 ? get16Mono : get16Stereo)(src, Buf, Count);
            wvRposB += Count;
        }
    }
    wvFilters[Filter <= wvfl180 ? Filter : wvflNothing].Routine(Buf, Count);
}

void putSamples(const wvtFrame* Buf, uint16_t Count, File& F) {
    const uint32_t frameBytes = uint32_t(wvWrate) * wvWchanels;
    for (uint32_t done = 0; done < Count;) {  // the output buffer holds 8192 frames or more
        uint32_t n = std::min<uint32_t>(Count - done, 8192);
        if (wvWrate == 1) (wvWchanels == 1 ? put8Mono : put8Stereo)(Buf + done, wvWbuf->Data, n);
        else (wvWchanels == 1 ? put16Mono : put16Stereo)(Buf + done, wvWbuf->Data, n);
        BlockWrite(F, wvWbuf->Data, n * frameBytes);
        done += n;
    }
}
