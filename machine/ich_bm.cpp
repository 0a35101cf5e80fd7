#include "machine/ich_bm.h"

#include <algorithm>

namespace machine {

namespace {
using namespace ichreg;
constexpr uint8_t kBdbar = 0x0, kCiv = 0x4, kLvi = 0x5, kSr = 0x6, kPicb = 0x8, kPiv = 0xA, kCr = 0xB;
}  // namespace

IchBmChannel::IchBmChannel(Kind kind, RegisterBytes& regs, uint8_t base, Bus bus, Scheduler& sched,
                           const Clock& clock, Env env, RunBit runBit, DacStream* dac, AdcStream* adc)
    : kind_(kind), regs_(regs), base_(base), bus_(bus), clock_(clock), env_(std::move(env)),
      runBit_(runBit), dac_(dac), adc_(adc), event_(sched, [this] {
          if (env_.syncAll) env_.syncAll();
          else catchUp(clock_.now());
          replan();
      }) {
    rate_ = env_.rate();
    lastFrame_ = frameAt(clock_.now(), rate_);
    lastTime_ = clock_.now();
}

void IchBmChannel::reset() {
    fetched_ = moveOn_ = false;
    bufAddr_ = bufLen_ = done_ = 0;
    ioc_ = bup_ = false;
    last_[0] = last_[1] = 0;
    replan();
}

void IchBmChannel::fetch() {
    uint32_t at = (regs_.get(base_ + kBdbar, 4) & ~7u) + 8u * civ();
    uint8_t d[8];
    for (uint32_t i = 0; i < 8; ++i) d[i] = at + i < bus_.memSize ? bus_.mem[at + i] : 0xFF;  // no memory: all ones
    if (!bus_.writtenBack || !bus_.writtenBack->holds(at, d, 8)) ++unflushed_;
    bufAddr_ = static_cast<uint32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24) & ~1u;
    bufLen_ = static_cast<uint32_t>(d[4] | d[5] << 8);
    ioc_ = d[7] & 0x80;
    bup_ = d[7] & 0x40;
    done_ = 0;
    fetched_ = true;
    setReg(kPiv, 1, (civ() + 1u) & 31u);
    showPosition();
}

void IchBmChannel::moveOn() {
    setReg(kCiv, 1, (civ() + 1u) & 31u);
    fetch();
}

void IchBmChannel::bufferEnded() {
    if (ioc_) setSr(kBcis);
    if (civ() == lvi()) setSr(kLvbci | kCelv | kDch);  // halted after the last valid buffer
    else moveOn();
}

// Work that waits for the bus: the buffer at CIV, or the one after it once a new LVI came.
void IchBmChannel::service() {
    if (!rpbm() || (sr() & kCelv) || !env_.busMaster()) return;
    if (moveOn_) {
        moveOn_ = false;
        moveOn();
    } else if (!fetched_) {
        fetch();
    }
}

void IchBmChannel::run() {
    if (!(sr() & kCelv)) clearSr(kDch);
    service();
}

void IchBmChannel::crWritten(uint8_t written, uint8_t old) {
    if (written & kRr) {
        // Intel asks for a halted channel first [ICH5 PRM p.24]; the reset happens anyway.
        if ((old & kRpbm) || !(sr() & kDch)) ++resetsWhileRunning_;
        regs_.reset(base_, kCr);
        setReg(kCr, 1, written & kEnables);
        reset();
        return;
    }
    bool was = old & kRpbm, now = written & kRpbm;
    if (now && runBit_ == RunBit::Advance) {
        // The emulator's run write: CIV takes the prefetched index and its buffer begins.
        setReg(kCiv, 1, reg(kPiv));
        clearSr(kCelv | kDch);
        moveOn_ = false;
        fetched_ = false;
        service();
    } else if (now && !was) {
        run();
    } else if (!now && was) {
        setSr(kDch);
    }
    replan();
}

void IchBmChannel::lviWritten(uint8_t old) {
    if (lvi() == old || !(sr() & kCelv)) return;
    // A new last valid index ends the halt after the last valid buffer: the next one follows.
    clearSr(kCelv);
    moveOn_ = true;
    if (rpbm()) run();
    replan();
}

int64_t IchBmChannel::framesLeft() const {
    auto n = static_cast<uint32_t>(env_.samples());
    return (bufLen_ - done_ + n - 1) / n;
}

void IchBmChannel::playFrames(int64_t n) {
    int ch = env_.samples(), bytes = env_.sampleBytes();
    scratch_.resize(2 * static_cast<size_t>(n));
    auto sample = [&](uint32_t s) -> int16_t {
        if (s >= bufLen_) return 0;
        uint32_t at = bufAddr_ + s * static_cast<uint32_t>(bytes) + static_cast<uint32_t>(bytes - 2);  // 20-bit: the upper half
        uint8_t lo = at < bus_.memSize ? bus_.mem[at] : 0xFF, hi = at + 1 < bus_.memSize ? bus_.mem[at + 1] : 0xFF;
        return static_cast<int16_t>(lo | hi << 8);
    };
    for (int64_t k = 0; k < n; ++k) {
        scratch_[2 * k] = sample(done_);
        scratch_[2 * k + 1] = sample(done_ + 1);
        done_ = std::min<uint32_t>(done_ + static_cast<uint32_t>(ch), bufLen_);
    }
    last_[0] = scratch_[2 * (n - 1)];
    last_[1] = scratch_[2 * (n - 1) + 1];
    if (dac_) dac_->put(rate_, lastFrame_ + 1, scratch_.data(), static_cast<size_t>(n));
    lastFrame_ += static_cast<uint64_t>(n);
}

void IchBmChannel::captureFrames(int64_t n) {
    int ch = env_.samples();
    scratch_.assign(2 * static_cast<size_t>(n), 0);
    if (adc_) adc_->take(rate_, lastFrame_ + 1, static_cast<size_t>(n), scratch_.data());
    for (int64_t k = 0; k < n; ++k)
        for (int c = 0; c < ch; ++c, ++done_) {
            if (done_ >= bufLen_) break;
            uint32_t at = bufAddr_ + 2 * done_;
            auto v = static_cast<uint16_t>(scratch_[2 * k + c]);
            if (at < bus_.memSize) bus_.mem[at] = static_cast<uint8_t>(v);
            if (at + 1 < bus_.memSize) bus_.mem[at + 1] = static_cast<uint8_t>(v >> 8);
        }
    lastFrame_ += static_cast<uint64_t>(n);
}

// PCM out sends its last frame again (after the last valid buffer, zeros when its BUP is set);
// PCM in drops what the codec sends.
void IchBmChannel::filler(int64_t n, bool repeat) {
    if (dac_) {
        dac_->starve(static_cast<uint64_t>(n));
        if (repeat && (last_[0] || last_[1])) {
            constexpr int64_t kChunk = 4096;
            scratch_.resize(2 * kChunk);
            for (int64_t k = 0; k < kChunk; ++k) scratch_[2 * k] = last_[0], scratch_[2 * k + 1] = last_[1];
            for (int64_t k = 0; k < n; k += kChunk)
                dac_->put(rate_, lastFrame_ + 1 + static_cast<uint64_t>(k), scratch_.data(),
                          static_cast<size_t>(std::min(kChunk, n - k)));
        }
    }
    if (adc_) adc_->lose(static_cast<uint64_t>(n));
}

void IchBmChannel::showPosition() { setReg(kPicb, 2, bufLen_ - done_); }

void IchBmChannel::catchUp(Time t) {
    if (inCatchUp_) return;
    inCatchUp_ = true;
    struct Done { bool& f; ~Done() { f = false; } } done{inCatchUp_};
    t = std::max(t, lastTime_);
    uint32_t r = env_.rate();
    if (r != rate_) {  // the converter changed its rate when the channel was last brought up
        rate_ = r;
        lastFrame_ = frameAt(lastTime_, r);
    }
    uint64_t target = frameAt(t, rate_);
    for (int idle = 0; idle < 4 * kEntries;) {
        service();
        bool runs = rpbm() && rate_ > 0 && env_.linkRuns();
        bool moving = runs && fetched_ && !(sr() & kCelv) && env_.busMaster();
        if (moving && framesLeft() == 0) {  // a buffer whose last sample has gone
            bufferEnded();
            ++idle;
            continue;
        }
        if (lastFrame_ >= target) break;
        auto room = static_cast<int64_t>(target - lastFrame_);
        if (!runs) {
            lastFrame_ = target;
        } else if (sr() & kCelv) {
            filler(room, !bup_);
            lastFrame_ = target;
        } else if (!moving) {  // no bus mastering: nothing reaches memory
            setSr(kFifoe);
            filler(room, true);
            lastFrame_ = target;
        } else {
            int64_t n = std::min(framesLeft(), room);
            if (kind_ == Kind::PcmOut) playFrames(n);
            else captureFrames(n);
            idle = 0;
        }
    }
    showPosition();
    lastTime_ = t;
}

void IchBmChannel::replan() {
    Time at = kNever;
    if (rpbm() && fetched_ && !(sr() & kCelv) && rate_ > 0 && env_.busMaster() && env_.linkRuns())
        at = std::max(frameTime(lastFrame_ + static_cast<uint64_t>(framesLeft()), rate_), lastTime_);
    event_.set(at);
}


}  // namespace machine
