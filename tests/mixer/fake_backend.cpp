#include "tests/mixer/fake_backend.h"

#include "hw/shared/ac97reg.h"
#include "platform/dos.h"

FakeCodec fakeCodec;

void resetFakeCodec() { fakeCodec = FakeCodec{}; }

void FakeCodec::define(uint8_t reg, uint16_t resetValue, uint16_t writableBits) {
    reset[reg >> 1] = resetValue;
    regs[reg >> 1] = resetValue;
    writable[reg >> 1] = writableBits;
}

void FakeCodec::doReset() {
    for (int i = 0; i < 64; ++i) regs[i] = reset[i];
}

uint16_t FakeCodec::read(uint8_t reg) const {
    if (real) return real->read(reg);
    int i = reg >> 1 & 63;
    if (rate[i] && !(regs[0x2A >> 1] & 1)) return 48000;
    return static_cast<uint16_t>((regs[i] ^ inverted[i]) | stuck1[i]);
}

void FakeCodec::write(uint8_t reg, uint16_t v) {
    if (real) return real->write(reg, v);
    int i = reg >> 1 & 63;
    if (i == 0) {
        doReset();
        return;
    }
    if (rate[i] && !(regs[0x2A >> 1] & 1)) return;
    regs[i] = static_cast<uint16_t>((regs[i] & ~writable[i]) | (v & writable[i]));
    if (i == (0x2A >> 1) && !(regs[i] & 1))
        for (int j = 0; j < 64; ++j)
            if (rate[j]) regs[j] = 48000;
}

std::vector<FakeCodec::Access> FakeCodec::writes() const {
    std::vector<Access> w;
    for (auto& a : log)
        if (a.op == 'w') w.push_back(a);
    return w;
}

void loadIce1232Like() {
    resetFakeCodec();
    auto& c = fakeCodec;
    c.define(0x02, 0x8000, 0x9F1F);
    c.define(0x0A, 0x0000, 0x801E);
    c.define(0x0E, 0x8008, 0x805F);
    for (uint8_t r : {0x10, 0x12, 0x14, 0x16, 0x18}) c.define(r, 0x8808, 0x9F1F);
    c.define(0x1A, 0x0000, 0x0707);
    c.define(0x1C, 0x8000, 0x8F0F);
    c.define(0x20, 0x0000, 0x2380);
    c.define(0x2A, 0x0000, 0x0001);
    for (uint8_t r : {0x2C, 0x32}) {
        c.define(r, 48000, 0xFFFF);
        c.rate[r >> 1] = true;
    }
    c.define(0x7C, 0x4943, 0);
    c.define(0x7E, 0x4511, 0);
}

// The back-end interface, answered by the fake.
void setAR(uint8_t reg, uint16_t value) {
    fakeCodec.log.push_back({'w', reg, value});
    if (fakeCodec.echo) OutWrite("<w>");
    fakeCodec.write(reg, value);
}

uint16_t getAR(uint8_t reg) {
    uint16_t v = fakeCodec.read(reg);
    fakeCodec.log.push_back({'r', reg, v});
    if (fakeCodec.echo) OutWrite("<r>");
    return v;
}

void bmReset() {
    fakeCodec.log.push_back({'b', 0, 0});
    if (fakeCodec.echo) OutWrite("<b>");
    if (fakeCodec.real) {
        fakeCodec.real->setResetLine(true);
        fakeCodec.real->setResetLine(false);
    } else {
        fakeCodec.doReset();
    }
}
