// dvwvfm: state shared by the unit's source files.
#pragma once
#include <cstdint>

#include "platform/dos.h"
#include "wave/dvwvfm.h"

constexpr uint32_t wvBufBytes = 32768;

struct wvtBuffer {
    uint8_t Data[wvBufBytes];
    int32_t First;  // frames held, -1 when empty (caches only)
    int32_t Last;
};
static_assert(sizeof(wvtBuffer) == 32776);

struct wvtChunk {
    char ID[4];
    int32_t Size;
};
struct wvtFmt {
    char ID[4];
    int32_t Size;
    uint16_t Tag;
    uint16_t Chanels;
    uint32_t Freq;
    uint32_t BytesPerSec;
    uint16_t Align;
    uint16_t Bits;
};
struct wvtHeader {
    wvtChunk Riff;
    char Wave[4];
    wvtFmt Fmt;
    wvtChunk Data;
};
static_assert(sizeof(wvtChunk) == 8 && sizeof(wvtFmt) == 24 && sizeof(wvtHeader) == 44);

extern wvtBuffer* wvSbuf;  // sample cache of getSample; work array of ChangeFormat
extern wvtBuffer* wvBbuf;  // block cache of getSamples; copy buffer of CopyToFile
extern wvtBuffer* wvWbuf;  // output buffer of putSamples

extern File wvRfile;
extern File wvIfile;

inline void wvMarkEmpty(wvtBuffer* b) { b->First = b->Last = -1; }

// Writes the canonical header for Frames frames of the output format at F's position.
void writeHeader(File& F, int32_t Frames);
