// VIA VT82C686A function 5: AC'97 audio controller. Configuration space with the AC-link
// status (40h) and control (41h) bytes, and the 256-byte I/O block at BAR0: three
// scatter-gather DMA channels (read 00h, write 10h, FM 20h) and the codec command/status
// register at 80h.
#pragma once
#include <cstdint>

#include <functional>
#include <memory>

#include "machine/ac97_codec.h"
#include "machine/audio_stream.h"
#include "machine/clock.h"
#include "machine/scheduler.h"
#include "machine/io_regs.h"
#include "machine/pci.h"
#include "machine/portbus.h"
#include "machine/via686a_sgd.h"

namespace machine {

class Via686aAudio : public PciFunction {
public:
    static constexpr uint16_t kVendor = 0x1106, kDevice = 0x3058;
    static constexpr int kChannels = 3;

    struct Settings {
        uint8_t revision = 0x10;
        bool busyStuck = false;  // the command register's busy bit never clears
    };
    // The channels reach memory through bus; playback feeds dac, capture takes from adc.
    Via686aAudio(PortBus& ports, Scheduler& sched, const Clock& clock, Ac97Codec& codec, Settings s,
                 SgdChannel::Bus bus, DacStream* dac, AdcStream* adc);
    ~Via686aAudio() override;

    // Power-on self test: the values the BIOS leaves (I/O base, interrupt line, link state).
    void biosSetup(uint16_t ioBase, uint8_t irqLine, uint8_t acLink, bool busMaster = true);

    uint16_t ioBase() const { return static_cast<uint16_t>(config32(0x10) & 0xFF00); }
    bool ioDecoded() const { return bar0_.decoded(); }
    // I/O block bytes as they were last shown, without side effects.
    uint8_t peekIo(uint8_t offset) const { return static_cast<uint8_t>(io_.peek(offset, 1)); }
    SgdChannel& channel(int i) { return *sgd_[i]; }
    bool linkUp() const { return (cfg_[0x41] & 0xC0) == 0xC0; }
    Ac97Codec& codec() { return codec_; }

    uint32_t ioRead(uint16_t offset, int width) { return io_.read(offset, width); }
    void ioWrite(uint16_t offset, uint32_t value, int width) { io_.write(offset, value, width); }

    // Brings the channels up to the present: playback first, so capture of the mix hears it.
    void sync();
    // The codec's data valid bits fall (a codec that hung: nothing valid comes again).
    void dropValid() { io_.set(0x80, io_.get(0x80) & ~0x0A000000u); }
    // A channel is active (it may be held at a STOP or paused).
    bool transferring() const {
        for (auto& c : sgd_)
            if (c->active()) return true;
        return false;
    }
    // The interrupt output (INTC#) and the interrupt line it reaches (configuration byte 3Ch).
    std::function<void(int line, bool level)> irq;

protected:
    uint8_t configValue(uint8_t reg) override;
    uint8_t writableBits(uint8_t reg) const override;
    void configWritten(uint8_t reg, uint8_t old) override;

private:
    void codecCommandWritten(uint32_t written, uint8_t bytes, uint32_t old);
    void startCodecAccess();
    void finishCodecAccess();
    void codecChanged();  // after a codec register write or reset: rates may have moved
    void updateIrq();
    uint32_t statusShadow();

    Scheduler& sched_;
    const Clock& clock_;
    Ac97Codec& codec_;
    Settings settings_;
    IoRegs io_;
    PciIoBar bar0_;
    std::unique_ptr<SgdChannel> sgd_[kChannels];
    int irqLine_ = -1;
    bool irqLevel_ = false;
    uint8_t sentIndex_ = 0;  // the command in flight, latched when it started
    uint16_t sentData_ = 0;
    uint8_t sentId_ = 0;
    Scheduler::Id accessEvent_ = 0;
};

}  // namespace machine
