#include "machine/ac97_codec.h"

namespace machine {

Ac97Codec::Ac97Codec(const CodecModel& model, const Clock& clock, Settings s)
    : model_(model), clock_(clock), settings_(s) {
    resetRegisters();
}

const CodecRegRow* Ac97Codec::row(uint8_t index) const {
    if (index & 1 || index > 0x7E) return nullptr;
    for (auto& r : model_.rows)
        if (r.index == index) return &r;
    return nullptr;
}

void Ac97Codec::resetRegisters() {
    for (auto& v : regs_) v = 0;
    for (auto& r : model_.rows) regs_[r.index >> 1] = r.reset;
}

void Ac97Codec::setResetLine(bool asserted) {
    if (asserted) {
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
    if (settings_.vraAtBoot) write(codecreg::kExtCtl, static_cast<uint16_t>(regs_[codecreg::kExtCtl >> 1] | 0x0001));
}

void Ac97Codec::warmReset() { regs_[codecreg::kPowerdown >> 1] &= static_cast<uint16_t>(~0x1000); }

bool Ac97Codec::ready() const {
    return settings_.answers && !inReset_ && clock_.now() >= readyAt_ && !lowPower();
}

uint16_t Ac97Codec::peek(uint8_t index) const {
    if (index & 1 || index > 0x7E) return 0;
    return regs_[index >> 1];
}

uint16_t Ac97Codec::clampRate(uint16_t v) const {
    if (v < model_.minRate) return model_.minRate;
    if (v > model_.maxRate) return model_.maxRate;
    return v;
}

void Ac97Codec::write(uint8_t index, uint16_t value) {
    if (index == codecreg::kReset) {  // any value resets the mixer registers
        resetRegisters();
        return;
    }
    const CodecRegRow* r = row(index);
    if (!r) return;
    uint16_t& reg = regs_[index >> 1];
    uint16_t ext = regs_[codecreg::kExtCtl >> 1];
    if (r->flags & codecflag::kRate) {
        bool variable = (r->flags & codecflag::kRateMic) ? (ext & 0x0008) : (ext & 0x0001);
        if (variable) reg = clampRate(value);  // 1 Hz steps inside the range
        return;
    }
    uint16_t v = static_cast<uint16_t>((reg & ~r->writable) | (value & r->writable));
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
    reg = v;
    if (r->flags & codecflag::kExtCtl) {
        for (auto& rr : model_.rows) {
            if (!(rr.flags & codecflag::kRate)) continue;
            bool mic = rr.flags & codecflag::kRateMic;
            if (!(v & (mic ? 0x0008 : 0x0001))) regs_[rr.index >> 1] = kFixedRate;
        }
    }
}

uint16_t Ac97Codec::dacRate() const {
    return (regs_[codecreg::kExtCtl >> 1] & 1) ? regs_[codecreg::kFrontDac >> 1] : kFixedRate;
}

uint16_t Ac97Codec::adcRate() const {
    return (regs_[codecreg::kExtCtl >> 1] & 1) ? regs_[codecreg::kAdc >> 1] : kFixedRate;
}

}  // namespace machine
