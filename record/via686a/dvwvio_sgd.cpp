// The transfer back-end (record/dvwvio_backend.h) on the VT82C686A's scatter-gather channels:
// the read channel plays, the write channel captures, both on ioTable; entry 31 carries FLAG and
// STOP whenever it is not the newest entry, so the controller interrupt (sgdInterrupt) wraps the
// ring to entry 0.
#include <cstring>
#include <string>

#include "framework/kesmora.h"
#include "hw/via686a/ac97reg.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "record/dvwvio_backend.h"

namespace {

constexpr uint32_t kEol = 0x80000000, kFlagStop = 0x60000000, kFlags = 0xE0000000;
constexpr uint32_t kRingFrames = ioEntries * ioBlockFrames;
// Loopback: capture, on the block playback reads (two entries ahead), waits before it comes
// within this many frames of overwriting what playback has not fetched (the two blocks hold
// 16384); at equal rates it is never so far ahead.
constexpr int32_t kLoopLead = 12288;

bool gStarted[2];  // the channel was started since ioPrepare
bool gLastOut[2];  // the entry published last was the transfer's last
bool gHold;        // loopback: playback held while its block is processed
bool gCaptureHeld; // loopback: capture waits for playback

uint8_t reg(iotChannel ch, uint8_t r) { return static_cast<uint8_t>((ch == ioPlayback ? sgdR_Stat : sgdW_Stat) + r); }
uint8_t status(iotChannel ch) { return PortRead8(static_cast<uint16_t>(SGD_Alloc + reg(ch, 0))); }
void setStatus(iotChannel ch, uint8_t v) { PortWrite8(static_cast<uint16_t>(SGD_Alloc + reg(ch, 0)), v); }
void control(iotChannel ch, uint8_t v) { PortWrite8(static_cast<uint16_t>(SGD_Alloc + reg(ch, 1)), v); }
uint32_t current(iotChannel ch) { return static_cast<uint32_t>(getBM32(ch == ioPlayback ? sgdR_Curr : sgdW_Curr)); }

uint32_t dword(uint8_t e, int i) {
    uint32_t v;
    std::memcpy(&v, ioTable + 8 * e + 4 * i, 4);
    return v;
}
void setDword(uint8_t e, int i, uint32_t v) { std::memcpy(ioTable + 8 * e + 4 * i, &v, 4); }

void markRing(uint8_t e) {
    if (e != 31) setDword(31, 1, dword(31, 1) | kFlagStop);
    for (uint8_t i = 0; i < ioEntries; ++i) setDword(i, 1, (dword(i, 1) & ~kEol) | (i == e ? kEol : 0));
}

void start(iotChannel ch) {
    setStatus(ch, 0x02);
    control(ch, 0x80);
    gStarted[ch] = true;
}

// The channel stopped at the EOL of entry k before the entry after it was queued (an underrun
// or overrun, or the EOL latched when k was fetched as the newest). It starts only at its table
// base, so the entries not transferred yet, k + 1 to the newest, move to the front of the ring
// with everything that refers to them, and the channel starts again from there: no entry twice,
// none skipped. As the first start, it waits for two entries (so the EOL of the first is gone
// when the second is fetched), unless no more can come: the last entry or a full queue.
void resume(iotChannel ch) {
    uint8_t st = status(ch);
    if ((st & 0x80) || !gStarted[ch] || !(st & 0x02) || (st & 0x40)) return;
    uint32_t v = current(ch);
    uint8_t k = static_cast<uint8_t>((v >> 24) & 31);
    auto pending = static_cast<uint8_t>((ioLast - k) & 31);
    if (pending == 0 || (pending < 2 && !gLastOut[ch] && pending < ioLastBlock)) return;
    uint8_t s = static_cast<uint8_t>((k + 1) & 31);
    uint8_t table[ioEntries * 8];
    int32_t starts[ioEntries];
    uint16_t lens[ioEntries];
    std::memcpy(table, ioTable, sizeof table);
    std::memcpy(starts, ioEntryStart, sizeof starts);
    std::memcpy(lens, ioEntryLen, sizeof lens);
    for (int i = 0; i < ioEntries; ++i) {
        int j = (i - s) & 31;
        std::memcpy(ioTable + 8 * j, table + 8 * i, 8);
        ioEntryStart[j] = starts[i];
        ioEntryLen[j] = lens[i];
    }
    for (auto& b : ioBlockEntry)
        if (b != ioNoEntry) b = static_cast<uint8_t>((b - s) & 31);
    ioLast = static_cast<uint8_t>((ioLast - s) & 31);
    ioCur = 31;  // before entry 0, as at the start of a transfer
    for (uint8_t i = 0; i < ioEntries; ++i) setDword(i, 1, dword(i, 1) & ~kFlags);
    markRing(ioLast);
    WriteBackInvalidateCache();
    if (ioRestarts++ == 0) ioFirstRestart = ioEntryStart[0];
    start(ch);
}

// Where the channel stands. Before its first start it reads as entry 0 at the transfer's start
// (entry 0 may not be this transfer's yet); once started (also after it stopped at an EOL) its
// current count tells the entry and the bytes left. A count that no entry can hold (an index
// past 31, more bytes than the entry) keeps the last position.
// A channel found stopped at the EOL of an entry that is not the newest goes on by the rule of
// resume (with two blocks it stops so at every entry: the next cannot be queued before the
// entry is fetched), unless the program holds it paused or is about to stop it (goOn false).
void position(iotChannel ch, bool goOn = true) {
    if (goOn) resume(ch);
    uint8_t st = status(ch);
    if (!(st & 0x80) && !gStarted[ch]) {
        ioCur = 0;
        ioDone = 0;
        ioPos = ch == ioPlayback ? ioRangeStart : 0;
        return;
    }
    uint32_t v = current(ch);
    uint32_t idx = v >> 24, left = (v & 0x00FFFFFF) / 4;
    uint32_t len = idx < ioEntries ? (ch == ioPlayback ? ioEntryLen[idx] : ioBlockFrames) : 0;
    if (idx < ioEntries && left <= len) {
        ioCur = static_cast<uint8_t>(idx);
        ioDone = static_cast<uint16_t>(len - left);
    }
    ioPos = ioEntryStart[ioCur] + ioDone;
}

// One information line for a transfer that had to be begun again.
void logRestarts() {
    if (ioRestarts == 0) return;
    AddLog(":SGD: канал перезапущен после остановки на EOL " + PString::fromBytes(std::to_string(ioRestarts)) +
           " раз, впервые с кадра " + PString::fromBytes(std::to_string(ioFirstRestart)));
}

}  // namespace

void ioPrepare(iotChannel ch) {
    control(ch, 0x40);
    setStatus(ch, 0x07);
    PortWrite8(static_cast<uint16_t>(SGD_Alloc + reg(ch, 2)), 0x35);
    setBM32(ch == ioPlayback ? sgdR_Tabl : sgdW_Tabl, static_cast<int32_t>(BusAddr(ioTable)));
    gStarted[ch] = false;
    gLastOut[ch] = false;
    ioRestarts = 0;
    ioFirstRestart = 0;
}

void ioFillEntry(uint8_t e, const wvtFrame* p, uint16_t n) {
    setDword(e, 0, BusAddr(p));
    setDword(e, 1, static_cast<uint32_t>(n) * 4);
}

void ioPublish(iotChannel ch, uint8_t e, bool last) {
    markRing(e);
    WriteBackInvalidateCache();
    gLastOut[ch] = last;
    if (status(ch) & 0x80) return;  // an active channel is left alone
    if (gStarted[ch]) {
        resume(ch);
        return;
    }
    // The first start: with the last entry, once the third entry is queued, or when the queue
    // is full (with two blocks it never holds three). Until it starts the channel reads as on
    // entry 0, so e entries wait behind it; with two blocks both entries are in before the
    // first is fetched, and it plays on into the second.
    bool full = e >= ioLastBlock;
    if (last || ((ioCur + 1) & 31) != e || full) start(ch);
}

void ioPlayPos() { position(ioPlayback); }
void ioRecPos() { position(ioCapture); }

void ioPause(iotChannel ch) { control(ch, 0x08); }
void ioResume(iotChannel ch) { control(ch, 0x00); }

void ioStop(iotChannel ch) {
    control(ch, 0x40);
    setStatus(ch, 0x02);
    logRestarts();
}

// The EOL status alone is not the end: the EOL bit of an entry fetched before the newest one
// was queued can end the channel an entry early.
bool ioAtEnd(iotChannel ch) {
    uint8_t st = status(ch);
    return (st & 0x02) && !(st & 0x80) && (current(ch) >> 24) == ioLast;
}

void ioFinishPlay() {
    position(ioPlayback, false);  // a channel found stopped is not begun again to be ended
    control(ioPlayback, 0x40);
    setStatus(ioPlayback, 0x02);
    logRestarts();
}

void ioLoopStart() {
    for (uint8_t i = 0; i < ioEntries; ++i) ioFillEntry(i, ioBlocks[i & 1], ioBlockFrames);
    setDword(31, 1, dword(31, 1) | kFlagStop);
    WriteBackInvalidateCache();
    ioPrepare(ioPlayback);
    ioPrepare(ioCapture);
    control(ioPlayback, 0x80);
    control(ioCapture, 0x80);
    gStarted[ioPlayback] = gStarted[ioCapture] = true;
    gCaptureHeld = false;
}

// Playback waits while it stands on the entry being captured, or ahead of capture (it would
// play what an earlier entry left in the block). Capture waits once it stands on the block
// playback reads and comes near the frames playback has not fetched yet (an ADC faster than the
// DAC would write over them), until playback has gone on to the entry before capture's: input is
// lost in one stretch an entry, which then plays with at most that one break, complete by the
// time playback reaches it; the two never wait for each other at once.
void ioLoopPace() {
    uint32_t c = current(ioCapture);
    ioCur = static_cast<uint8_t>((c >> 24) & 31);
    uint32_t pv = current(ioPlayback);
    auto p = static_cast<uint8_t>((pv >> 24) & 31);
    auto frame = [](uint32_t idx, uint32_t v) { return (idx & 31) * ioBlockFrames + ioBlockFrames - (v & 0x00FFFFFF) / 4; };
    // Frames capture is ahead, taken round the ring either way (playback fetches ahead of the
    // capture at the start, before the first block is in).
    auto lead = static_cast<int32_t>((frame(ioCur, c) + kRingFrames - frame(p, pv)) % kRingFrames);
    if (lead > static_cast<int32_t>(kRingFrames / 2)) lead -= static_cast<int32_t>(kRingFrames);
    control(ioPlayback, p == ioCur || lead < 0 ? 0x08 : 0x00);
    bool onPlaybacksBlock = ((ioCur - p) & 31) >= 2 && lead > 0;
    gCaptureHeld = onPlaybacksBlock && (gCaptureHeld || lead >= kLoopLead);
    control(ioCapture, gCaptureHeld ? 0x08 : 0x00);
}

void ioLoopBlockBegin(uint8_t prev) {
    auto p = static_cast<uint8_t>(current(ioPlayback) >> 24);
    gHold = p == prev;
    if (gHold) control(ioPlayback, 0x08);
}

void ioLoopBlockEnd() {
    if (gHold) control(ioPlayback, 0x00);
}

void ioLoopStop() {
    control(ioCapture, 0x40);
    control(ioPlayback, 0x40);
}
