#include "machine/via686a_audio.h"

namespace machine {

namespace {
constexpr uint8_t kTypeMask[Via686aAudio::kChannels] = {
    0xBF,  // read channel: auto-start, 16-bit, stereo, interrupt select, EOL and flag interrupts
    0xB3,  // write channel: no interrupt select
    0x8F,  // FM channel: bits 6-4 reserved
};
}  // namespace

Via686aAudio::Via686aAudio(PortBus& ports, Scheduler& sched, const Clock& clock, Ac97Codec& codec, Settings s)
    : PciFunction({
          {0x00, 2, kVendor},
          {0x02, 2, kDevice},
          {0x04, 2, 0x0000, 0x0005},          // I/O space, bus master
          {0x06, 2, 0x0210, 0, 0xF900},       // capability list, medium DEVSEL; error bits RWC
          {0x09, 1, 0x00},                    // class 04h/01h/00h: multimedia audio
          {0x0A, 1, 0x01},
          {0x0B, 1, 0x04},
          {0x10, 4, 0x00000001, 0x0000FF00},  // SGD and codec registers, 256 bytes of I/O
          {0x14, 4, 0x00000001, 0x0000FFFC},  // FM NMI status, 4 bytes
          {0x18, 4, 0x00000001, 0x0000FFFC},  // MIDI port, 4 bytes
          {0x1C, 4, 0x00000001},              // reserved
          {0x2C, 2, 0x0000, 0xFFFF},          // subsystem vendor and ID: writable while 42h bit 5 is set
          {0x2E, 2, 0x0000, 0xFFFF},
          {0x34, 1, 0xC0},                    // power management capability at C0h
          {0x3C, 1, 0x00, 0xFF},
          {0x3D, 1, 0x03},                    // INTC#
          {0x41, 1, 0x00, 0xFF},              // AC-link control: link off, reset asserted
          {0x42, 1, 0x00, 0xFF},              // function enable
          {0x43, 1, 0x1C, 0xFF},              // SB 220h, MIDI 330h, DMA 1, IRQ 5
          {0x44, 1, 0x00},                    // MC97 interface control: function 6's, read-only here
          {0x48, 1, 0x01, 0x0F},              // FM NMI control
          {0x4A, 2, 0x0200, 0xFFF8},          // game port base
          {0xC0, 1, 0x01},
          {0xC2, 2, 0x0003},
          {0xC4, 2, 0x0000, 0x0003},          // power state
      }),
      sched_(sched), clock_(clock), codec_(codec), settings_(s),
      bar0_(ports, 0x100,
            {0, 0, [this](uint16_t off, int w) { return ioRead(off, w); },
             [this](uint16_t off, uint32_t v, int w) { ioWrite(off, v, w); }}) {
    addRows({{0x08, 1, s.revision}});
    codec_.setResetLine(true);
}

Via686aAudio::~Via686aAudio() {
    if (accessEvent_) sched_.cancel(accessEvent_);
}

void Via686aAudio::biosSetup(uint16_t ioBase, uint8_t irqLine, uint8_t acLink, bool busMaster) {
    auto write = [this](uint8_t reg, int width, uint32_t v) { configWriteWide(reg, width, v); };
    write(0x42, 1, 0x28);  // game port on, subsystem IDs writable
    write(0x2C, 4, 0xAA001106);
    write(0x42, 1, 0x08);
    write(0x10, 4, ioBase);
    write(0x14, 4, 0xE000);
    write(0x18, 4, 0xE400);
    write(0x3C, 1, irqLine);
    write(0x04, 2, busMaster ? 0x0005 : 0x0001);
    write(0x41, 1, acLink);
    // POST ran long before the program: a released codec is ready by now.
    if (acLink & 0x40) codec_.bootReady();
}

uint8_t Via686aAudio::configValue(uint8_t reg) {
    if (reg == 0x40)
        return static_cast<uint8_t>((linkUp() && codec_.ready() ? 0x01 : 0) | (codec_.lowPower() ? 0x02 : 0));
    return cfg_[reg];
}

uint8_t Via686aAudio::writableBits(uint8_t reg) const {
    if (reg >= 0x2C && reg <= 0x2F && !(cfg_[0x42] & 0x20)) return 0;
    return PciFunction::writableBits(reg);
}

void Via686aAudio::configWritten(uint8_t reg, uint8_t old) {
    if (reg == 0x04 || (reg >= 0x10 && reg <= 0x13)) bar0_.update(cfg_[0x04] & 0x01, ioBase());
    if (reg == 0x41) {
        uint8_t v = cfg_[0x41];
        if (!(v & 0x40)) codec_.setResetLine(true);
        else if (!(old & 0x40)) codec_.setResetLine(false);
        if ((old & 0x20) && !(v & 0x20) && (v & 0x40)) codec_.warmReset();
    }
}

uint8_t Via686aAudio::peekIo(uint8_t offset) const { return ioReadByte(offset); }

uint8_t Via686aAudio::ioReadByte(uint8_t off) const {
    if (off < 0x30) {
        const SgdChannel& c = sgd_[off >> 4];
        uint8_t r = off & 0x0F;
        switch (r) {
        case 0x0: return c.status;
        case 0x1: return c.control & 0x08;
        case 0x2: return c.type;
        case 0x4: case 0x5: case 0x6: case 0x7: return static_cast<uint8_t>(c.current >> (8 * (r - 4)));
        case 0xC: case 0xD: case 0xE: return static_cast<uint8_t>(c.count >> (8 * (r - 0xC)));
        case 0xF: return c.index;
        default: return 0;
        }
    }
    switch (off) {
    case 0x80: return static_cast<uint8_t>(codecData_);
    case 0x81: return static_cast<uint8_t>(codecData_ >> 8);
    case 0x82: return codecIndex_;
    case 0x83:
        return static_cast<uint8_t>(codecId_ | (secondaryValid_ ? 0x08 : 0) | (primaryValid_ ? 0x02 : 0) |
                                    (busy_ || settings_.busyStuck ? 0x01 : 0));
    case 0x84: case 0x85: {  // status shadow: flag, EOL, stop and active of the three channels
        uint16_t s = 0;
        for (int i = 0; i < kChannels; ++i) {
            uint8_t st = sgd_[i].status;
            s |= static_cast<uint16_t>(((st & 1) << i) | ((st >> 1 & 1) << (4 + i)) | ((st >> 2 & 1) << (8 + i)) |
                                       ((st >> 7 & 1) << (12 + i)));
        }
        return static_cast<uint8_t>(off == 0x84 ? s : s >> 8);
    }
    case 0x8C: case 0x8D: case 0x8E: case 0x8F: return static_cast<uint8_t>(gpiEnable_ >> (8 * (off - 0x8C)));
    default: return 0;
    }
}

void Via686aAudio::ioWriteByte(uint8_t off, uint8_t v) {
    if (off < 0x30) {
        int ch = off >> 4;
        SgdChannel& c = sgd_[ch];
        uint8_t r = off & 0x0F;
        switch (r) {
        case 0x0: c.status = static_cast<uint8_t>(c.status & ~(v & 0x07)); break;
        case 0x1:
            c.control = v & 0x08;
            c.status = static_cast<uint8_t>((c.status & ~0x40) | (c.control ? 0x40 : 0));  // paused
            if ((v & 0xC0) && onSgdCommand) onSgdCommand(*this, ch, v);
            break;
        case 0x2: c.type = v & kTypeMask[ch]; break;
        case 0x4: case 0x5: case 0x6: case 0x7: {
            int sh = 8 * (r - 4);
            c.table = (c.table & ~(0xFFu << sh)) | (static_cast<uint32_t>(v) << sh);
            c.table &= ~1u;
            if (!(c.status & 0x80)) c.current = c.table;
            break;
        }
        default: break;
        }
        return;
    }
    switch (off) {
    case 0x80: codecData_ = static_cast<uint16_t>((codecData_ & 0xFF00) | v); break;
    case 0x81: codecData_ = static_cast<uint16_t>((codecData_ & 0x00FF) | v << 8); break;
    case 0x82:
        if (busy_ || settings_.busyStuck) break;  // a command while busy is lost
        codecIndex_ = v;
        startCodecAccess();
        break;
    case 0x83:
        codecId_ = v & 0xC0;
        if (v & 0x02) primaryValid_ = false;
        if (v & 0x08) secondaryValid_ = false;
        break;
    case 0x8C: case 0x8D: case 0x8E: case 0x8F: {
        int sh = 8 * (off - 0x8C);
        gpiEnable_ = (gpiEnable_ & ~(0xFFu << sh)) | (static_cast<uint32_t>(v) << sh);
        break;
    }
    default: break;
    }
}

uint32_t Via686aAudio::ioRead(uint16_t offset, int width) {
    return readBytes(width, [&](int i) { return ioReadByte(static_cast<uint8_t>(offset + i)); });
}

// Byte 82h starts the codec access, so a wider write handles it after its other bytes.
void Via686aAudio::ioWrite(uint16_t offset, uint32_t value, int width) {
    int deferred = -1;
    for (int i = 0; i < width; ++i) {
        uint8_t off = static_cast<uint8_t>(offset + i);
        if (off == 0x82) deferred = i;
        else ioWriteByte(off, static_cast<uint8_t>(value >> (8 * i)));
    }
    if (deferred >= 0) ioWriteByte(0x82, static_cast<uint8_t>(value >> (8 * deferred)));
}

// The command goes out in the next frame's slots 1 and 2; a read's data come back in slot 2 of
// the frame after it. Busy covers that span.
void Via686aAudio::startCodecAccess() {
    busy_ = true;
    sentIndex_ = codecIndex_;
    sentData_ = codecData_;
    sentId_ = codecId_;
    Time done = acLinkFrameStart(acLinkFrameAt(clock_.now()) + ((sentIndex_ & 0x80) ? 2 : 1));
    accessEvent_ = sched_.at(done, [this] { finishCodecAccess(); });
}

// With the link off, the reset asserted or the codec not ready, nothing answers: the access
// completes on the controller's side and no data come back.
void Via686aAudio::finishCodecAccess() {
    accessEvent_ = 0;
    busy_ = false;
    if (sentId_ != 0 || !linkUp() || !codec_.ready()) return;
    uint8_t idx = sentIndex_ & 0x7F;
    if (sentIndex_ & 0x80) {
        codecData_ = codec_.read(idx);
        primaryValid_ = true;
    } else {
        codec_.write(idx, sentData_);
    }
}

}  // namespace machine
