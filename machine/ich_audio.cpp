#include "machine/ich_audio.h"

#include <algorithm>

namespace machine {

namespace {
using namespace ichreg;

constexpr uint32_t kColdReset = 0x02, kWarmReset = 0x04;
// GLOB_CNT: GIE, cold reset, warm reset, link shut-off and the resume interrupt enables; the
// ICH5 adds the third codec's enable, the PCM out channel count and mode, the S/PDIF slots.
constexpr uint32_t kGlobCntIch = 0x0000003F, kGlobCntIch5 = 0xC0F0007F;  // [ICH datasheet 12-10; ICH5 PRM p.43]
// GLOB_STA: GPI status change, the resume interrupts and read-completion time-out clear by
// writing 1; the two power-down semaphores are read/write; the rest reports.
constexpr uint32_t kGlobStaW1c = 0x00008C01, kGlobStaW1cIch5 = 0x20008C01;  // [ICH4 datasheet p.508]
constexpr uint32_t kGlobStaRw = 0x00030000;
}  // namespace

IchAudio::IchAudio(PortBus& ports, Scheduler& sched, const Clock& clock, Ac97Codec& codec, Settings s,
                   IchBmChannel::Bus bus, DacStream* dac, AdcStream* adc)
    : PciFunction({
          {0x00, 2, kVendor},
          {0x04, 2, 0x0000, 0x0005},     // I/O space, bus master [ICH datasheet 12-6]
          {0x06, 2, 0x0280, 0, 0xF900},  // fast back-to-back, medium DEVSEL; error bits RWC [HP guides]
          {0x09, 1, 0x00},               // class 04h/01h/00h: multimedia audio
          {0x0A, 1, 0x01},
          {0x0B, 1, 0x04},
          {0x10, 4, 0x00000001, 0x0000FF00},  // NAMBAR: 256 bytes of I/O [ICH datasheet 12-7]
          {0x14, 4, 0x00000001, 0x0000FFC0},  // NABMBAR: 64 bytes of I/O
          {0x2C, 2, 0x0000, 0xFFFF},          // subsystem vendor and ID: write-once
          {0x2E, 2, 0x0000, 0xFFFF},
          {0x3C, 1, 0x00, 0xFF},
          {0x3D, 1, 0x02},  // INTB# [HP guides]
      }),
      sched_(sched), clock_(clock), ports_(ports), codec_(codec), settings_(s),
      nam_(ports, 0x100,
           {0, 0, [this](uint16_t off, int w) { return mixerRead(off, w); },
            [this](uint16_t off, uint32_t v, int w) { mixerWrite(off, v, w); }}),
      nabm_(ports, 0x40,
            {0, 0, [this](uint16_t off, int w) { return busMasterRead(off, w); },
             [this](uint16_t off, uint32_t v, int w) { busMasterWrite(off, v, w); }}) {
    if (ich5()) {
        addRows({
            {0x02, 2, 0x24D5},
            {0x04, 2, 0x0000, 0x0007},             // memory space too
            {0x06, 2, 0x0290, 0, 0xF900},           // with a capability list (chosen: the list needs bit 4)
            {0x08, 1, 0x02},
            {0x18, 4, 0x00000000, 0xFFFFFE00},      // MMBAR: 512 bytes of memory [ICH4 datasheet p.473]
            {0x1C, 4, 0x00000000, 0xFFFFFF00},      // MBBAR: 256 bytes of memory
            {0x34, 1, 0x50},                        // capability list at 50h [ICH4 datasheet p.475]
            {0x40, 1, 0x09, 0x0F},                  // codec IDs of AC_SDIN1 and AC_SDIN2 [ICH4 datasheet p.480]
            {0x41, 1, 0x00, 0x01},                  // IOSE: the I/O BARs decode only while set [ICH4 datasheet p.473]
            {0x50, 1, 0x01},                        // power management capability, the last in the list
            {0x52, 2, 0xC9C2},                      // PMC: version, D1/D2 not supported, PME from D3
            {0x54, 2, 0x0000, 0x0103, 0x8000},      // PCS: power state, PME enable, PME status [ICH7 PRM p.74]
        });
    } else {
        addRows({{0x02, 2, 0x2415}, {0x08, 1, 0x01}});  // no capability list [HP guides; QEMU's 82801AA]
    }
    // Channels: the descriptor list base (8-byte aligned), the index the engine is at, the last
    // valid index, status (DCH at reset; LVBCI, BCIS, FIFOE clear by writing 1), samples left,
    // the prefetched index, control (run, reset, the three interrupt enables) [ICH datasheet 12-9]
    for (uint8_t b : {kPcmIn, kPcmOut, kMic})
        bm_.addRows({
            {static_cast<uint16_t>(b + kBdbar), 4, 0, 0xFFFFFFF8},
            {static_cast<uint16_t>(b + kCiv), 1, 0},
            {static_cast<uint16_t>(b + kLvi), 1, 0, 0x1F},
            {static_cast<uint16_t>(b + kSr), 2, 0x0001, 0, 0x001C},
            {static_cast<uint16_t>(b + kPicb), 2, 0},
            {static_cast<uint16_t>(b + kPiv), 1, 0},
            {static_cast<uint16_t>(b + kCr), 1, 0, 0x1D},
        });
    bm_.addRows({
        {kGlobCnt, 4, 0, ich5() ? kGlobCntIch5 : kGlobCntIch},
        {kGlobSta, 4, 0, kGlobStaRw, ich5() ? kGlobStaW1cIch5 : kGlobStaW1c},
    });
    codec_.setResetLine(true);  // GLOB_CNT resets with the AC'97 cold reset asserted
    using Kind = IchBmChannel::Kind;
    for (int ch = 0; ch < kChannels; ++ch) {
        auto kind = ch == 0 ? Kind::PcmIn : ch == 1 ? Kind::PcmOut : Kind::Mic;
        IchBmChannel::Env env;
        env.busMaster = [this] { return busMaster_; };
        env.linkRuns = [this] { return linkUp() && codec_.ready(); };
        // The mic ADC runs at 48 kHz (none of the codecs here has variable-rate mic input).
        env.rate = kind == Kind::PcmOut  ? std::function<uint32_t()>([this] { return codec_.dacRate(); })
                   : kind == Kind::PcmIn ? std::function<uint32_t()>([this] { return codec_.adcRate(); })
                                         : std::function<uint32_t()>([] { return 48000u; });
        env.samples = kind == Kind::PcmOut ? std::function<int()>([this] { return pcmOutSamples(); })
                                           : std::function<int()>([kind] { return kind == Kind::PcmIn ? 2 : 1; });
        env.sampleBytes = kind == Kind::PcmOut ? std::function<int()>([this] { return pcmOutSampleBytes(); })
                                               : std::function<int()>([] { return 2; });
        env.syncAll = [this] { sync(); };
        // The mic channel's slot carries nothing: these codecs have no dedicated mic ADC.
        channels_[ch] = std::make_unique<IchBmChannel>(kind, bm_, static_cast<uint8_t>(ch << 4), bus, sched_, clock_,
                                                       std::move(env), s.runBit, kind == Kind::PcmOut ? dac : nullptr,
                                                       kind == Kind::PcmIn ? adc : nullptr);
    }
    codec_.addChangeListener([this] { sync(); });
}

void IchAudio::sync() {
    Time now = clock_.now();
    channels_[1]->catchUp(now);
    channels_[2]->catchUp(now);
    channels_[0]->catchUp(now);
}

void IchAudio::replan() {
    for (auto& c : channels_) c->replan();
}

// GLOB_CNT bits 21-20 (2, 4 or 6 channels) and 23-22 (16-bit, or 20-bit in 32-bit containers
// with the data in the upper bits) shape PCM out on the ICH5 [ICH5 PRM p.43]. The reserved
// values are taken as 2 channels and as 32-bit containers (chosen).
int IchAudio::pcmOutSamples() const {
    if (!ich5()) return 2;
    uint32_t n = globCnt() >> 20 & 3;
    return n == 1 ? 4 : n == 2 ? 6 : 2;
}

int IchAudio::pcmOutSampleBytes() const { return ich5() && (globCnt() >> 22 & 3) ? 4 : 2; }

IchAudio::~IchAudio() {
    if (warmResetEvent_) sched_.cancel(warmResetEvent_);
}

void IchAudio::biosSetup(const Boot& b) {
    configWriteWide(0x2C, 2, b.subsystemVendor);
    configWriteWide(0x2E, 2, b.subsystem);
    if (ich5()) configWriteWide(0x41, 1, 0x01);
    configWriteWide(0x10, 4, b.nambar);
    configWriteWide(0x14, 4, b.nabmbar);
    configWriteWide(0x3C, 1, b.irqLine);
    configWriteWide(0x04, 2, b.busMaster ? 0x0005 : 0x0001);
    bm_.set(kGlobCnt, 4, b.globCnt & (ich5() ? kGlobCntIch5 : kGlobCntIch) & ~kWarmReset);
    // POST ran long before the program: a released codec is ready by now.
    if (b.globCnt & kColdReset) codec_.bootReady();
    if (b.d3hot && ich5()) configWriteWide(0x54, 2, 0x0003);
}

// In D3hot the function answers configuration cycles only; on the way back to D0 it resets.
// What survives the reset: the write-once subsystem IDs [ICH4 datasheet p.475], the PME context
// (PMEE, PMES), whose register sits in the resume well [ICH7 PRM p.74], and GLOB_STA's AC_SDIN2
// resume interrupt [ICH4 datasheet p.508]. Intel does not say whether the BARs survive; we
// reset them with the rest, which is why software sets them up again.
void IchAudio::functionReset() {
    sync();
    uint8_t keep[4];
    std::copy(cfg_ + 0x2C, cfg_ + 0x30, keep);
    uint8_t pme = cfg_[0x55] & 0x81;
    resetConfig();
    std::copy(keep, keep + 4, cfg_ + 0x2C);
    cfg_[0x55] |= pme;
    uint32_t s2ri = bm_.get(kGlobSta, 4) & 0x20000000;
    bm_.reset();
    bm_.set(kGlobSta, 4, s2ri);
    codec_.setResetLine(true);
    linkFreeAt_ = 0;
    cas_ = false;
    busMaster_ = false;
    for (auto& c : channels_) c->reset();
    updateDecode();
}

uint8_t IchAudio::writableBits(uint8_t reg) const {
    if (reg >= 0x2C && reg <= 0x2F && svidWritten_[reg - 0x2C]) return 0;
    // NAMBAR and NABMBAR are read-only until IOSE is set [ICH4 datasheet p.473].
    if (ich5() && reg >= 0x10 && reg <= 0x17 && !(cfg_[0x41] & 0x01)) return 0;
    return PciFunction::writableBits(reg);
}

void IchAudio::configWritten(uint8_t reg, uint8_t old) {
    // The subsystem IDs take one write; the bus writes a word as its two bytes, so the lock is
    // per byte.
    if (reg >= 0x2C && reg <= 0x2F) svidWritten_[reg - 0x2C] = true;
    if (ich5() && reg == 0x54) {
        uint8_t state = cfg_[0x54] & 0x03;
        // States 01 and 10 (D1, D2) complete but are discarded [ICH7 PRM p.74].
        if (state == 0x01 || state == 0x02) cfg_[0x54] = static_cast<uint8_t>((cfg_[0x54] & ~0x03) | (old & 0x03));
        else if (state == 0x00 && (old & 0x03) == 0x03) functionReset();
    }
    if (reg == 0x04 || (reg >= 0x10 && reg <= 0x15) || reg == 0x41 || reg == 0x54) updateDecode();
    // Bus mastering: the channels run up to now as they were, then go on as it says.
    if (reg == 0x04 && bool(cfg_[0x04] & 0x04) != busMaster_) {
        sync();
        busMaster_ = cfg_[0x04] & 0x04;
        sync();
        replan();
    }
}

// I/O decode needs the command register's I/O enable, on the ICH5 also IOSE and power state D0.
void IchAudio::updateDecode() {
    bool on = (cfg_[0x04] & 0x01) && (!ich5() || ((cfg_[0x41] & 0x01) && powerState() == 0));
    nam_.update(on, mixerBase());
    nabm_.update(on, busMasterBase());
}

// The codec answers a read when the link runs and its data come back on an input the chip has.
// The codec on AC_SDIN2 answers in the primary window: it is strapped as the primary codec
// (ID 00), so the chip routes the primary window's reads to that input and its ready bit is
// GLOB_STA bit 28, the bit the i865 configuration polls.
bool IchAudio::codecReadable() const {
    int inputs = ich5() ? 3 : 2;
    return linkUp() && codec_.ready() && settings_.codecInput < inputs;
}

uint32_t IchAudio::globSta() const {
    uint32_t v = bm_.get(kGlobSta, 4);
    // PCM in, PCM out and mic interrupts follow their channel's status bits.
    for (int ch = 0; ch < kChannels; ++ch)
        if (bm_[ch * 0x10 + kSr] & 0x1C) v |= 1u << (5 + ch);
    static constexpr uint32_t kReady[3] = {kPrimaryReady, kSecondaryReady, kTertiaryReady};
    if (codecReadable()) v |= kReady[settings_.codecInput];
    if (ich5()) {
        v |= static_cast<uint32_t>(settings_.caps & 0x0F) << 20;
        // BCS: no transition on BIT_CLK for four PCI clocks (Intel 82801DB ICH4 datasheet,
        // 15.2.9 GLOB_STA, the register the audio and modem functions share, bit 27). The codec
        // starts BIT_CLK when RESET# is released and stops it in PR4 (AC '97 revision 2.3, 3.6.1
        // cold reset, and the AC-link low power mode); with the link shut off the ICH's inputs
        // are off.
        if (!(linkUp() && codec_.bitClockRuns())) v |= kBitClockStopped;
    }
    return v;
}

int64_t IchAudio::nextFrame() {
    Time start = std::max(clock_.now(), linkFreeAt_);
    if (start > clock_.now()) ports_.stall(start);
    return acLinkFrameAt(start);
}

// Only 16-bit accesses reach the codec, whose registers are words [ICH7 PRM p.75]; other widths
// read all ones and are dropped (as QEMU's 82801AA does). A read stalls the processor until its
// data return in the frame after the command; a codec that does not answer within four frames
// gives FFFFh and sets RCS [ICH4 datasheet p.508]. A write holds the link for its frame.
uint32_t IchAudio::mixerRead(uint16_t offset, int width) {
    if (width != 2 || (offset & 1)) return width == 4 ? 0xFFFFFFFF : (1u << (8 * width)) - 1;
    int64_t n = nextFrame();
    uint16_t v = 0xFFFF;
    Time done;
    if (offset < 0x80 && codecReadable()) {
        v = codec_.read(static_cast<uint8_t>(offset));
        done = acLinkFrameStart(n + 2);
    } else {
        bm_.set(kGlobSta, 4, bm_.get(kGlobSta, 4) | kReadTimeOut);
        done = acLinkFrameStart(n + 5);
    }
    linkFreeAt_ = done;
    codecAccessEnds(done);
    ports_.stall(done);
    return v;
}

void IchAudio::mixerWrite(uint16_t offset, uint32_t value, int width) {
    if (width != 2 || (offset & 1)) return;
    int64_t n = nextFrame();
    // No secondary codec on these boards: a write to 80h-FEh goes out and nothing takes it.
    if (offset < 0x80 && linkUp() && codec_.ready()) {
        codec_.write(static_cast<uint8_t>(offset), static_cast<uint16_t>(value));
        sync();  // a new rate takes effect from the moment of the write
        replan();
    }
    linkFreeAt_ = acLinkFrameStart(n + 1);
    codecAccessEnds(linkFreeAt_);
}

// A semaphore taken before the access is freed when the access completes.
void IchAudio::codecAccessEnds(Time done) {
    if (!casHeld()) cas_ = false;
    if (cas_) casClearAt_ = std::min(casClearAt_, done);
}

uint8_t IchAudio::busMasterByte(uint8_t off) const {
    if (off >= kGlobSta && off < kGlobSta + 4) return static_cast<uint8_t>(globSta() >> (8 * (off - kGlobSta)));
    if (off == kCas) return casHeld() ? 0x01 : 0x00;
    return off < bm_.size() ? bm_[off] : 0;
}

uint32_t IchAudio::peekBusMaster(uint8_t offset, int width) const {
    return readBytes(width, [&](int i) { return busMasterByte(static_cast<uint8_t>(offset + i)); });
}

// Every access to the channels' or the global registers brings all channels up to the present
// together: one channel alone would write memory for a time another has yet to read it at (PCM
// in filling a buffer PCM out plays would be heard before it was captured). An access to one
// channel's registers gives that channel, to be replanned.
IchBmChannel* IchAudio::syncFor(uint16_t offset, int width) {
    if (offset < kCas) sync();
    auto last = static_cast<uint16_t>(offset + width - 1);
    if (last < kGlobCnt && offset >> 4 == last >> 4) return channels_[offset >> 4].get();
    return nullptr;
}

uint32_t IchAudio::busMasterRead(uint16_t offset, int width) {
    syncFor(offset, width);
    uint32_t v = peekBusMaster(static_cast<uint8_t>(offset), width);
    // CAS: reading returns the semaphore and takes it; the next codec access frees it [ICH4 datasheet p.508].
    if (offset <= kCas && offset + width > kCas) {
        cas_ = true;
        casClearAt_ = kNever;
    }
    return v;
}

void IchAudio::busMasterWrite(uint16_t offset, uint32_t value, int width) {
    syncFor(offset, width);
    writeBytes(value, width, [&](int i, uint8_t b) { busMasterWriteByte(static_cast<uint8_t>(offset + i), b); });
    // A buffer of length 0 the write began ends at once.
    if (IchBmChannel* c = syncFor(offset, width)) c->replan();
    else replan();
}

void IchAudio::busMasterWriteByte(uint8_t off, uint8_t v) {
    if (off >= bm_.size() || off == kCas) return;
    uint8_t old = bm_.write(off, v);
    if (off < kGlobCnt) {
        IchBmChannel& c = *channels_[off >> 4];
        // RR resets the channel's registers but the interrupt enables, and clears itself [ICH5 PRM p.24].
        if ((off & 0x0F) == kCr) c.crWritten(v, old);
        else if ((off & 0x0F) == kLvi) c.lviWritten(old);
        return;
    }
    if (off == kGlobCnt) globCntWritten(old);
}

// GLOB_CNT bit 1 drives the codec's RESET#; bit 2 (warm reset) holds SYNC high to wake the
// link and clears itself once BIT_CLK runs again, a frame later (chosen).
void IchAudio::globCntWritten(uint8_t old) {
    uint8_t v = bm_[kGlobCnt];
    if (!(v & kColdReset)) codec_.setResetLine(true);
    else if (!(old & kColdReset)) codec_.setResetLine(false);
    if ((v & kWarmReset) && !(old & kWarmReset)) {
        if (v & kColdReset) codec_.warmReset();
        if (warmResetEvent_) sched_.cancel(warmResetEvent_);
        warmResetEvent_ = sched_.at(acLinkFrameStart(acLinkFrameAt(clock_.now()) + 1), [this] {
            warmResetEvent_ = 0;
            bm_.set(kGlobCnt, 1, bm_[kGlobCnt] & ~kWarmReset);
        });
    }
}

}  // namespace machine
