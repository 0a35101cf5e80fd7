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

// Raw bytes of frames [From, To) of a source in the current file's format. Runs with I/O
// checks off: it stops at the first failure, which stays in InOutRes (a start past what a
// 32-bit seek reaches is a range error), so the result is dropped on the way out.
void copyRange(File& src, int32_t dataOffset, int32_t From, int32_t To, File& out, int32_t total,
               wvtIndicator Indicator) {
    const int64_t frameBytes = int64_t(wvRrate) * wvRchanels;
    int64_t rest = (int64_t(To) - From) * frameBytes;
    if (rest <= 0 || InOutRes) return;  // an empty range needs no seek
    int64_t at = From * frameBytes + dataOffset;
    if (at > 0x7FFFFFFF) return IOFail(201, __builtin_return_address(0));
    Seek(src, static_cast<int32_t>(at));
    while (rest > 0 && InOutRes == 0) {
        uint32_t block = static_cast<uint32_t>(std::min<int64_t>(rest, wvBufBytes));
        BlockRead(src, wvBbuf->Data, block);
        BlockWrite(out, wvBbuf->Data, block);
        if (InOutRes) return;
        Indicator(static_cast<float>(static_cast<RealType>(FileSize(out) / wvRrate / wvRchanels) / total));
        rest -= block;
    }
}

// A result file. A regular file is written under a fresh name beside its target and takes
// the target's place only once the last write and the close succeeded, so a failure leaves
// an old file of that name as it was; a device is written directly.
struct wvtResult {
    File f;
    PString target;
    bool temp = false;
};

// The header's sizes are 32-bit: a result that cannot be described fails before anything is made.
void checkSize(int64_t Frames, uint8_t Rate, uint8_t Chanels) {
    if (Frames < 0 || Frames * Rate * Chanels + 36 > 0x7FFFFFFF) RunError(215);
}

// With I/O checks on: where a create of Name would fail, the program ends here.
void createResult(wvtResult& r, const PString& Name) {
    r.target = Name;
    r.temp = RewriteTemp(r.f, Name, 1);
}

// Closes the result and puts it in place; the first failure of the work before, or of these
// steps, ends the program with its code after the files are closed and the temporary is gone.
void finishResult(wvtResult& r, File& src) {
    Close(r.f);
    if (r.temp) ReplaceFile(r.f, r.target);
    const int code = IOResult();
    if (code == 0) return;
    {
        IOChecksOff off;
        if (r.f.state != FileState::Closed) Close(r.f);
        if (src.state != FileState::Closed) Close(src);
        if (wvIfile.state != FileState::Closed) Close(wvIfile);
        if (r.temp) Erase(r.f);
        IOResult();
    }
    RunError(code);
}

// Drops the unfinished result (the program is about to end through a fatal message).
void dropResult(wvtResult& r) {
    IOChecksOff off;
    IOResult();
    if (r.f.state != FileState::Closed) Close(r.f);
    if (r.temp) Erase(r.f);
    IOResult();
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
    const bool withIns = !InsName.empty();
    const int64_t total = (int64_t(A2) - A1) + (int64_t(B2) - B1) + (withIns ? wvIlen : 0);
    checkSize(total, wvRrate, wvRchanels);
    Reset(wvRfile, 1);
    wvtResult out;
    createResult(out, OutName);
    wvWchanels = wvRchanels;
    wvWrate = wvRrate;
    wvWfreq = wvRfreq;
    const auto t = static_cast<int32_t>(total);
    {
        IOChecksOff off;
        writeHeader(out.f, t);
        copyRange(wvRfile, wvRdata, A1, A2, out.f, t, Indicator);
        if (withIns && wvIlen > 0 && InOutRes == 0) {
            Reset(wvIfile, 1);
            copyRange(wvIfile, wvIdata, 0, wvIlen, out.f, t, Indicator);
            Close(wvIfile);
        }
        copyRange(wvRfile, wvRdata, B1, B2, out.f, t, Indicator);
        Close(wvRfile);
        finishResult(out, wvRfile);
    }
}

void ChangeFormat(const PString& FileName, int32_t From, int32_t To, uint8_t Rate, uint8_t Chanels, uint16_t Freq,
                  wvtFilterIndex Filter, wvtIndicator Indicator) {
    if (From == To) return;
    checkSize(int64_t(To) - From, Rate, Chanels);
    wvMarkEmpty(wvSbuf);
    wvRposB = From;
    wvtResult out;
    createResult(out, FileName);
    wvWchanels = Chanels;
    wvWrate = Rate;
    wvWfreq = Freq;
    int32_t rest = To - From;
    auto* work = reinterpret_cast<wvtFrame*>(wvSbuf->Data);
    IOChecksOff off;
    writeHeader(out.f, rest);
    while (rest > 0 && InOutRes == 0) {
        auto chunk = static_cast<uint16_t>(std::min<int32_t>(rest, 8192));
        uint16_t got = 0;
        getSamples(work, Filter, chunk, got);
        putSamples(work, chunk, out.f);
        if (InOutRes) break;
        if (got != chunk) {
            dropResult(out);
            AddLog("ChangeFormat: сам себе удивляюсь :(( " + num10(chunk) + " " + num10(got) + " " + num10(wvRposB));
            return;
        }
        Indicator(static_cast<float>(1 - static_cast<RealType>(rest) / (To - From)));
        rest -= chunk;
    }
    finishResult(out, wvRfile);
}
