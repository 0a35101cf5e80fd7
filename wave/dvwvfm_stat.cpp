// dvwvfm: level statistics of a block and free disk space.
#include "framework/kesminfo.h"
#include "platform/dos.h"
#include "wave/dvwvfm.h"

void BuffersStatistic(const wvtFrame* Buf, uint16_t Count, int16_t& MidL, int16_t& MidR, int16_t& MaxL,
                      int16_t& MaxR) {
    int32_t sumL = 0, sumR = 0;
    int16_t maxL = 0, maxR = 0;
    for (uint32_t i = 0; i < Count; ++i) {
        int16_t l = Buf[i].L, r = Buf[i].R;
        sumL += l;
        sumR += r;
        // 16-bit magnitude: -32768 negates to itself and never raises a peak.
        auto al = static_cast<int16_t>(l < 0 ? -static_cast<uint16_t>(l) : l);
        auto ar = static_cast<int16_t>(r < 0 ? -static_cast<uint16_t>(r) : r);
        maxL = al > maxL ? al : maxL;
        maxR = ar > maxR ? ar : maxR;
    }
    // An empty block measures as silence.
    MidL = Count ? static_cast<int16_t>(sumL / Count) : 0;
    MidR = Count ? static_cast<int16_t>(sumR / Count) : 0;
    MaxL = maxL;
    MaxR = maxR;
}

namespace {

RealType diskFree(uint8_t Drive) {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    DosDiskFree(Drive, ax, bx, cx, dx);
    if (ax == 0xFFFF) return 0;  // invalid drive
    return RealType(ax) * RealType(bx) * RealType(cx);
}

}  // namespace

int64_t wvFreeSpace(const PString& FileName) {
    uint8_t drive = 0;
    if (Length(FileName) >= 2 && FileName[2] == ':') {
        char c = UpCase(static_cast<char>(FileName[1]));
        if (c < 'A' || c > 'Z') return 0;  // no drive letter: no drive
        drive = static_cast<uint8_t>(c - 'A' + 1);
    }
    return static_cast<int64_t>(diskFree(drive));
}
