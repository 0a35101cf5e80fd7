// VIA VT82C686A function 5: AC'97 audio controller. Configuration space with the AC-link
// status (40h) and control (41h) bytes, and the 256-byte I/O block at BAR0: three
// scatter-gather DMA channels (read 00h, write 10h, FM 20h) and the codec command/status
// register at 80h.
#pragma once
#include <cstdint>

#include "machine/ac97_codec.h"
#include "machine/clock.h"
#include "machine/pci.h"
#include "machine/portbus.h"

namespace machine {

// One SGD channel's registers. The DMA engine drives status, the current pointer, index
// and count; software writes control, type and the table base.
struct SgdChannel {
    uint8_t status = 0;   // 80h active, 40h paused, 08h trigger queued, 04h stop, 02h EOL, 01h flag
    uint8_t control = 0;  // only 08h (pause) is stored, shown as status 40h; 80h start and 40h terminate are commands
    uint8_t type = 0;
    uint32_t table = 0;    // base written by software
    uint32_t current = 0;  // what a read of the table pointer returns
    uint8_t index = 0;     // entry being transferred: bits 31-24 of the current count
    uint32_t count = 0;    // bytes left in it: bits 23-0
};

class Via686aAudio : public PciFunction {
public:
    static constexpr uint16_t kVendor = 0x1106, kDevice = 0x3058;
    static constexpr int kChannels = 3;

    struct Settings {
        uint8_t revision = 0x10;
        bool busyStuck = false;  // the command register's busy bit never clears
    };
    Via686aAudio(PortBus& ports, Scheduler& sched, const Clock& clock, Ac97Codec& codec, Settings s);
    ~Via686aAudio() override;

    // Power-on self test: the values the BIOS leaves (I/O base, interrupt line, link state).
    void biosSetup(uint16_t ioBase, uint8_t irqLine, uint8_t acLink, bool busMaster = true);

    uint16_t ioBase() const { return static_cast<uint16_t>(config32(0x10) & 0xFF00); }
    bool ioDecoded() const { return bar0_.decoded(); }
    // I/O block accesses without side effects.
    uint8_t peekIo(uint8_t offset) const;
    SgdChannel& channel(int i) { return sgd_[i]; }
    // Hook for the DMA engine: a control write with start (80h) or terminate (40h).
    void (*onSgdCommand)(Via686aAudio&, int channel, uint8_t control) = nullptr;
    bool linkUp() const { return (cfg_[0x41] & 0xC0) == 0xC0; }
    Ac97Codec& codec() { return codec_; }

    uint32_t ioRead(uint16_t offset, int width);
    void ioWrite(uint16_t offset, uint32_t value, int width);

protected:
    uint8_t configValue(uint8_t reg) override;
    uint8_t writableBits(uint8_t reg) const override;
    void configWritten(uint8_t reg, uint8_t old) override;

private:
    uint8_t ioReadByte(uint8_t offset) const;
    void ioWriteByte(uint8_t offset, uint8_t v);
    void startCodecAccess();
    void finishCodecAccess();

    Scheduler& sched_;
    const Clock& clock_;
    Ac97Codec& codec_;
    Settings settings_;
    PciIoBar bar0_;
    SgdChannel sgd_[kChannels];
    uint32_t gpiEnable_ = 0;
    // Codec command/status register at 80h.
    uint16_t codecData_ = 0;
    uint8_t codecIndex_ = 0;  // bit 7 read command, bits 6-0 index
    uint8_t codecId_ = 0;     // bits 31-30: 00 primary
    bool busy_ = false, primaryValid_ = false, secondaryValid_ = false;
    uint8_t sentIndex_ = 0;  // the command in flight, latched when it started
    uint16_t sentData_ = 0;
    uint8_t sentId_ = 0;
    Scheduler::Id accessEvent_ = 0;
};

}  // namespace machine
