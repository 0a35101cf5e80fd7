// One bus-master channel of the ICH audio function (PCM in, PCM out or mic). It walks a list of
// 32 buffer descriptors of 8 bytes from BDBAR: dword 0 the buffer's physical address, dword 1
// the length in samples (bits 15-0), BUP (30) and IOC (31). Its registers are the function's
// bytes at the channel's base (BDBAR, CIV, LVI, SR, PICB, PIV, CR); the channel keeps CIV, SR,
// PICB and PIV up to date there and reacts to what software writes to LVI and CR.
//
// Timing. The channel moves one frame per converter sample period, at the rate the codec runs
// its DAC (PCM out) or ADC (PCM in) at; the mic channel at 48 kHz. A frame is two samples
// (PCM in; PCM out as GLOB_CNT sets it on the ICH5: 2, 4 or 6 samples of 16 bits, or of 20 bits
// in 32-bit containers), one for the mic. The FIFO between memory and the link is not modelled:
// PICB counts the samples not yet sent to the codec (PCM out) or not yet written (PCM in). A
// buffer's frames end at its length; a last partial frame is padded with zeros. Nothing is
// stepped per frame: the channel is brought up to the present whenever it is looked at
// (register accesses, WBINVD, codec changes, the DAC's consumer) and by one scheduler event at
// each buffer's end.
//
// At a buffer's end: BCIS if its IOC is set; then, when CIV equals LVI, LVBCI, CELV and DCH and
// a halt with PICB 0 (PCM out then sends its last sample again, or zeros with BUP; PCM in drops
// what comes); otherwise CIV moves on (31 wraps to 0) and the next descriptor is fetched. A
// buffer of length 0 ends as soon as it is fetched [ICH5 PRM p.21]. RPBM is a level: clearing it
// halts at once keeping every register, setting it goes on from the same sample; a new LVI clears
// CELV and, with RPBM set, runs the next buffer [ICH5 PRM p.24]. Without bus mastering the
// channel makes no memory cycles: CIV and PICB stand still, FIFOE is set, PCM out repeats its
// last sample.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/audio_stream.h"
#include "machine/clock.h"
#include "machine/scheduler.h"
#include "machine/register_bytes.h"

namespace machine {

namespace ichreg {
// SR bits
constexpr uint8_t kDch = 0x01, kCelv = 0x02, kLvbci = 0x04, kBcis = 0x08, kFifoe = 0x10;
// CR bits
constexpr uint8_t kRpbm = 0x01, kRr = 0x02, kEnables = 0x1C;
}  // namespace ichreg

class IchBmChannel {
public:
    enum class Kind { PcmIn, PcmOut, Mic };
    // What a CR write with RPBM set does: level (the data sheet: it only runs a halted channel)
    // or advance (a known emulator's: every such write moves CIV to the next descriptor).
    enum class RunBit { Level, Advance };
    struct Bus {
        uint8_t* mem = nullptr;
        uint32_t memSize = 0;
        const WrittenBack* writtenBack = nullptr;  // memory as the last WBINVD left it
    };
    // What the channel asks of its function.
    struct Env {
        std::function<bool()> busMaster;  // PCI command bit 2
        std::function<bool()> linkRuns;   // AC-link frames go to and come from the codec
        std::function<uint32_t()> rate;   // the converter's rate now
        std::function<int()> samples;     // samples per frame
        std::function<int()> sampleBytes; // 2, or 4 for 20-bit containers
        // Brings every channel of the function up to the present, in the order their memory
        // cycles fall (what one writes, another may read); the channel's own event calls it.
        std::function<void()> syncAll;
    };
    static constexpr int kEntries = 32;

    // regs: the function's bus-master registers, the channel's at base; dac or adc: where the
    // frames go or come from (null: nowhere, as the mic channel's here).
    IchBmChannel(Kind kind, RegisterBytes& regs, uint8_t base, Bus bus, Scheduler& sched, const Clock& clock,
                 Env env, RunBit runBit, DacStream* dac, AdcStream* adc);
    IchBmChannel(const IchBmChannel&) = delete;
    IchBmChannel& operator=(const IchBmChannel&) = delete;

    // Software wrote LVI (its value before) or CR (the byte written, CR before). The channel has
    // been brought up to the present before.
    void lviWritten(uint8_t old);
    void crWritten(uint8_t written, uint8_t old);
    // The function's reset: registers and engine back to their reset state.
    void reset();

    // Brings the channel up to time t (never backwards), then its registers.
    void catchUp(Time t);
    // Reschedules the next buffer end after a change of rate or state.
    void replan();
    // In a transfer: running (RPBM set, also while it stands after its last valid buffer), or
    // halted by RPBM in the middle of its list (a pause), until RR.
    bool inTransfer() const { return rpbm() || (fetched_ && !(sr() & ichreg::kCelv)); }
    // Descriptor fetches whose bytes differ from what the last WBINVD wrote back.
    uint64_t unflushedFetches() const { return unflushed_; }
    // RR written while the channel ran (RPBM set, or not yet halted).
    uint64_t resetsWhileRunning() const { return resetsWhileRunning_; }

private:
    uint8_t reg(uint8_t off) const { return regs_[base_ + off]; }
    void setReg(uint8_t off, int width, uint32_t v) { regs_.set(base_ + off, width, v); }
    uint8_t sr() const { return reg(0x6); }
    void setSr(uint8_t bits) { setReg(0x6, 1, sr() | bits); }
    void clearSr(uint8_t bits) { setReg(0x6, 1, sr() & ~bits); }
    bool rpbm() const { return reg(0xB) & ichreg::kRpbm; }
    uint8_t civ() const { return reg(0x4); }
    uint8_t lvi() const { return reg(0x5); }

    // The entry at CIV becomes the current buffer.
    void fetch();
    void moveOn();  // CIV to the next entry, and its buffer fetched
    void bufferEnded();
    void service();
    void run();  // RPBM set on a halted channel
    int64_t framesLeft() const;
    void playFrames(int64_t n);
    void captureFrames(int64_t n);
    void filler(int64_t n, bool repeat);  // frames while halted with RPBM set or without bus mastering
    void showPosition();

    Kind kind_;
    RegisterBytes& regs_;
    uint8_t base_;
    Bus bus_;
    const Clock& clock_;
    Env env_;
    RunBit runBit_;
    DacStream* dac_;
    AdcStream* adc_;

    bool fetched_ = false;   // the buffer at CIV is loaded
    bool moveOn_ = false;    // CELV cleared by a new LVI while halted: the next run takes CIV + 1
    uint32_t bufAddr_ = 0;
    uint32_t bufLen_ = 0;    // samples
    bool ioc_ = false, bup_ = false;
    uint32_t done_ = 0;      // samples of the buffer sent or written
    int16_t last_[2] = {0, 0};  // PCM out: the last frame sent

    uint32_t rate_ = 0;
    uint64_t lastFrame_ = 0;  // converter frame the channel has been brought up to
    Time lastTime_ = 0;
    MovableEvent event_;
    bool inCatchUp_ = false;

    uint64_t unflushed_ = 0;
    uint64_t resetsWhileRunning_ = 0;
    std::vector<int16_t> scratch_;
};

}  // namespace machine
