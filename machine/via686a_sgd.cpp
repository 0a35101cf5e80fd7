/*
 * Plays a descriptor table in memory out to a DAC, or fills the buffers it names from an ADC,
 * working out on demand what has passed since the last look. catchUp is the engine: it turns
 * elapsed time into converter frames and moves them in runs that stop where an entry ends, a flag
 * shows or a descriptor is due, and fetch loads each entry. The status, count and pointer reads,
 * control and clearStatus call catchUp first; the last two then replan the one event. Stream
 * positions such as pos_ and entStart_ count frames since the start, lastFrame_ counts the
 * converter's own.
 */
#include "machine/via686a_sgd.h"

#include <algorithm>
#include <cstring>

namespace machine {

namespace {
constexpr uint8_t kEol = 0x80, kFlag = 0x40, kStop = 0x20;  // descriptor bits 31-29, shifted down
constexpr int kTableEntries = 256;  // the index counts in 8 bits
constexpr int kMaxEmptyEntries = kTableEntries;  // a table of nothing but empty entries ends the channel
}  // namespace

SgdChannel::SgdChannel(Dir dir, Bus bus, Scheduler& sched, const Clock& clock, std::function<uint32_t()> rate,
                       DacStream* dac, AdcStream* adc)
    : dir_(dir), bus_(bus), clock_(clock), rateOf_(std::move(rate)), dac_(dac), adc_(adc),
      event_(sched, [this] {
          catchUp(clock_.now());
          replan();
      }) {
    rate_ = rateOf_();
}

void SgdChannel::setStatus(uint8_t bits) {
    status_ |= bits;
    if (onStatus) onStatus();
}

uint8_t SgdChannel::status() {
    catchUp(clock_.now());
    return static_cast<uint8_t>((active_ ? 0x80 : 0) | (paused_ ? 0x40 : 0) | (status_ & 0x0F));
}

uint32_t SgdChannel::currentCount() {
    catchUp(clock_.now());
    int bpf = bytesPerFrame();
    int64_t done;
    // Playback counts what the DMA has fetched, a FIFO ahead of pos_. For an entry of 64 bytes, 16
    // frames, with 4 played: 4 + 8 = 12 frames or 48 bytes are done and 16 bytes are left. The
    // clamp keeps short entries within their own length.
    if (dir_ == Dir::Read) done = std::clamp<int64_t>(pos_ + kFifoFrames - entStart_, 0, entFrames_);
    else done = written_ - entStart_;
    uint32_t left = entBytes_ - static_cast<uint32_t>(done * bpf);
    return static_cast<uint32_t>(index_) << 24 | (left & 0x00FFFFFF);
}

uint32_t SgdChannel::currentPointer() {
    catchUp(clock_.now());
    return active_ ? runBase_ + 8u * (index_ + 1u) : base_;
}

void SgdChannel::fetch(uint8_t index, int64_t streamStart) {
    index_ = index;
    uint32_t at = runBase_ + 8u * index;
    uint8_t d[8];
    for (int i = 0; i < 8; ++i) d[i] = at + i < bus_.memSize ? bus_.mem[at + i] : 0xFF;  // no memory: all ones
    if (!bus_.writtenBack || !bus_.writtenBack->holds(at, d, 8)) ++unflushed_;
    entAddr_ = static_cast<uint32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24);
    uint32_t count = static_cast<uint32_t>(d[4] | d[5] << 8 | d[6] << 16);
    entFlags_ = d[7] & (kEol | kFlag | kStop);
    entBytes_ = count;
    entStart_ = streamStart;
    // A trailing part of a frame is never moved: 10 bytes of 16-bit stereo make 2 frames, and 2
    // bytes stay in the count.
    entFrames_ = count / static_cast<uint32_t>(bytesPerFrame());
    idleFetches_ = entFrames_ ? 0 : idleFetches_ + 1;
    if (dir_ == Dir::Read) {
        int select = type_ >> 2 & 3;
        int64_t end = entStart_ + entFrames_;
        // For an entry of frames 0 to 99 the flag shows at 92, 93 or 100, by type bits 3-2. In an
        // entry shorter than the FIFO that could lie in the past, so it is raised to pos_.
        int64_t at2 = select == 0 ? end - kFifoFrames : select == 2 ? end - (kFifoFrames - 1) : end;
        segs_.push_back({entStart_, entFrames_, entAddr_, entFlags_, std::max(at2, pos_), false});
    } else {
        written_ = pos_;
    }
}

void SgdChannel::start(Time t) {
    // Latched here: the restarts in endOfList stay on this table, and a base written meanwhile
    // counts from the next start.
    runBase_ = base_;
    active_ = true;
    held_ = false;
    started_ = true;
    pos_ = 0;
    segs_.clear();
    fifo_.clear();
    rfifo_.clear();
    fetched_ = 0;
    written_ = 0;
    idleFetches_ = 0;
    rate_ = rateOf_();
    lastFrame_ = frameAt(t, rate_);  // the first frame is the next one
    lastTime_ = t;
    fetch(0, 0);
    if (dir_ == Dir::Read) {
        // Before topUp, so that entries shorter than the FIFO are passed and it is filled across
        // them.
        readPoints();
        topUp();
    } else if (entFrames_ == 0) {
        entryEnded();
    }
}

void SgdChannel::endOfList() {
    setStatus(0x02);
    if ((type_ & 0x80) || queued_) {  // auto-start, or a start that came while active
        queued_ = false;
        status_ &= static_cast<uint8_t>(~0x08);
        segs_.clear();
        // Stream positions run on across the restart: if the last entry ended at frame 100,
        // descriptor 0 begins there.
        fetch(0, entStart_ + entFrames_);
    } else {
        active_ = false;
    }
}

bool SgdChannel::readPoints() {
    bool movedOn = false;
    for (int guard = 0; active_ && !held_; ++guard) {
        bool any = false;
        // The flags are kept per entry in segs_ because the DMA may be on the next entry when an
        // earlier one's flag shows.
        for (auto& s : segs_)
            if ((s.flags & kFlag) && !s.flagDone && pos_ >= s.flagAt) {
                s.flagDone = true;
                setStatus(0x01);
                any = true;
            }
        int64_t end = entStart_ + entFrames_;
        bool stopper = entFlags_ & (kEol | kStop);
        // An entry stays until its frames are played and its flag has shown; the last one is never
        // dropped, as the DMA is on it.
        while (segs_.size() > 1 && segs_.front().start + segs_.front().frames <= pos_ &&
               (!(segs_.front().flags & kFlag) || segs_.front().flagDone))
            segs_.pop_front();
        if (!stopper && pos_ >= end - kFifoFrames) {  // the DMA has fetched the entry: the next one
            // Empty entries do not move the end, so only this count stops a table made of them
            // from looping here.
            if (idleFetches_ >= kMaxEmptyEntries) {
                active_ = false;
                break;
            }
            fetch(static_cast<uint8_t>(index_ + 1), end);
            movedOn = true;
            continue;
        }
        if (stopper && pos_ >= end) {
            if (entFlags_ & kEol) {
                if (idleFetches_ >= kMaxEmptyEntries) {
                    active_ = false;
                    break;
                }
                endOfList();
            } else {
                held_ = true;
                setStatus(0x04);
            }
            movedOn = true;
            continue;
        }
        if (!any || guard > 4 * kTableEntries) break;
    }
    return movedOn;
}

int64_t SgdChannel::nextReadPoint() const {
    // With an entry of frames 0 to 99 and its flag at 100, the points are 92 (the next fetch) and
    // then 100 (the flag). The result is at least one frame ahead, so that each pass of catchUp
    // makes progress.
    int64_t end = entStart_ + entFrames_;
    int64_t p = (entFlags_ & (kEol | kStop)) ? end : end - kFifoFrames;
    for (auto& s : segs_)
        if ((s.flags & kFlag) && !s.flagDone) p = std::min(p, s.flagAt);
    return std::max(p, pos_ + 1);
}

void SgdChannel::fetchFrame(int64_t x, int16_t& l, int16_t& r) const {
    l = r = 0;
    for (auto& s : segs_) {
        if (x < s.start || x >= s.start + s.frames) continue;
        int bpf = bytesPerFrame();
        uint32_t at = s.addr + static_cast<uint32_t>((x - s.start) * bpf);
        uint8_t raw[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // no memory there: all ones
        for (int i = 0; i < bpf; ++i)
            if (at + i < bus_.memSize) raw[i] = bus_.mem[at + i];
        bool stereo = type_ & 0x10;
        if (type_ & 0x20) {
            l = static_cast<int16_t>(raw[0] | raw[1] << 8);
            r = stereo ? static_cast<int16_t>(raw[2] | raw[3] << 8) : l;
        } else {  // 8-bit samples are unsigned
            l = static_cast<int16_t>((raw[0] - 128) * 256);
            r = stereo ? static_cast<int16_t>((raw[1] - 128) * 256) : l;
        }
        return;
    }
}

// What the FIFO holds was read from memory when it was fetched; frames fetched and played since
// the channel was last brought up are read now.
void SgdChannel::readFrames(int64_t n) {
    scratch_.resize(2 * static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        if (!rfifo_.empty()) {
            scratch_[2 * k] = rfifo_[0];
            scratch_[2 * k + 1] = rfifo_[1];
            rfifo_.pop_front();
            rfifo_.pop_front();
        } else {
            fetchFrame(pos_ + k, scratch_[2 * k], scratch_[2 * k + 1]);
        }
    }
    if (dac_) dac_->put(rate_, lastFrame_ + 1, scratch_.data(), static_cast<size_t>(n));
    pos_ += n;
    lastFrame_ += static_cast<uint64_t>(n);
    // A run can outlast the FIFO: with 8 frames fetched and 20 played, 12 came straight from
    // memory, and topUp must not start before frame 20.
    fetched_ = std::max(fetched_, pos_);
}

void SgdChannel::topUp() {
    int64_t want = std::min(pos_ + kFifoFrames, entStart_ + entFrames_);
    for (; fetched_ < want; ++fetched_) {
        int16_t l, r;
        fetchFrame(fetched_, l, r);
        rfifo_.push_back(l);
        rfifo_.push_back(r);
    }
}

void SgdChannel::writeFrames(int64_t n) {
    size_t old = fifo_.size();
    fifo_.resize(old + 2 * static_cast<size_t>(n));
    if (adc_) adc_->take(rate_, lastFrame_ + 1, static_cast<size_t>(n), fifo_.data() + old);
    else std::fill(fifo_.begin() + static_cast<long>(old), fifo_.end(), int16_t(0));
    pos_ += n;
    lastFrame_ += static_cast<uint64_t>(n);
    flushLine(false);
}

void SgdChannel::flushLine(bool whole) {
    // Lines are counted from the entry's start: for an entry at 100 and pos_ 121, 21 / 8 * 8 = 16,
    // so memory is filled up to 116 and 5 frames wait.
    int64_t upTo = whole ? pos_ : entStart_ + (pos_ - entStart_) / kFifoFrames * kFifoFrames;
    int64_t k = upTo - written_;
    if (k <= 0) return;
    int bpf = bytesPerFrame();
    bool wide = type_ & 0x20, stereo = type_ & 0x10;
    for (int64_t i = 0; i < k; ++i) {
        int16_t l = fifo_[2 * i], r = fifo_[2 * i + 1];
        uint8_t raw[4];
        if (wide) {
            raw[0] = static_cast<uint8_t>(l);
            raw[1] = static_cast<uint8_t>(l >> 8);
            raw[2] = static_cast<uint8_t>(r);
            raw[3] = static_cast<uint8_t>(r >> 8);
        } else {
            raw[0] = static_cast<uint8_t>((l >> 8) + 128);
            raw[1] = static_cast<uint8_t>((r >> 8) + 128);
        }
        if (!stereo && !wide) raw[0] = static_cast<uint8_t>((l >> 8) + 128);
        uint32_t at = entAddr_ + static_cast<uint32_t>((written_ + i - entStart_) * bpf);
        for (int b = 0; b < bpf; ++b)
            if (at + b < bus_.memSize) bus_.mem[at + b] = raw[b];
    }
    fifo_.erase(fifo_.begin(), fifo_.begin() + 2 * k);
    written_ = upTo;
}

void SgdChannel::entryEnded() {
    for (int guard = 0; active_ && !held_ && pos_ >= entStart_ + entFrames_; ++guard) {
        // Before the status bits and the next fetch: the callback then finds the data in memory,
        // and entAddr_ still belongs to the full entry.
        flushLine(true);
        if (entFlags_ & kFlag) setStatus(0x01);
        if (entFlags_ & kEol) {
            endOfList();
        } else if (entFlags_ & kStop) {
            held_ = true;
            setStatus(0x04);
        } else {
            fetch(static_cast<uint8_t>(index_ + 1), entStart_ + entFrames_);
        }
        if (idleFetches_ >= kMaxEmptyEntries || guard > 4 * kTableEntries) active_ = false;
    }
}

void SgdChannel::catchUp(Time t) {
    // setStatus runs onStatus in the middle of a pass; a call back into the channel from there
    // must not start a second one.
    if (inCatchUp_) return;
    inCatchUp_ = true;
    struct Done { bool& f; ~Done() { f = false; } } done{inCatchUp_};
    t = std::max(t, lastTime_);
    uint32_t r = rateOf_();
    if (r != rate_) {  // the converter changed its rate when the channel was last brought up
        rate_ = r;
        // Frame numbers of two rates can't be compared, so the position at lastTime_ is restated
        // at the new rate; pos_ stays.
        lastFrame_ = frameAt(lastTime_, r);
    }
    uint64_t target = frameAt(t, rate_);
    while (lastFrame_ < target) {
        if (!active_ || paused_) {
            lastFrame_ = target;
            break;
        }
        if (held_) {
            uint64_t n = target - lastFrame_;
            if (dir_ == Dir::Read && dac_) dac_->starve(n);
            if (dir_ == Dir::Write && adc_) adc_->lose(n);
            lastFrame_ = target;
            break;
        }
        auto room = static_cast<int64_t>(target - lastFrame_);
        if (dir_ == Dir::Read) {
            int64_t n = std::min(nextReadPoint() - pos_, room);
            // The order matters: play to the point, let readPoints move to the next entry, then
            // fill the FIFO up to that entry's end.
            readFrames(n);
            readPoints();
            topUp();
        } else {
            int64_t n = std::min(entStart_ + entFrames_ - pos_, room);
            if (n > 0) writeFrames(n);
            // Also with n at 0, as an empty entry ends without a frame.
            entryEnded();
        }
    }
    lastTime_ = t;
}

void SgdChannel::replan() {
    Time at = kNever;
    if (active_ && !paused_ && !held_) {
        int64_t p = dir_ == Dir::Read ? nextReadPoint() : std::max(entStart_ + entFrames_, pos_ + 1);
        // The distance in the stream is the distance in converter frames: pos_ 0, p 92 and
        // lastFrame_ 1000 give frame 1092. This holds only after catchUp has brought both up to
        // now.
        at = frameTime(lastFrame_ + static_cast<uint64_t>(p - pos_), rate_);
    }
    event_.set(at);
}


void SgdChannel::control(uint8_t v) {
    Time now = clock_.now();
    catchUp(now);
    // Terminate comes before start, so C0h ends the run and begins a new one at once instead of
    // queueing it.
    if (v & 0x40) {  // terminate: what the FIFO holds is dropped
        active_ = false;
        held_ = false;
        queued_ = false;
        status_ &= static_cast<uint8_t>(~0x08);
        segs_.clear();
        fifo_.clear();
        rfifo_.clear();
    }
    paused_ = v & 0x08;
    if (v & 0x80) {
        if (active_) {
            queued_ = true;
            status_ |= 0x08;
        } else {
            start(now);
        }
    }
    replan();
    if (onStatus) onStatus();
}

void SgdChannel::clearStatus(uint8_t bits) {
    catchUp(clock_.now());
    bits &= 0x07;
    // Taken before the bits are cleared: only a held channel whose STOP bit is set and now written
    // 1 goes on.
    bool resume = held_ && (bits & 0x04) && (status_ & 0x04);
    status_ &= static_cast<uint8_t>(~bits);
    if (resume) {  // "write 1 to resume": on with the next entry
        held_ = false;
        fetch(static_cast<uint8_t>(index_ + 1), entStart_ + entFrames_);
        if (dir_ == Dir::Read) {
            while (segs_.size() > 1) segs_.pop_front();
            readPoints();
            topUp();
        } else {
            entryEnded();
        }
    }
    replan();
    if (onStatus) onStatus();
}

}  // namespace machine
