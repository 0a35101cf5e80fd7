// dvwvfm: wave data. The current file, the insert file and the output format; RIFF WAVE
// reading and writing, the sample caches, the channel filters, range copy and format
// conversion, level statistics and free disk space.
#pragma once
#include <cstdint>

#include "platform/dos.h"
#include "platform/shortstr.h"

// One stereo sample frame, left then right.
struct wvtFrame {
    int16_t L;
    int16_t R;
    bool operator==(const wvtFrame&) const = default;
};

// Channel filters.
enum wvtFilterIndex : uint8_t { wvflNothing = 0, wvflLf2Rg = 1, wvflRg2Lf = 2, wvflSm2Bt = 3, wvfl3D = 4, wvfl180 = 5 };
using wvtFilter = void (*)(wvtFrame* Buf, uint16_t Count);
struct wvtFilterEntry {
    ShortString<16> Name;
    wvtFilter Routine;
};
extern const wvtFilterEntry wvFilters[6];

void wvFilterNothing(wvtFrame* Buf, uint16_t Count);
void wvFilterLf2Rg(wvtFrame* Buf, uint16_t Count);
void wvFilterRg2Lf(wvtFrame* Buf, uint16_t Count);
void wvFilterSm2Bt(wvtFrame* Buf, uint16_t Count);
void wvFilter3D(wvtFrame* Buf, uint16_t Count);
void wvFilter180(wvtFrame* Buf, uint16_t Count);

// Progress of a long file operation: the fraction done.
using wvtIndicator = void (*)(float Done);

constexpr int16_t wvMinVal = -32768;
constexpr int16_t wvMaxVal = 32767;

// The current file.
extern uint16_t wvRfreq;
extern uint8_t wvRchanels;
extern uint8_t wvRrate;  // bytes per channel sample: 1 = 8-bit unsigned, 2 = 16-bit signed
extern int32_t wvRlen;   // frames
extern int32_t wvRdata;  // byte offset of the first sample
// The insert file; wvIlen is 0 when none is named or its format differs.
extern uint16_t wvIfreq;
extern uint8_t wvIchanels;
extern uint8_t wvIrate;
extern int32_t wvIlen;
extern int32_t wvIdata;
// The output format, the format of the file being written.
extern uint16_t wvWfreq;
extern uint8_t wvWchanels;
extern uint8_t wvWrate;

// The next frame getSample returns and the next frame getSamples starts at.
extern int32_t wvPosS;
extern int32_t wvRposB;

// Start-up: the three sample buffers.
void wvfmInit();

// Takes FileName as the current file and InsFileName (when not empty) as the insert file.
// True when an insert file is named and its format differs from the current file's.
bool wvfmNewFile(const PString& FileName, const PString& InsFileName);

// Frame wvPosS of the current file (L only for a mono file); advances wvPosS. A position
// outside the file gives 0, 0.
void getSample(int16_t& L, int16_t& R);
// Up to Max frames from wvRposB into Buf, through the filter; advances wvRposB by Count.
void getSamples(wvtFrame* Buf, wvtFilterIndex Filter, uint16_t Max, uint16_t& Count);
// Count frames in the output format at F's position (F opened with record size 1).
void putSamples(const wvtFrame* Buf, uint16_t Count, File& F);

// Rewrites the 44-byte header at the start of F from F's size; F's position is then 44.
void putHeader(File& F);

// Builds OutName from frames [A1, A2) of the current file, the insert file when InsName is
// not empty, and frames [B1, B2), in the current file's format.
void CopyToFile(const PString& InsName, const PString& OutName, int32_t A1, int32_t A2, int32_t B1, int32_t B2,
                wvtIndicator Indicator);
// Writes frames [From, To) of the current file to FileName in another format, through Filter.
void ChangeFormat(const PString& FileName, int32_t From, int32_t To, uint8_t Rate, uint8_t Chanels, uint16_t Freq,
                  wvtFilterIndex Filter, wvtIndicator Indicator);

// Mean and peak magnitude per channel of Count frames.
void BuffersStatistic(const wvtFrame* Buf, uint16_t Count, int16_t& MidL, int16_t& MidR, int16_t& MaxL,
                      int16_t& MaxR);
// Free bytes on the drive FileName names (a "X:" prefix, else the default drive).
int64_t wvFreeSpace(const PString& FileName);
