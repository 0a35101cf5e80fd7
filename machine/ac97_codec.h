// An AC'97 codec as rows of data: each implemented register has a reset value, its writable
// bits and flags for the few registers with behaviour of their own. Registers without a row
// read 0000h and ignore writes; odd indices read 0000h.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/clock.h"

namespace machine {

namespace codecreg {
constexpr uint8_t kReset = 0x00, kPowerdown = 0x26, kExtId = 0x28, kExtCtl = 0x2A, kFrontDac = 0x2C,
                  kSurrDac = 0x2E, kLfeDac = 0x30, kAdc = 0x32, kMicAdc = 0x34, kVendor1 = 0x7C, kVendor2 = 0x7E;
}

namespace codecflag {
// Attenuator of 5 bits in a 6-bit field: a written bit 13 (left) or 5 (right) reads back as
// the field's five low bits set, 01 1111.
constexpr uint8_t kClampLeft = 0x01, kClampRight = 0x02;
constexpr uint8_t kRate = 0x04;       // sample rate: follows VRA of 2Ah, limited to the codec's range
constexpr uint8_t kRateMic = 0x08;    // sample rate governed by VRM instead of VRA
constexpr uint8_t kPowerdown = 0x10;  // 26h: low nibble reports the ready state of the blocks
constexpr uint8_t kExtCtl = 0x20;     // 2Ah: clearing VRA/VRM returns the rates to 48 kHz
}  // namespace codecflag

struct CodecRegRow {
    uint8_t index;
    uint16_t reset;
    uint16_t writable;
    uint8_t flags = 0;
};

struct CodecModel {
    const char* name;
    std::vector<CodecRegRow> rows;  // 7Ch and 7Eh included, read-only
    uint16_t minRate = 8000, maxRate = 48000;
};

const CodecModel& ice1232Model();

class Ac97Codec {
public:
    static constexpr uint16_t kFixedRate = 48000;
    // Time from the release of RESET# until the codec reports ready and answers.
    static constexpr Time kReadyDelay = 2 * kMs;

    struct Settings {
        bool answers = true;      // false: the codec never becomes ready
        bool vraAtBoot = false;   // software before the program switched variable rate audio on
    };
    Ac97Codec(const CodecModel& model, const Clock& clock, Settings s);

    // The AC-link RESET# line: asserting it returns every register to its reset value; the
    // codec is ready kReadyDelay after its release.
    void setResetLine(bool asserted);
    void bootReady();  // released and settled before the program ran
    void warmReset();  // SYNC held high: wakes the link from the PR4 powerdown
    bool ready() const;
    bool lowPower() const { return (regs_[codecreg::kPowerdown >> 1] & 0x1000) != 0; }

    // Register accesses as AC-link frames bring them (the index's bit 0 is not masked).
    uint16_t read(uint8_t index) const { return peek(index); }
    void write(uint8_t index, uint16_t value);
    uint16_t peek(uint8_t index) const;

    // Rates the converters actually run at.
    uint16_t dacRate() const;
    uint16_t adcRate() const;
    const CodecModel& model() const { return model_; }

private:
    const CodecRegRow* row(uint8_t index) const;
    void resetRegisters();
    uint16_t clampRate(uint16_t v) const;

    const CodecModel& model_;
    const Clock& clock_;
    Settings settings_;
    uint16_t regs_[64] = {};
    bool inReset_ = false;
    Time readyAt_ = 0;
};

}  // namespace machine
