// Intel I/O controller hub AC'97 audio function (bus 0, device 31, function 5): the 82801AA
// (ICH, 8086:2415) and the 82801EB (ICH5, 8086:24D5). Configuration space with the ICH5's
// power management and I/O space enable, the native audio mixer space at NAMBAR (256 bytes:
// the primary codec at 00h-7Eh, the secondary at 80h-FEh, reached over the AC-link) and the
// native audio bus-master space at NABMBAR (64 bytes: the PCM in, PCM out and mic channels,
// GLOB_CNT, GLOB_STA and CAS). The channels' engines are machine/ich_bm.h.
#pragma once
#include <cstdint>
#include <memory>

#include "machine/ac97_codec.h"
#include "machine/audio_stream.h"
#include "machine/clock.h"
#include "machine/scheduler.h"
#include "machine/ich_bm.h"
#include "machine/pci.h"
#include "machine/portbus.h"
#include "machine/register_bytes.h"

namespace machine {

namespace ichreg {
// Bus-master space: each channel's registers from its base, then the global ones.
constexpr uint8_t kPcmIn = 0x00, kPcmOut = 0x10, kMic = 0x20;
constexpr uint8_t kBdbar = 0x0, kCiv = 0x4, kLvi = 0x5, kSr = 0x6, kPicb = 0x8, kPiv = 0xA, kCr = 0xB;
constexpr uint8_t kGlobCnt = 0x2C, kGlobSta = 0x30, kCas = 0x34;
// GLOB_STA bits
constexpr uint32_t kPrimaryReady = 1u << 8, kSecondaryReady = 1u << 9, kTertiaryReady = 1u << 28,
                   kReadTimeOut = 1u << 15, kBitClockStopped = 1u << 27;
}  // namespace ichreg

class IchAudio : public PciFunction {
public:
    enum class Chip { Ich, Ich5 };  // 82801AA, 82801EB
    static constexpr uint16_t kVendor = 0x8086;
    static constexpr int kChannels = 3;

    struct Settings {
        Chip chip = Chip::Ich;
        uint8_t codecInput = 0;  // the AC_SDIN line the codec drives: 0, 1 or 2 (2 on the ICH5 only)
        uint8_t caps = 0;        // GLOB_STA bits 23-20 of the ICH5: sample and channel capabilities
        IchBmChannel::RunBit runBit = IchBmChannel::RunBit::Level;
    };
    // What the BIOS leaves at power-on.
    struct Boot {
        uint16_t nambar = 0, nabmbar = 0;
        uint8_t irqLine = 0;
        bool busMaster = true;
        uint32_t globCnt = 0x00000002;  // cold reset released: the codec came up during POST
        bool d3hot = false;             // ICH5: left in power state D3hot
        uint16_t subsystemVendor = 0, subsystem = 0;
    };
    // The channels reach memory through bus; PCM out feeds dac, PCM in takes from adc.
    IchAudio(PortBus& ports, Scheduler& sched, const Clock& clock, Ac97Codec& codec, Settings s,
             IchBmChannel::Bus bus = {}, DacStream* dac = nullptr, AdcStream* adc = nullptr);
    ~IchAudio() override;

    void biosSetup(const Boot& b);

    Chip chip() const { return settings_.chip; }
    uint16_t mixerBase() const { return static_cast<uint16_t>(config32(0x10) & 0xFFFE); }
    uint16_t busMasterBase() const { return static_cast<uint16_t>(config32(0x14) & 0xFFFE); }
    bool ioDecoded() const { return nam_.decoded(); }
    uint8_t powerState() const { return cfg_[0x54] & 0x03; }
    // Bus-master space without side effects (a CAS read sets the semaphore).
    uint32_t peekBusMaster(uint8_t offset, int width) const;
    uint32_t globCnt() const { return bm_.get(ichreg::kGlobCnt, 4); }
    uint32_t globSta() const;
    Ac97Codec& codec() { return codec_; }
    // The channels: 0 PCM in, 1 PCM out, 2 mic.
    IchBmChannel& channel(int i) { return *channels_[i]; }

    // A channel is in a transfer (it may be paused, or stand after its last valid buffer).
    bool transferring() const {
        for (auto& c : channels_)
            if (c->inTransfer()) return true;
        return false;
    }
    // Brings the channels up to the present: PCM out first, so capture of the mix hears it.
    void sync();

    uint32_t mixerRead(uint16_t offset, int width);
    void mixerWrite(uint16_t offset, uint32_t value, int width);
    uint32_t busMasterRead(uint16_t offset, int width);
    void busMasterWrite(uint16_t offset, uint32_t value, int width);

protected:
    uint8_t writableBits(uint8_t reg) const override;
    void configWritten(uint8_t reg, uint8_t old) override;

private:
    bool ich5() const { return settings_.chip == Chip::Ich5; }
    bool linkUp() const { return (globCnt() & 0x0A) == 0x02; }  // cold reset released, link not shut off
    bool codecReadable() const;
    uint8_t busMasterByte(uint8_t offset) const;
    void busMasterWriteByte(uint8_t offset, uint8_t v);
    void globCntWritten(uint8_t old);
    void updateDecode();
    void replan();
    IchBmChannel* syncFor(uint16_t offset, int width);
    // PCM out's samples per frame and bytes per sample, as the ICH5's GLOB_CNT sets them.
    int pcmOutSamples() const;
    int pcmOutSampleBytes() const;
    void functionReset();
    // The AC-link slot an access takes: it waits for the previous access, then goes out in the
    // next frame; returns the frame number.
    int64_t nextFrame();
    void codecAccessEnds(Time done);
    bool casHeld() const { return cas_ && clock_.now() < casClearAt_; }

    Scheduler& sched_;
    const Clock& clock_;
    PortBus& ports_;
    Ac97Codec& codec_;
    Settings settings_;
    PciIoBar nam_, nabm_;
    RegisterBytes bm_{64};
    bool svidWritten_[4] = {};
    Time linkFreeAt_ = 0;  // end of the AC-link access in flight
    bool cas_ = false;
    Time casClearAt_ = kNever;  // the codec access that frees the semaphore completes
    Scheduler::Id warmResetEvent_ = 0;
    bool busMaster_ = false;  // command bit 2, as the channels last saw it
    std::unique_ptr<IchBmChannel> channels_[kChannels];
};

}  // namespace machine
