#include "machine/ac97_codec.h"

namespace machine {

namespace {
constexpr uint16_t kVra = 0x0001, kDra = 0x0002, kVrm = 0x0008;
}  // namespace

const CodecModel* codecModelByName(const std::string& name) {
    static const struct {
        const char* name;
        const CodecModel& (*model)();
    } table[] = {{"ice1232", ice1232Model}, {"ad1881", ad1881Model}, {"ad1985", ad1985Model}};
    for (auto& t : table)
        if (name == t.name) return &t.model();
    return nullptr;
}

Ac97Codec::Ac97Codec(const CodecModel& model, const Clock& clock, Settings s)
    : model_(model), clock_(clock), settings_(s) {
    // The first row of each register, and of each paged register on each page, as a search of
    // the rows in order finds it.
    for (auto it = model_.rows.rbegin(); it != model_.rows.rend(); ++it) {
        const CodecRegRow& r = *it;
        if (r.index & 1 || r.index > 0x7E) continue;
        rowOf_[r.index >> 1] = &r;
        if (r.index >= 0x60 && r.index <= 0x6E && r.page >= 0 && r.page < 16) pagedRowOf_[r.page][(r.index - 0x60) >> 1] = &r;
    }
    resetRegisters();
}

const CodecRegRow* Ac97Codec::row(uint8_t index) const {
    if (index & 1 || index > 0x7E) return nullptr;
    if (model_.pages && index >= 0x60 && index <= 0x6E)
        return pagedRowOf_[regs_[codecreg::kPageSelect >> 1] & 0x0F][(index - 0x60) >> 1];
    return rowOf_[index >> 1];
}

uint16_t& Ac97Codec::slot(const CodecRegRow& r) {
    return r.page >= 0 ? paged_[r.page & 15][(r.index - 0x60) >> 1] : regs_[r.index >> 1];
}

uint16_t Ac97Codec::slotValue(const CodecRegRow& r) const { return const_cast<Ac97Codec*>(this)->slot(r); }

void Ac97Codec::resetRegisters() {
    for (auto& v : regs_) v = 0;
    for (auto& page : paged_)
        for (auto& v : page) v = 0;
    for (auto& r : model_.rows) slot(r) = r.reset;
}

void Ac97Codec::setResetLine(bool asserted) {
    if (asserted) {
        changing();
        resetRegisters();
        inReset_ = true;
    } else if (inReset_) {
        inReset_ = false;
        readyAt_ = clock_.now() + kReadyDelay;
    }
}

void Ac97Codec::bootReady() {
    inReset_ = false;
    readyAt_ = 0;
    if (settings_.vraAtBoot) write(codecreg::kExtCtl, static_cast<uint16_t>(regs_[codecreg::kExtCtl >> 1] | kVra));
    for (auto [index, value] : settings_.bootRegs) write(index, value);
}

void Ac97Codec::warmReset() {
    changing();
    regs_[codecreg::kPowerdown >> 1] &= static_cast<uint16_t>(~0x1000);
}

bool Ac97Codec::ready() const {
    return settings_.answers && !inReset_ && clock_.now() >= readyAt_ && !lowPower();
}

uint16_t Ac97Codec::peek(uint8_t index) const {
    const CodecRegRow* r = row(index);
    if (!r) return 0;
    if ((r->flags & codecflag::kLockedRate) && !on(model_.rateUnlock)) return peek(codecreg::kFrontDac);
    if ((r->flags & codecflag::kRate) && r->alias) return vra() ? regs_[r->alias >> 1] : kFixedRate;
    uint16_t v = slotValue(*r);
    if ((r->flags & codecflag::kSplitMute) && !on(model_.muteSplit)) v &= static_cast<uint16_t>(~0x0080);
    return v;
}

uint16_t Ac97Codec::clampRate(uint16_t v) const {
    if (v < model_.minRate) return model_.minRate;
    if (v > model_.maxRate) return model_.maxRate;
    return v;
}

// 2Ah: the DAC ready bits report the power-down bits of the DACs the codec has (28h), and
// clearing VRA or VRM returns the rates they govern to 48 kHz.
void Ac97Codec::writeExtCtl(uint16_t v) {
    uint16_t caps = regs_[codecreg::kExtId >> 1];
    static constexpr struct {
        uint16_t ready, powerdown;
    } dacs[] = {{0x0040, 0x0800}, {0x0080, 0x1000}, {0x0100, 0x2000}};  // center, surround, LFE
    for (auto& d : dacs) {
        v &= static_cast<uint16_t>(~d.ready);
        if ((caps & d.ready) && !(v & d.powerdown)) v |= d.ready;
    }
    regs_[codecreg::kExtCtl >> 1] = v;
    for (auto& rr : model_.rows) {
        bool mic = rr.flags & codecflag::kRateMic;
        bool governed = (rr.flags & codecflag::kRate && !rr.alias) || (rr.flags & codecflag::kRateGenerator);
        if (governed && !(v & (mic ? kVrm : kVra))) slot(rr) = kFixedRate;
    }
}

void Ac97Codec::write(uint8_t index, uint16_t value) {
    changing();
    if (index == codecreg::kReset) {  // any value resets the mixer registers
        resetRegisters();
        return;
    }
    const CodecRegRow* r = row(index);
    if (!r) return;
    if ((r->flags & codecflag::kLockedRate) && !on(model_.rateUnlock)) return;
    if (r->flags & codecflag::kRate) {
        if (!(regs_[codecreg::kExtCtl >> 1] & ((r->flags & codecflag::kRateMic) ? kVrm : kVra))) return;
        (r->alias ? regs_[r->alias >> 1] : slot(*r)) = clampRate(value);  // 1 Hz steps inside the range
        return;
    }
    if (r->flags & codecflag::kRateGenerator) {
        slot(*r) = clampRate(value);
        return;
    }
    uint16_t w = r->writable;
    if ((r->flags & codecflag::kSplitMute) && !on(model_.muteSplit)) w &= static_cast<uint16_t>(~0x0080);
    uint16_t& reg = slot(*r);
    uint16_t v = static_cast<uint16_t>((reg & ~w) | (value & w));
    if ((r->flags & codecflag::kClampLeft) && (v & 0x2000)) v = static_cast<uint16_t>((v & ~0x2000) | 0x1F00);
    if ((r->flags & codecflag::kClampRight) && (v & 0x0020)) v = static_cast<uint16_t>((v & ~0x0020) | 0x001F);
    if (r->flags & codecflag::kPowerdown) {
        // Ready bits: ADC (PR0), DAC (PR1), analog mixer (PR2, PR3), Vref (PR3).
        uint16_t pr = v >> 8;
        uint16_t st = 0;
        if (!(pr & 1)) st |= 0x1;
        if (!(pr & 2)) st |= 0x2;
        if (!(pr & 0xC)) st |= 0x4;
        if (!(pr & 8)) st |= 0x8;
        v = static_cast<uint16_t>((v & 0xFF00) | st);
    }
    if (r->flags & codecflag::kExtCtl) {
        writeExtCtl(v);
        return;
    }
    // A locked rate being unlocked starts from the rate it followed.
    bool unlocking = index == model_.rateUnlock.reg && !(reg & model_.rateUnlock.mask) && (v & model_.rateUnlock.mask);
    uint16_t front = peek(codecreg::kFrontDac);
    reg = v;
    if (unlocking)
        for (auto& rr : model_.rows)
            if (rr.flags & codecflag::kLockedRate) slot(rr) = front;
}

uint32_t Ac97Codec::generatorRate(bool sr1) const {
    const auto& g = model_.generators;
    uint32_t v = regs_[(sr1 ? g.sr1 : g.sr0) >> 1];
    uint16_t sel = regs_[g.select >> 1];
    // Both multipliers set: the 10/7 one is taken (the data sheets give no rule).
    if (sr1 && (sel & g.times10by7)) return v * 10 / 7;
    if (sr1 && (sel & g.times8by7)) return v * 8 / 7;
    return v;
}

// With VRA off every converter runs at 48 kHz; DRA doubles the front DAC's rate. On codecs with
// generators the converters run at the generator their select bits name (the left channel's
// when the two differ: one stream has one rate).
uint32_t Ac97Codec::dacRate() const {
    uint16_t ext = regs_[codecreg::kExtCtl >> 1];
    uint32_t r = kFixedRate;
    if (ext & kVra)
        r = model_.generators.sr0 ? generatorRate(regs_[model_.generators.select >> 1] & model_.generators.dacLeft)
                                  : regs_[codecreg::kFrontDac >> 1];
    return (ext & kDra) ? 2 * r : r;
}

uint32_t Ac97Codec::adcRate() const {
    if (!vra()) return kFixedRate;
    if (model_.generators.sr0) return generatorRate(regs_[model_.generators.select >> 1] & model_.generators.adcLeft);
    return regs_[codecreg::kAdc >> 1];
}

}  // namespace machine
