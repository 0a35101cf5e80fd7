// dvwvfm: the six channel filters, in place on an array of frames.
#include "wave/dvwvfm.h"

const wvtFilterEntry wvFilters[6] = {
    {"    отсутствует", wvFilterNothing}, {" моно из левого", wvFilterLf2Rg}, {"моно из правого", wvFilterRg2Lf},
    {"усреднение двух", wvFilterSm2Bt},   {"  псевдо стерео", wvFilter3D},    {"  левый на 180°", wvFilter180},
};

void wvFilterNothing(wvtFrame*, uint16_t) {}

void wvFilterLf2Rg(wvtFrame* Buf, uint16_t Count) {
    for (uint32_t i = 0; i < Count; ++i) Buf[i].R = Buf[i].L;
}

void wvFilterRg2Lf(wvtFrame* Buf, uint16_t Count) {
    for (uint32_t i = 0; i < Count; ++i) Buf[i].L = Buf[i].R;
}

void wvFilterSm2Bt(wvtFrame* Buf, uint16_t Count) {
    for (uint32_t i = 0; i < Count; ++i) {
        int32_t s = int32_t(Buf[i].L) + Buf[i].R;
        Buf[i].L = Buf[i].R = static_cast<int16_t>(s >> 1);  // arithmetic shift: toward minus infinity
    }
}

// Pseudo stereo: the left channel taken 160 frames later; the last 640 frames keep theirs.
void wvFilter3D(wvtFrame* Buf, uint16_t Count) {
    for (int32_t i = 0; i <= int32_t(Count) - 641; ++i) Buf[i].L = Buf[i + 160].L;
}

void wvFilter180(wvtFrame* Buf, uint16_t Count) {
    for (uint32_t i = 0; i < Count; ++i) Buf[i].L = static_cast<int16_t>(-static_cast<uint16_t>(Buf[i].L));
}
