// An AC'97 codec as rows of data: each implemented register has a reset value, its writable
// bits and flags for the few registers with behaviour of their own. Registers without a row
// read 0000h and ignore writes; odd indices read 0000h.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/clock.h"

namespace machine {

// AC-link frames run at 48 kHz: the start of frame n, and the first frame that starts at or
// after t (128-bit products: ns x 48000 overflows 64 bits after 53 h).
constexpr Time acLinkFrameStart(int64_t n) { return static_cast<Time>(static_cast<__int128>(n) * kSec / 48000); }
constexpr int64_t acLinkFrameAt(Time t) { return static_cast<int64_t>((static_cast<__int128>(t) * 48000 + kSec - 1) / kSec); }

namespace codecreg {
constexpr uint8_t kReset = 0x00, kMic = 0x0E, kPageSelect = 0x24, kPowerdown = 0x26, kExtId = 0x28, kExtCtl = 0x2A,
                  kFrontDac = 0x2C, kSurrDac = 0x2E, kLfeDac = 0x30, kAdc = 0x32, kMicAdc = 0x34, kMisc = 0x76,
                  kVendor1 = 0x7C, kVendor2 = 0x7E;
}

namespace codecflag {
// Attenuator of 5 bits in a 6-bit field: a written bit 13 (left) or 5 (right) reads back as
// the field's five low bits set, 01 1111.
constexpr uint16_t kClampLeft = 0x0001, kClampRight = 0x0002;
// Converter rate register: takes writes only while VRA of 2Ah is on (kRateMic: VRM), limited
// to the codec's range; clearing the bit returns it to 48000.
constexpr uint16_t kRate = 0x0004;
constexpr uint16_t kRateMic = 0x0008;
constexpr uint16_t kPowerdown = 0x0010;  // 26h: low nibble reports the ready state of the blocks
constexpr uint16_t kExtCtl = 0x0020;     // 2Ah: VRA/VRM side effects, DAC ready bits
// Bit 7 is a separate right-channel mute, writable and visible only while the model's
// mute-split bit is set.
constexpr uint16_t kSplitMute = 0x0040;
// Sample-rate generator of its own (78h/7Ah of the ADI parts): takes writes whatever VRA,
// limited to the range. A kRate row with an alias reads and writes that generator.
constexpr uint16_t kRateGenerator = 0x0080;
// Follows the front DAC rate (reads it, ignores writes) until the model's unlock bit is set.
constexpr uint16_t kLockedRate = 0x0100;
}  // namespace codecflag

struct CodecRegRow {
    uint8_t index;
    uint16_t reset;
    uint16_t writable;
    uint16_t flags = 0;
    uint8_t alias = 0;  // kRate: the generator register it stands for, 0 for none
    int8_t page = -1;   // 60h-6Eh of a paging codec: the page (24h bits 3-0) the row lives on
};

// Where a model keeps a control bit: register and mask; a zero register means the model has none.
struct CodecBit {
    uint8_t reg = 0;
    uint16_t mask = 0;
};

// Sample-rate generators of the ADI parts: two generators, each converter picks one by a bit
// of a vendor register, and SR1 can run at 8/7 or 10/7 of its value (modem rates).
struct CodecRateGenerators {
    uint8_t sr0 = 0, sr1 = 0;  // 0: the model has none
    uint8_t select = 0;        // register of the choice bits
    uint16_t dacLeft = 0, dacRight = 0, adcLeft = 0, adcRight = 0;  // set: SR1
    uint16_t times8by7 = 0, times10by7 = 0;
};

// What the analog path needs beyond the registers. Which volume registers exist and how wide
// their fields are come from the rows: a field's bits are its writable bits; a clamp flag marks a
// 6-bit field of 5 attenuation bits. Fields of the input gains (0Ch-18h) and of the mic are
// 1.5 dB steps with 0 dB at 08h (+12 dB at 0); the output attenuators (02h, 04h, 06h, 36h, 38h)
// 1.5 dB steps with 0 dB at 0; record gain 1.5 dB steps with 0 dB at 0.
struct CodecAnalog {
    // Mic boost (0Eh bit 6): a fixed gain, or one picked by a 2-bit field of a vendor register.
    double micBoostDb = 20.0;
    CodecBit boostSelect{};  // the field; its value indexes boostDb
    double boostDb[4] = {20.0, 20.0, 20.0, 20.0};
    // PC beep volume: bits 4-1, 0 dB at 0, this much attenuation per step.
    double beepStepDb = 3.0;
    // Line out switched off (high impedance), or fed from the surround DACs instead of the mix.
    CodecBit lineOutOff{};
    CodecBit lineOutSurround{};
};

struct CodecModel {
    const char* name;
    std::vector<CodecRegRow> rows;  // 7Ch and 7Eh included, read-only
    uint16_t minRate = 8000, maxRate = 48000;
    CodecBit muteSplit{};   // kSplitMute rows: bit 7 works only while this bit is set
    CodecBit rateUnlock{};  // kLockedRate rows: independent while this bit is set
    bool pages = false;   // AC'97 2.3 paging: 24h bits 3-0 select the page of 60h-6Eh
    CodecRateGenerators generators{};
    CodecAnalog analog{};
};

const CodecModel& ice1232Model();
const CodecModel& ad1881Model();
const CodecModel& ad1985Model();
// By the names of the setting codec.model (ice1232, ad1881, ad1985); nullptr for another name.
const CodecModel* codecModelByName(const std::string& name);

class Ac97Codec {
public:
    static constexpr uint16_t kFixedRate = 48000;
    // Time from the release of RESET# until the codec reports ready and answers.
    static constexpr Time kReadyDelay = 2 * kMs;

    struct Settings {
        bool answers = true;      // false: the codec never becomes ready
        bool vraAtBoot = false;   // software before the program switched variable rate audio on
        // Register values software left before the program started (a reset clears them).
        std::vector<std::pair<uint8_t, uint16_t>> bootRegs;
    };
    Ac97Codec(const CodecModel& model, const Clock& clock, Settings s);

    // The AC-link RESET# line: asserting it returns every register to its reset value; the
    // codec is ready kReadyDelay after its release.
    void setResetLine(bool asserted);
    bool resetAsserted() const { return inReset_; }
    void bootReady();  // released and settled before the program ran
    void warmReset();  // SYNC held high: wakes the link from the PR4 powerdown
    bool ready() const;
    // The codec drives BIT_CLK from the release of RESET#, before it is ready, until the AC-link
    // low power mode (PR4) stops it; a codec that does not answer drives nothing.
    bool bitClockRuns() const { return settings_.answers && !inReset_ && !lowPower(); }
    // The codec stops answering (or answers again): it is not ready, nothing reaches it.
    void setAnswers(bool answers) { settings_.answers = answers; }
    bool lowPower() const { return (regs_[codecreg::kPowerdown >> 1] & 0x1000) != 0; }

    // Register accesses as AC-link frames bring them (the index's bit 0 is not masked).
    uint16_t read(uint8_t index) const { return peek(index); }
    void write(uint8_t index, uint16_t value);
    // What a read would return, without side effects.
    uint16_t peek(uint8_t index) const;
    // The model's row of a register (of the page selected now), nullptr where it has none.
    const CodecRegRow* rowAt(uint8_t index) const { return row(index); }
    // Called before any register changes (a write, a reset), so that outputs rendered from the
    // registers can catch up to the present first.
    void addChangeListener(std::function<void()> f) { listeners_.push_back(std::move(f)); }

    // Rates the converters actually run at, in Hz (the ADI modem multipliers go past 48000).
    uint32_t dacRate() const;
    uint32_t adcRate() const;
    const CodecModel& model() const { return model_; }

private:
    const CodecRegRow* row(uint8_t index) const;
    uint16_t& slot(const CodecRegRow& r);
    uint16_t slotValue(const CodecRegRow& r) const;
    bool on(const CodecBit& b) const { return b.reg && (regs_[b.reg >> 1] & b.mask); }
    bool vra() const { return regs_[codecreg::kExtCtl >> 1] & 0x0001; }
    void resetRegisters();
    uint16_t clampRate(uint16_t v) const;
    void writeExtCtl(uint16_t v);
    uint32_t generatorRate(bool sr1) const;

    const CodecModel& model_;
    const Clock& clock_;
    Settings settings_;
    uint16_t regs_[64] = {};
    uint16_t paged_[16][8] = {};  // 60h-6Eh of each page
    const CodecRegRow* rowOf_[64] = {};          // row() without a search
    const CodecRegRow* pagedRowOf_[16][8] = {};
    bool inReset_ = false;
    Time readyAt_ = 0;
    std::vector<std::function<void()>> listeners_;
    void changing() const {
        for (auto& f : listeners_) f();
    }
};

}  // namespace machine
