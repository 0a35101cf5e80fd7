// The transfer back-end (record/dvwvio_backend.h) on the ICH's native audio bus master: PCM out
// plays, PCM in captures, both on ioTable as their buffer descriptor list. Everything is polled;
// a channel runs from its first published entry on, and its engine wraps from entry 31 to 0 by
// itself.
#include <cstdint>
#include <cstring>

#include "framework/kesmora.h"
#include "hw/ich/ac97reg.h"
#include "hw/shared/ac97pci.h"
#include "mixer/dvmixr.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "record/dvwvio_backend.h"

namespace {

constexpr uint8_t kRunBit = 0x01, kCelv = 0x02;
constexpr uint8_t kBusMaster = 0x04;  // PCI command register, bit 2
// A position read gives up matching CIV before and after PICB after this many tries, and takes
// the last pair (the count is capped at the entry's length).
constexpr int kPositionTries = 8;
// Loopback: capture begins the entry on the block playback reads only when it stays this many
// frames behind playback there.
constexpr int64_t kLoopMargin = 1024;

bool gPublished[2];  // an entry was published on the channel since ioPrepare
// Loopback: the last valid indexes written, and whether PCM out runs yet.
uint8_t gCaptureLast, gPlaybackLast;
bool gPlaybackRuns;

uint16_t port(uint8_t r) { return static_cast<uint16_t>(BM_Alloc + r); }
uint8_t in8(uint8_t r) { return PortRead8(port(r)); }
void out8(uint8_t r, uint8_t v) { PortWrite8(port(r), v); }
uint8_t regOf(iotChannel ch, uint8_t pi) { return static_cast<uint8_t>(ch == ioPlayback ? pi + 0x10 : pi); }

PString hex2(uint8_t v) {
    static const char d[] = "0123456789ABCDEF";
    return PString(d[v >> 4]) + PString(d[v & 15]);
}

// A board whose BIOS left bus mastering off makes no memory cycles: the channels would stand
// still while the screens show a transfer. Before a channel starts, the command register is
// looked at through the PCI BIOS and bit 2 set, the other bits as read, with one log line.
void ensureBusMaster() {
    uint8_t cmd = pciReadByte(0x04);
    if (cmd & kBusMaster) return;
    auto set = static_cast<uint8_t>(cmd | kBusMaster);
    pciWriteByte(0x04, set);
    AddLog(": PCI command " + hex2(cmd) + "h -> " + hex2(set) + "h: bus master enabled");
}

// Runs a channel that stands: the run bit is written only when it reads 0. On the data sheet's
// controller a second run write changes nothing; on one that takes every run write as "next
// buffer" it would skip the entry in flight.
void run(iotChannel ch) {
    uint8_t cr = regOf(ch, PI_CR);
    if (in8(cr) & kRunBit) return;
    ensureBusMaster();
    out8(cr, kRunBit);
}

void setEntry(uint8_t e, uint32_t addr, uint16_t samples) {
    uint32_t d[2] = {addr, samples};  // control word 0: no IOC, no BUP
    std::memcpy(ioTable + 8 * e, d, 8);
}

// CIV, PICB and CIV again until the two CIVs agree, so that an entry change between the reads
// does not pair the old index with the new count.
uint8_t where(iotChannel ch, uint16_t& picb) {
    uint8_t civReg = regOf(ch, PI_CIV);
    uint8_t civ = in8(civReg) & 31;
    for (int i = 0; i < kPositionTries; ++i) {
        picb = PortRead16(port(regOf(ch, PI_PICB)));
        uint8_t again = in8(civReg) & 31;
        if (again == civ) break;
        civ = again;
    }
    return civ;
}

// Frames done of an entry of len samples, PICB capped at the length.
uint16_t doneOf(uint32_t len, uint16_t picb) { return static_cast<uint16_t>((len - (picb < len ? picb : len)) / 2); }

// Before the channel's first entry is published nothing was transferred: no frames done (a
// recording ended on its first pass writes none).
void position(iotChannel ch) {
    uint16_t picb = 0;
    ioCur = where(ch, picb);
    if (!gPublished[ch]) {
        ioDone = 0;
        ioPos = ch == ioPlayback ? ioRangeStart : 0;
        return;
    }
    ioDone = doneOf(ch == ioPlayback ? 2u * ioEntryLen[ioCur] : 2u * ioBlockFrames, picb);
    ioPos = ioEntryStart[ioCur] + ioDone;
}

}  // namespace

void ioPrepare(iotChannel ch) {
    out8(regOf(ch, PI_CR), 0x02);  // reset registers: CIV, LVI, PICB 0, halted; not waited for
    setBM32(regOf(ch, PI_BDBAR), static_cast<int32_t>(BusAddr(ioTable)));
    gPublished[ch] = false;
}

void ioFillEntry(uint8_t e, const wvtFrame* p, uint16_t n) { setEntry(e, BusAddr(p), static_cast<uint16_t>(2 * n)); }

// last is not needed: the channel runs after every publish.
void ioPublish(iotChannel ch, uint8_t e, bool) {
    WriteBackInvalidateCache();
    out8(regOf(ch, PI_LVI), e);
    gPublished[ch] = true;
    run(ch);
}

void ioPlayPos() { position(ioPlayback); }
void ioRecPos() { position(ioCapture); }

void ioPause(iotChannel ch) { out8(regOf(ch, PI_CR), 0x00); }
// A channel with nothing published stays halted: after the reset its registers would run entry 0
// as an earlier transfer left it.
void ioResume(iotChannel ch) {
    if (gPublished[ch]) out8(regOf(ch, PI_CR), kRunBit);
}

// The capture channel already stands from the ioPause that opens the end of a recording.
void ioStop(iotChannel) {}

// CELV: the engine has processed the entry at LVI and halted (read as a byte).
bool ioAtEnd(iotChannel ch) { return in8(regOf(ch, PO_SR - 0x10)) & kCelv; }

// When playback ran to its end, CIV is the newest entry and PICB 0: the position is To.
void ioFinishPlay() {
    out8(PO_CR, 0x00);
    ioPlayPos();
}

// After the reset both LVIs are 0, so both engines stop after entry 0 until the pacing moves the
// LVIs on. Only capture runs here; playback runs once capture has filled entry 0.
void ioLoopStart() {
    for (uint8_t i = 0; i < ioEntries; ++i) ioFillEntry(i, ioBlocks[i & 1], ioBlockFrames);
    WriteBackInvalidateCache();
    out8(PI_CR, 0x02);
    out8(PO_CR, 0x02);
    setBM32(PI_BDBAR, static_cast<int32_t>(BusAddr(ioTable)));
    setBM32(PO_BDBAR, static_cast<int32_t>(BusAddr(ioTable)));
    gPublished[ioCapture] = gPublished[ioPlayback] = true;
    gCaptureLast = gPlaybackLast = 0;
    gPlaybackRuns = false;
    run(ioCapture);
}

// Both engines are paced by their last valid indexes alone: after the first run write neither
// channel is halted and run again, so a controller that takes every run write as "next buffer"
// behaves as the data sheet's. Playback may play up to the last entry capture has filled and
// halts after it (sending its last frame) when it gets there first. Capture may begin its next
// entry when playback has left the entry two before it (the same block), or when it cannot
// catch up with playback in that block at the codec's rates; otherwise it halts at the end of
// its entry and what comes meanwhile is lost, between two entries. At equal rates neither
// halts.
void ioLoopPace() {
    constexpr int64_t kEntry = ioBlockFrames, kRing = ioEntries * kEntry;
    uint16_t picb = 0;
    uint8_t c = where(ioCapture, picb);
    int64_t doneC = doneOf(2u * ioBlockFrames, picb), doneP = 0;
    ioCur = c;
    uint8_t filled = doneC == kEntry ? c : static_cast<uint8_t>((c - 1) & 31);
    if (!gPlaybackRuns && (c != 0 || doneC == kEntry)) {
        gPlaybackRuns = true;
        run(ioPlayback);
    }
    if (gPlaybackRuns && filled != gPlaybackLast) {
        out8(PO_LVI, filled);
        gPlaybackLast = filled;
    }
    if (c != gCaptureLast) return;  // capture may already go on to its next entry
    // Playback stands at the start of entry 0 until it runs.
    uint8_t p = 0;
    if (gPlaybackRuns) {
        p = where(ioPlayback, picb);
        doneP = doneOf(2u * ioBlockFrames, picb);
    }
    auto next = static_cast<uint8_t>((c + 1) & 31);
    // Frames capture is ahead, taken round the ring either way, and, times the ADC rate, how
    // far playback will be into the entry two before next (next's block) when capture begins it.
    int64_t lead = ((int64_t(c) * kEntry + doneC) - (int64_t(p) * kEntry + doneP) + kRing) % kRing;
    if (lead > kRing / 2) lead -= kRing;
    int64_t dac = mixrDACf ? mixrDACf : 48000, adc = mixrADCf ? mixrADCf : 48000;
    int64_t k = (2 * kEntry - lead) * adc - (kEntry - doneC) * (adc - dac);
    bool left = k >= kEntry * adc;
    bool behind = k >= kLoopMargin * adc && k >= kEntry * adc - (kEntry - kLoopMargin) * dac;
    if (lead >= 0 && (left || behind)) {
        out8(PI_LVI, next);
        gCaptureLast = next;
    }
}

// The last valid indexes are the pacing's: nothing is written here.
void ioLoopBlockBegin(uint8_t) {}

void ioLoopBlockEnd() {}

void ioLoopStop() {
    out8(PI_CR, 0x00);
    out8(PO_CR, 0x00);
}
