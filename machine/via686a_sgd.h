// One scatter-gather DMA channel of the VT82C686A audio function. It walks a table of 8-byte
// descriptors from the table base: dword 0 the buffer's physical address, dword 1 the byte
// count in bits 23-0 with EOL (31), FLAG (30) and STOP (29). A descriptor is fetched, and its
// flags latched, when the channel begins its entry.
//
// Timing. A read (playback) channel hands the DAC one frame per DAC sample period, a write
// (capture) channel takes one per ADC sample period, at the rates the codec runs at (48 kHz
// with VRA off). Between memory and the link sits a FIFO of one line (32 bytes, 8 frames of
// 16-bit stereo): playback fetches that far ahead of what the DAC has played, so the current
// count runs ahead of the sound and the next descriptor is fetched while the last line of the
// entry still plays; capture writes memory a line at a time, and the rest of an entry at its
// end. Nothing is stepped per frame: the channel is brought up to date whenever it is looked at
// (register reads, WBINVD, the codec's change of rate or registers, the DAC's consumer) and by
// one scheduler event at each point where something happens (a descriptor fetch, a flag, the
// end of a STOP or EOL entry), so every reading is the one a frame-by-frame engine would give.
//
// At an entry end (playback: when its last frame has been sent to the DAC): FLAG sets status
// bit 0 (the interrupt select of the type register picks the moment for playback: 00 when the
// last line is fetched, 01 when the last frame is sent, 10 when less than a line is left to
// send); STOP sets bit 2 and holds the channel, active, until it is terminated or bit 2 is
// written 1 (it goes on with the next entry); EOL sets bit 1 and ends the channel, unless
// auto-start (type bit 7) or a start queued while active (status bit 3) begins it again at the
// table base. The interrupt output is status bits 1-0 masked by type bits 1-0, over channels.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "machine/audio_stream.h"
#include "machine/clock.h"
#include "machine/scheduler.h"

namespace machine {

class SgdChannel {
public:
    enum class Dir { Read, Write };
    struct Bus {
        uint8_t* mem;
        uint32_t memSize;
        const WrittenBack* writtenBack = nullptr;  // memory as the last WBINVD left it
    };
    static constexpr int kFifoFrames = 8;  // one line of 32 bytes

    // rate: the converter's rate now; dac or adc: where the frames go or come from (null: the
    // frames are used by nothing, as the FM channel's here).
    SgdChannel(Dir dir, Bus bus, Scheduler& sched, const Clock& clock, std::function<uint32_t()> rate,
               DacStream* dac, AdcStream* adc);
    SgdChannel(const SgdChannel&) = delete;
    SgdChannel& operator=(const SgdChannel&) = delete;

    // Register side. Each call first brings the channel up to the present.
    void control(uint8_t v);  // 80h start, 40h terminate, 08h pause (stored), 00h go on
    void clearStatus(uint8_t bits);  // bits 2-0 written 1
    void setType(uint8_t v) { type_ = fixedFormat_ ? static_cast<uint8_t>(v | 0x30) : v; }
    // A channel whose type has no format bits moves 16-bit stereo (the FM channel).
    void setFixedFormat() {
        fixedFormat_ = true;
        type_ |= 0x30;
    }
    void setTableBase(uint32_t base) { base_ = base & ~1u; }
    uint8_t status();
    uint32_t currentCount();    // bits 31-24 the entry index, 23-0 the bytes left in it
    uint32_t currentPointer();  // what the table pointer reads: the next descriptor's address
    bool interrupt() const { return (status_ & type_ & 0x03) != 0; }
    uint32_t tableBase() const { return base_; }

    // Brings the channel up to time t (never backwards).
    void catchUp(Time t);
    // Reschedules the next event after a change of rate or state.
    void replan();
    // Called after every change of status that the interrupt output follows.
    std::function<void()> onStatus;
    // Descriptor fetches whose bytes differ from what the last WBINVD wrote back.
    uint64_t unflushedFetches() const { return unflushed_; }
    // With the channel terminated, nothing it does depends on the past.
    bool active() const { return active_; }

private:
    struct Seg {  // an entry whose frames are (partly) fetched and not yet all played
        int64_t start, frames;
        uint32_t addr;
        uint8_t flags;
        int64_t flagAt;  // stream frame at which its FLAG shows (playback)
        bool flagDone;
    };
    int bytesPerFrame() const { return ((type_ & 0x20) ? 2 : 1) * ((type_ & 0x10) ? 2 : 1); }
    void start(Time t);
    // Descriptor index becomes the entry the DMA is on; its frames follow in the stream from
    // streamStart.
    void fetch(uint8_t index, int64_t streamStart);
    bool readPoints();           // playback: handles what falls at the frames played; true if it moved on
    int64_t nextReadPoint() const;
    void readFrames(int64_t n);  // playback: plays n frames
    void topUp();                // playback: the DMA fills the FIFO from memory
    void fetchFrame(int64_t x, int16_t& l, int16_t& r) const;  // stream frame x from its entry
    void writeFrames(int64_t n); // capture: takes n frames
    void entryEnded();           // capture: the entry is full
    void flushLine(bool whole);  // capture: FIFO lines to memory
    void endOfList();
    void setStatus(uint8_t bits);

    Dir dir_;
    Bus bus_;
    const Clock& clock_;
    std::function<uint32_t()> rateOf_;
    DacStream* dac_;
    AdcStream* adc_;

    uint8_t status_ = 0;  // bits 3 (queued start), 2-0; bit 7 and 6 come from the state
    uint8_t type_ = 0;
    bool fixedFormat_ = false;
    uint32_t base_ = 0;     // as written
    uint32_t runBase_ = 0;  // taken at the start
    bool active_ = false, paused_ = false, held_ = false, queued_ = false, started_ = false;

    uint8_t index_ = 0;  // entry the DMA is on
    uint32_t entAddr_ = 0, entBytes_ = 0;
    uint8_t entFlags_ = 0;  // EOL 80h, FLAG 40h, STOP 20h
    int64_t entStart_ = 0, entFrames_ = 0;
    int64_t pos_ = 0;  // frames played (playback) or taken (capture) since the start
    std::deque<Seg> segs_;
    std::deque<int16_t> rfifo_;  // playback: frames fetched, not yet played (16-bit stereo)
    int64_t fetched_ = 0;        // playback: stream frames fetched from memory
    int64_t written_ = 0;          // capture: frames in memory
    std::vector<int16_t> fifo_;    // capture: frames taken, not yet written (16-bit stereo)
    int idleFetches_ = 0;          // consecutive empty entries

    uint32_t rate_ = 0;
    uint64_t lastFrame_ = 0;  // converter frame the channel has been brought up to
    Time lastTime_ = 0;
    MovableEvent event_;
    bool inCatchUp_ = false;

    uint64_t unflushed_ = 0;
    std::vector<int16_t> scratch_;
};

}  // namespace machine
