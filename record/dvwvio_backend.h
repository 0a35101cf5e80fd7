// dvwvio's back-end contract: the transfer operations that each build's controller back-end
// gives (the VIA build's in record/via686a/, the ICH build's in hw/ich/) and the transfer loops
// (record/common/dvwvio_loops.cpp) call, with what the loops may rely on before and after each.
// An implementation says only how its controller meets it.
//
// Throughout:
// - One transfer runs at a time: playback or recording on one channel, from ioPrepare on, or
//   loopback on both, from ioLoopStart on. Its state is the ring of dvwvio.h: ioLast, ioCur,
//   ioDone, ioPos, ioEntryStart, ioEntryLen (playback) and ioBlockEntry (recording). The loops
//   set ioLast, ioQueued and ioNext and fill the entries; the operations set ioCur, ioDone and
//   ioPos, and read the rest.
// - The operations reach the controller only through its I/O base (and its PCI configuration,
//   where bus mastering must be on) and never address the codec; none waits for the hardware.
// - Renumbering: ioPublish and the position reads may move the entries of a playback or a
//   recording round the ring (a channel that starts only at its table base goes on from there).
//   The table's entries, ioEntryStart, ioEntryLen, ioBlockEntry and ioLast move together, and
//   ioCur is left at 31 (before entry 0) until a position read sets it; the loops therefore keep
//   no entry number of their own across these calls, and read the position after each publish.
//   Loopback is never renumbered.
#pragma once
#include <cstdint>

#include "record/dvwvio.h"
#include "wave/dvwvfm.h"

// The channel that plays (VIA: SGD read; ICH: PCM out) and the one that captures (VIA: SGD
// write; ICH: PCM in).
enum iotChannel : uint8_t { ioPlayback = 0, ioCapture = 1 };

// Begins a playback or a recording on ch. After it the channel stands still with its status
// cleared, holds ioTable's address and starts at entry 0; nothing of this transfer is published;
// ioRestarts and ioFirstRestart are 0. The loop then sets ioLast and ioCur to 31.
void ioPrepare(iotChannel ch);

// Writes entry e of ioTable: block p, n frames (1..ioBlockFrames; capture always ioBlockFrames),
// no flag set. The table only: neither the controller nor the processor cache is touched, and
// the entry reaches the channel with ioPublish. The loops fill only ioNext, an entry the channel
// neither stands on nor has queued.
void ioFillEntry(uint8_t e, const wvtFrame* p, uint16_t n);

// e is the entry just filled, with ioLast = e and ioEntryStart[e] (and in playback ioEntryLen[e])
// set; last: no entry follows it in this transfer (playback: the range is read to its end). The
// same e may be published again with last when the newest entry turns out the last. It may read
// ioCur, ioLast and ioLastBlock. After it the table has left the processor cache and e is the
// newest entry the channel may transfer. The channel runs, or starts by the back-end's start
// rule: a first start may wait for more entries unless last is set or the queue is full. A
// channel that had run out of entries (an underrun, an overrun) goes on, as soon as the rule lets
// it, with the entry after the one it finished: no entry twice, none skipped; when it had to be
// begun again that counts in ioRestarts. May renumber the ring (above).
void ioPublish(iotChannel ch, uint8_t e, bool last);

// Where the playback (ioPlayPos) or the capture (ioRecPos) channel stands: ioCur := its entry,
// ioDone := the frames of ioCur transferred, at most the entry's length (ioEntryLen[ioCur] in
// playback, ioBlockFrames in recording), ioPos := ioEntryStart[ioCur] + ioDone.
// - While the channel has transferred nothing (nothing published, or its first start waits):
//   ioCur 0, ioDone 0, ioPos the transfer's start (ioRangeStart in playback, 0 in recording).
// - Once it has finished its newest entry and stands there: ioCur = ioLast, ioDone its length.
// - A reading the controller does not give consistently moves the position no further than the
//   end of the entry it names (the last position is kept, or the count capped).
// Read on every pass, also while the channel is paused. A channel found out of entries goes on
// as after ioPublish (and may be renumbered), unless it is paused.
void ioPlayPos();
void ioRecPos();

// ioPause halts the channel where it stands; ioResume, only after ioPause, lets it go on from
// the same frame, and does not start a channel that had not started. The ring state stays as
// it is, and a position read in between gives the frame it halted at. The loops publish nothing
// between the two.
void ioPause(iotChannel ch);
void ioResume(iotChannel ch);

// Ends a recording: called after ioPause and the last ioRecPos, whose ioDone frames of the block
// in progress the loop writes out afterwards. After it the channel is stopped until the next
// ioPrepare; ioCur, ioDone and ioPos stay as that read left them. A back-end that had to begin
// the channel again logs how often.
void ioStop(iotChannel ch);

// True when the channel has finished its newest entry (ioLast) and stands there; no register is
// written. Playback ends on it once the whole range is queued (before that it is an underrun).
bool ioAtEnd(iotChannel ch);

// Ends a playback, its loop's last call: the playback channel is stopped, and ioPos is the frame
// at which it stopped: ioRangeStart when the channel never started, else the position read then
// (the end of the range when it ran to its end), the channel not begun again to be ended. Only
// ioPos is to be relied on afterwards. A back-end that had to begin the channel again logs how
// often.
void ioFinishPlay();

// Begins loopback. After it entry i of ioTable holds block (i and 1) with ioBlockFrames frames,
// the table has left the processor cache, both channels are prepared on ioTable (as by ioPrepare)
// and capture runs from entry 0; playback goes from entry 0 on as ioLoopPace lets it (what it
// plays before capture has completed an entry is what the blocks held). Both then go round the
// ring without end.
void ioLoopStart();

// Called on every pass of loopback: ioCur := the entry capture stands on (ioDone and ioPos are
// not set). The channels are paced so that playback plays only entries capture has completed
// and capture does not write over a block before playback has fetched it. When their rates
// differ one of them waits: capture loses input, in at most one stretch an entry, or playback
// halts.
void ioLoopPace();

// prev: the entry capture has just left (31 on the first call, when nothing is captured yet).
// After it the block of entry prev (ioBlocks[prev and 1]) may be read and changed in place until
// ioLoopBlockEnd; the loop writes the processor cache back around the change. Playback may be
// held off entry prev meanwhile; where it is not, it plays the block as it stands.
void ioLoopBlockBegin(uint8_t prev);
// After each ioLoopBlockBegin: whatever it held goes on.
void ioLoopBlockEnd();

// Ends loopback: both channels stopped; the ring state stays as it is.
void ioLoopStop();

// Playback's first frame (its From), set by the playback loop before ioPrepare: the position
// while the channel has transferred nothing.
extern int32_t ioRangeStart;
// How often the back-end had to begin the channel again after it ran out of entries in this
// transfer, and the frame (an ioEntryStart) the first of them went on with; a back-end whose
// channel goes on by itself never counts. For its log line and the tests: the loops do not
// read them.
extern uint16_t ioRestarts;
extern int32_t ioFirstRestart;
