// dvwvfm: the canonical 44-byte header, range copy and format conversion.
#include <algorithm>
#include <cstring>

#include "framework/kesminfo.h"
#include "framework/kesmora.h"
#include "platform/runtime.h"
#include "wave/dvwvfm.h"
#include "wave/dvwvfm_private.h"

namespace {

wvtHeader wvWhdr;

PString num10(int32_t v) { return ValToStr(v, 10); }

void copyRange(File& src, int32_t dataOffset, int32_t From, int32_t To, File& out, int32_t total,
               wvtIndicator Indicator) {
    const int64_t frameBytes = int64_t(wvRrate) * wvRchanels;
    int64_t at = From * frameBytes + dataOffset;
    if (at > 0x7FFFFFFF) RunError(201);
    Seek(src, static_cast<int32_t>(at));
    int64_t rest = (int64_t(To) - From) * frameBytes;
    while (rest > 0) {
        uint32_t block = static_cast<uint32_t>(std::min<int64_t>(rest, wvBufBytes));
        BlockRead(src, wvBbuf->Data, block);
        BlockWrite(out, wvBbuf->Data, block);
        Indicator(static_cast<float>(static_cast<RealType>(FileSize(out) / wvRrate / wvRchanels) / total));
        rest -= block;
    }
}

}  // namespace

__attribute__((noinline)) void writeHeader(File& F, int32_t Frames) {
    int64_t b = int64_t(Frames) * wvWrate * wvWchanels;
    if (b < 0 || b + 36 > 0x7FFFFFFF) RunError(215);  // the sizes are 32-bit
    uint16_t bits = wvWrate == 1 ? 8 : 16;
    std::memcpy(wvWhdr.Riff.ID, "RIFF", 4);
    wvWhdr.Riff.Size = static_cast<int32_t>(b + 36);
    BlockWrite(F, &wvWhdr.Riff, 8);
    std::memcpy(wvWhdr.Wave, "WAVE", 4);
    BlockWrite(F, wvWhdr.Wave, 4);
    std::memcpy(wvWhdr.Fmt.ID, "fmt ", 4);
    wvWhdr.Fmt.Size = 16;
    wvWhdr.Fmt.Tag = 1;
    wvWhdr.Fmt.Chanels = wvWchanels;
    wvWhdr.Fmt.Freq = wvWfreq;
    wvWhdr.Fmt.Bits = bits;
    wvWhdr.Fmt.BytesPerSec = uint32_t(wvWchanels) * wvWfreq * bits / 8;
    wvWhdr.Fmt.Align = static_cast<uint16_t>((bits * wvWchanels) >> 3);
    BlockWrite(F, &wvWhdr.Fmt, 24);
    std::memcpy(wvWhdr.Data.ID, "data", 4);
    wvWhdr.Data.Size = static_cast<int32_t>(b);
    BlockWrite(F, &wvWhdr.Data, 8);
}

void putHeader(File& F) {
    Seek(F, 0);
    int32_t size = FileSize(F);
    int32_t frames = size <= 44 ? 0 : (size - 44) / wvWrate / wvWchanels;
    writeHeader(F, frames);
}

void CopyToFile(const PString& InsName, const PString& OutName, int32_t A1, int32_t A2, int32_t B1, int32_t B2,
                wvtIndicator Indicator) {
    wvMarkEmpty(wvBbuf);
    File out;
    Reset(wvRfile, 1);
    Assign(out, OutName);
    Rewrite(out, 1);
    wvWchanels = wvRchanels;
    wvWrate = wvRrate;
    wvWfreq = wvRfreq;
    const bool withIns = !InsName.empty();
    int64_t total = (int64_t(A2) - A1) + (int64_t(B2) - B1) + (withIns ? wvIlen : 0);
    if (total > 0x7FFFFFFF) RunError(215);
    writeHeader(out, static_cast<int32_t>(total));
    const auto t = static_cast<int32_t>(total);
    copyRange(wvRfile, wvRdata, A1, A2, out, t, Indicator);
    if (withIns && wvIlen > 0) {
        Reset(wvIfile, 1);
        copyRange(wvIfile, wvIdata, 0, wvIlen, out, t, Indicator);
        Close(wvIfile);
    }
    copyRange(wvRfile, wvRdata, B1, B2, out, t, Indicator);
    Close(wvRfile);
    Close(out);
}

void ChangeFormat(const PString& FileName, int32_t From, int32_t To, uint8_t Rate, uint8_t Chanels, uint16_t Freq,
                  wvtFilterIndex Filter, wvtIndicator Indicator) {
    if (From == To) return;
    wvMarkEmpty(wvSbuf);
    wvRposB = From;
    File out;
    Assign(out, FileName);
    Rewrite(out, 1);
    wvWchanels = Chanels;
    wvWrate = Rate;
    wvWfreq = Freq;
    int32_t rest = To - From;
    writeHeader(out, rest);
    auto* work = reinterpret_cast<wvtFrame*>(wvSbuf->Data);
    while (rest > 0) {
        auto chunk = static_cast<uint16_t>(std::min<int32_t>(rest, 8192));
        uint16_t got = 0;
        getSamples(work, Filter, chunk, got);
        putSamples(work, chunk, out);
        if (got != chunk)
            AddLog("ChangeFormat: сам себе удивляюсь :(( " + num10(chunk) + " " + num10(got) + " " + num10(wvRposB));
        Indicator(static_cast<float>(1 - static_cast<RealType>(rest) / (To - From)));
        rest -= chunk;
    }
    Close(out);
}
