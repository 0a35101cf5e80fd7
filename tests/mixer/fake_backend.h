// A codec behind the back-end interface (setAR, getAR, bmReset) for tests of the mixer: a
// register array with writable, stuck-at-one and inverted bits, variable-rate registers that
// hold 48000 while 2Ah bit 0 is clear, and a record of every access.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/ac97_codec.h"

struct FakeCodec {
    struct Access {
        char op;  // 'r' read, 'w' write, 'b' bmReset
        uint8_t reg;
        uint16_t value;
        bool operator==(const Access&) const = default;
    };
    uint16_t regs[64] = {};
    uint16_t reset[64] = {};     // what a reset (bmReset, a write to 00h) restores
    uint16_t writable[64] = {};  // bits a write changes
    uint16_t stuck1[64] = {};    // bits that read 1 whatever is stored
    uint16_t inverted[64] = {};  // bits that read back the complement of what is stored
    bool rate[64] = {};          // 2Ch-32h style: follow 2Ah bit 0
    std::vector<Access> log;
    bool echo = false;  // each access also prints a marker on standard output: <r> <w> <b>
    machine::Ac97Codec* real = nullptr;  // when set, the accesses reach this codec model instead

    uint16_t& at(uint8_t reg) { return regs[reg >> 1 & 63]; }
    void define(uint8_t reg, uint16_t resetValue, uint16_t writableBits);
    void doReset();
    uint16_t read(uint8_t reg) const;
    void write(uint8_t reg, uint16_t v);
    // The writes of the log, in order.
    std::vector<Access> writes() const;
};

extern FakeCodec fakeCodec;
// Fresh and empty: no register implemented.
void resetFakeCodec();
// A codec model behind the back-end: the fake's log, the model's registers.
struct RealCodec {
    machine::Clock clock{machine::Clock::Mode::Virtual};
    machine::Ac97Codec codec;
    explicit RealCodec(const machine::CodecModel& m) : codec(m, clock, {}) {
        codec.bootReady();
        resetFakeCodec();
        fakeCodec.real = &codec;
    }
    ~RealCodec() { fakeCodec.real = nullptr; }
};

// The rows of a simplified ICE1232: 5-bit stereo volumes, Mic with boost, beep in bits 1-4,
// 4-bit record gain, variable-rate 2Ch and 32h.
void loadIce1232Like();
