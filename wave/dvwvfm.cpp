// dvwvfm: the current and insert files, the strict RIFF WAVE reader, headerless PCM from the
// command line, and the unit's start-up.
#include "wave/dvwvfm.h"

#include <cstring>

#include "framework/kesmora.h"
#include "platform/runtime.h"
#include "wave/dvwvfm_private.h"

uint16_t wvRfreq = 44100;
uint8_t wvRchanels = 2;
uint8_t wvRrate = 2;
int32_t wvRlen = 0;
int32_t wvRdata = 0;
uint16_t wvIfreq = 44100;
uint8_t wvIchanels = 2;
uint8_t wvIrate = 2;
int32_t wvIlen = 0;
int32_t wvIdata = 0;
uint16_t wvWfreq = 44100;
uint8_t wvWchanels = 2;
uint8_t wvWrate = 2;

wvtBuffer* wvSbuf = nullptr;
wvtBuffer* wvBbuf = nullptr;
wvtBuffer* wvWbuf = nullptr;
File wvRfile;
File wvIfile;

namespace {

wvtHeader wvRhdr, wvIhdr;

constexpr char kRiff[4] = {'R', 'I', 'F', 'F'};
constexpr char kWave[4] = {'W', 'A', 'V', 'E'};
constexpr char kFmt[4] = {'f', 'm', 't', ' '};
constexpr char kData[4] = {'d', 'a', 't', 'a'};

bool sameId(const char* a, const char* b) { return std::memcmp(a, b, 4) == 0; }

// Text to a 32-bit integer: an optional sign, then decimal digits; anything else, or a value
// outside 32 bits, gives 0.
int32_t valInt(const PString& s) {
    std::string_view v = s.view();
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    if (i == v.size()) return 0;
    int64_t x = 0;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') return 0;
        x = x * 10 + (v[i] - '0');
        if (x > 0x80000000LL) return 0;
    }
    if (neg) x = -x;
    if (x > 0x7FFFFFFF) return 0;
    return static_cast<int32_t>(x);
}

// A fatal reader message; the file is closed first so no handle outlives the program. Should
// the log return (the program is already ending with an error), the caller returns too.
void fatal(File& f, const PString& text) {
    if (f.state != FileState::Closed) {
        IOChecksOff off;
        Close(f);
        IOResult();
    }
    AddLog(text);
}

void getHeader(File& f, wvtHeader& hdr, uint8_t& chanels, uint8_t& rate, uint16_t& freq, int32_t& len,
               int32_t& data) {
    chanels = 2, rate = 2, freq = 44100, len = 0, data = 0;
    int opened;
    {
        IOChecksOff off;
        Reset(f, 1);
        opened = IOResult();
    }

    if (ParamCount() >= 4) {
        int32_t pFreq = valInt(ParamStr(2)), pChan = valInt(ParamStr(3)), pRate = valInt(ParamStr(4));
        if (pChan != 1 && pChan != 2) return fatal(f, "Неверное число каналов в командной строке.");
        if (pRate != 1 && pRate != 2) return fatal(f, "Неверное число байт на канал в командной строке.");
        // The rate is a 16-bit value, and every time shown divides by it.
        if (pFreq < 1 || pFreq > 65535) return fatal(f, "Неверная частота дискретизации в командной строке.");
        chanels = static_cast<uint8_t>(pChan);
        rate = static_cast<uint8_t>(pRate);
        freq = static_cast<uint16_t>(pFreq);
        IOChecksOff off;
        len = opened == 0 ? FileSize(f) / chanels / rate : 0;
        if (opened == 0) Close(f);
        if (IOResult() != 0 || opened != 0) len = 0;
        return;
    }

    uint32_t got = 0;
    if (opened == 0) BlockRead(f, &hdr.Riff, 8, &got);
    if (opened != 0 || got < 8) {
        if (opened == 0) Close(f);
        return;
    }
    if (!sameId(hdr.Riff.ID, kRiff)) return fatal(f, "RIFF-сигнатура неверна");
    int64_t size = FileSize(f);
    if (hdr.Riff.Size != size - 8) return fatal(f, "RIFF-длина не верна");
    BlockRead(f, hdr.Wave, 4);
    if (!sameId(hdr.Wave, kWave)) return fatal(f, "WAVE-сигнатура неверна");
    BlockRead(f, &hdr.Fmt, 24);
    if (!sameId(hdr.Fmt.ID, kFmt)) return fatal(f, "fmt -сигнатура неверна");
    // A negative format size would move backwards and one past the end leaves nothing to
    // search: the chunk search then finds nothing.
    int64_t pos = 20 + int64_t(hdr.Fmt.Size);
    const bool search = hdr.Fmt.Size >= 0 && pos <= size;
    if (search) Seek(f, static_cast<int32_t>(pos));
    if (hdr.Fmt.Tag != 1) return fatal(f, "Не PCM формат");
    if (hdr.Fmt.Chanels != 1 && hdr.Fmt.Chanels != 2) return fatal(f, "Неадекватное число каналов");
    chanels = static_cast<uint8_t>(hdr.Fmt.Chanels);
    // The rate is a 16-bit value, and every time shown divides by it.
    if (hdr.Fmt.Freq < 1 || hdr.Fmt.Freq > 65535) return fatal(f, "Неадекватная частота дискретизации");
    freq = static_cast<uint16_t>(hdr.Fmt.Freq);
    if (hdr.Fmt.Bits == 8) rate = 1;
    else if (hdr.Fmt.Bits == 16) rate = 2;
    else return fatal(f, "Кривое число бит на канал");
    if (uint32_t(chanels) * freq * hdr.Fmt.Bits / 8 != hdr.Fmt.BytesPerSec)
        return fatal(f, "Косое значение среднего потока байт в секунду");
    uint16_t align = static_cast<uint16_t>((hdr.Fmt.Bits * chanels) >> 3);
    if (align != hdr.Fmt.Align) return fatal(f, "Идиотское значение выравнивания");

    // Chunk search. The header after the format chunk is always read, so a file that ends
    // there is a short read. Positions are 64-bit; a chunk that would move backwards or past
    // the end ends the search, so every pass moves forward by at least 8 bytes.
    bool found = false;
    if (search) {
        do {
            BlockRead(f, &hdr.Data, 8);
            data = static_cast<int32_t>(pos + 8);
            if (sameId(hdr.Data.ID, kData)) {
                found = true;
                break;
            }
            if (hdr.Data.Size < 0) break;
            pos += 8 + int64_t(hdr.Data.Size);
            if (pos < size) Seek(f, static_cast<int32_t>(pos));
        } while (pos < size);
    }
    if (!found) return fatal(f, "Так и не был найден блок \"data\"");
    if (hdr.Data.Size / align < 0) return fatal(f, "Как бы отрицательный размер блока \"data\"");
    len = hdr.Data.Size / align;
    Close(f);
}

}  // namespace

void wvfmInit() {
    // No file yet: the default format with no frames (also for a program run again in-process).
    wvRfreq = wvIfreq = wvWfreq = 44100;
    wvRchanels = wvIchanels = wvWchanels = 2;
    wvRrate = wvIrate = wvWrate = 2;
    wvRlen = wvRdata = wvIlen = wvIdata = 0;
    wvPosS = wvRposB = 0;
    wvSbuf = static_cast<wvtBuffer*>(GetMem(sizeof(wvtBuffer)));
    wvBbuf = static_cast<wvtBuffer*>(GetMem(sizeof(wvtBuffer)));
    wvWbuf = static_cast<wvtBuffer*>(GetMem(sizeof(wvtBuffer)));
    wvMarkEmpty(wvSbuf);
    wvMarkEmpty(wvBbuf);
    wvMarkEmpty(wvWbuf);
}

bool wvfmNewFile(const PString& FileName, const PString& InsFileName) {
    Assign(wvRfile, FileName);
    wvMarkEmpty(wvSbuf);
    wvMarkEmpty(wvBbuf);
    getHeader(wvRfile, wvRhdr, wvRchanels, wvRrate, wvRfreq, wvRlen, wvRdata);
    bool differs = false;
    wvIlen = 0;
    if (!InsFileName.empty()) {
        Assign(wvIfile, InsFileName);
        getHeader(wvIfile, wvIhdr, wvIchanels, wvIrate, wvIfreq, wvIlen, wvIdata);
        if (wvIchanels != wvRchanels || wvIrate != wvRrate || wvIfreq != wvRfreq) {
            wvIlen = 0;
            differs = true;
        }
    }
    return differs;
}
