#include "machine/via686a_audio.h"

namespace machine {

namespace {
constexpr uint8_t kTypeMask[Via686aAudio::kChannels] = {
    0xBF,  // read channel: auto-start, 16-bit, stereo, interrupt select, EOL and flag interrupts
    0xB3,  // write channel: no interrupt select
    0x8F,  // FM channel: bits 6-4 reserved
};
}  // namespace

Via686aAudio::Via686aAudio(PortBus& ports, Scheduler& sched, const Clock& clock, Ac97Codec& codec, Settings s,
                           SgdChannel::Bus bus, DacStream* dac, AdcStream* adc)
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
      // The I/O block (VIA VT82C686B data sheet rev 1.71, audio function I/O registers;
      // Linux via82xx.c agrees). Per channel at 00h (read), 10h (write), 20h (FM):
      // status (bits 2-0 write 1 to clear), control (only the pause bit reads back), type,
      // table pointer (written: the base; read: the next descriptor), current count (read-only).
      io_(0x100, {{0x80, 4, 0, 0xC0FFFFFF, 0x0A000000},  // codec command/status: data, index, read,
                                                         // busy (RO), valid bits (write 1 to clear), codec ID
                  {0x84, 4},                               // SGD status shadow (RO)
                  {0x88, 4},                               // GPI status
                  {0x8C, 4, 0, 0xFFFFFFFF}}),              // GPI interrupt enable
      bar0_(ports, 0x100,
            {0, 0, [this](uint16_t off, int w) { return ioRead(off, w); },
             [this](uint16_t off, uint32_t v, int w) { ioWrite(off, v, w); }}) {
    addRows({{0x08, 1, s.revision}});
    for (int ch = 0; ch < kChannels; ++ch) {
        auto b = static_cast<uint16_t>(ch << 4);
        io_.addRows({{b, 1, 0, 0, 0x07}, {static_cast<uint16_t>(b + 1), 1, 0, 0x08},
                     {static_cast<uint16_t>(b + 2), 1, 0, kTypeMask[ch]}, {static_cast<uint16_t>(b + 4), 4},
                     {static_cast<uint16_t>(b + 0xC), 4}});
        auto dir = ch == 1 ? SgdChannel::Dir::Write : SgdChannel::Dir::Read;
        // The FM channel's frames feed the FM/SB mixing, which is not modelled: they go nowhere.
        std::function<uint32_t()> rate = ch == 0   ? std::function<uint32_t()>([this] { return codec_.dacRate(); })
                                         : ch == 1 ? std::function<uint32_t()>([this] { return codec_.adcRate(); })
                                                   : std::function<uint32_t()>([] { return 48000u; });
        sgd_[ch] = std::make_unique<SgdChannel>(dir, bus, sched_, clock_, rate, ch == 0 ? dac : nullptr,
                                                ch == 1 ? adc : nullptr);
        SgdChannel& c = *sgd_[ch];
        if (ch == 2) c.setFixedFormat();
        c.onStatus = [this] { updateIrq(); };
        io_.onRead(b, [this, b, &c] {
            sync();
            io_.set(b, c.status());
        });
        io_.onWrite(b, [this, b, &c](uint32_t v, uint8_t, uint32_t) {
            c.clearStatus(static_cast<uint8_t>(v));
            io_.set(b, c.status());
        });
        io_.onWrite(static_cast<uint16_t>(b + 1), [this, &c](uint32_t v, uint8_t, uint32_t) {
            sync();
            c.control(static_cast<uint8_t>(v));
        });
        io_.onWrite(static_cast<uint16_t>(b + 2),
                    [this, b, &c](uint32_t, uint8_t, uint32_t) { c.setType(static_cast<uint8_t>(io_.get(b + 2))); });
        io_.onRead(static_cast<uint16_t>(b + 4), [this, b, &c] {
            sync();
            io_.set(b + 4, c.currentPointer());
        });
        io_.onWrite(static_cast<uint16_t>(b + 4), [&c](uint32_t v, uint8_t bytes, uint32_t) {
            uint32_t mask = 0;
            for (int i = 0; i < 4; ++i)
                if (bytes & (1 << i)) mask |= 0xFFu << (8 * i);
            c.setTableBase((c.tableBase() & ~mask) | (v & mask));
        });
        io_.onRead(static_cast<uint16_t>(b + 0xC), [this, b, &c] {
            sync();
            io_.set(b + 0xC, c.currentCount());
        });
    }
    io_.onWrite(0x80, [this](uint32_t v, uint8_t bytes, uint32_t old) { codecCommandWritten(v, bytes, old); });
    io_.onRead(0x84, [this] { io_.set(0x84, statusShadow()); });
    if (settings_.busyStuck) io_.set(0x80, 0x01000000);
    codec_.addChangeListener([this] { sync(); });
    codec_.setResetLine(true);
}

Via686aAudio::~Via686aAudio() {
    if (accessEvent_) sched_.cancel(accessEvent_);
}

void Via686aAudio::sync() {
    Time now = clock_.now();
    sgd_[0]->catchUp(now);
    sgd_[2]->catchUp(now);
    sgd_[1]->catchUp(now);
}

void Via686aAudio::codecChanged() {
    sync();  // a new rate takes effect from the last catch-up, the moment of the change
    for (auto& c : sgd_) c->replan();
}

void Via686aAudio::updateIrq() {
    bool level = false;
    for (auto& c : sgd_) level |= c->interrupt();
    int line = cfg_[0x3C] < 16 ? cfg_[0x3C] : -1;  // FFh: not connected
    if (line != irqLine_ && irqLevel_ && irq && irqLine_ >= 0) irq(irqLine_, false);
    if ((line != irqLine_ || level != irqLevel_) && irq && line >= 0) irq(line, level);
    irqLine_ = line;
    irqLevel_ = level;
}

// Flag, EOL, stop and active of the three channels in bits 0-2, 4-6, 8-10 and 12-14.
uint32_t Via686aAudio::statusShadow() {
    sync();
    uint32_t s = 0;
    for (int i = 0; i < kChannels; ++i) {
        uint8_t st = sgd_[i]->status();
        s |= ((st & 1u) << i) | ((st >> 1 & 1u) << (4 + i)) | ((st >> 2 & 1u) << (8 + i)) | ((st >> 7 & 1u) << (12 + i));
    }
    return s;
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
    if (reg == 0x3C) updateIrq();
    if (reg == 0x41) {
        uint8_t v = cfg_[0x41];
        if (!(v & 0x40)) codec_.setResetLine(true);
        else if (!(old & 0x40)) codec_.setResetLine(false);
        if ((old & 0x20) && !(v & 0x20) && (v & 0x40)) codec_.warmReset();
        codecChanged();
    }
}

// Byte 82h starts the access; a command while busy is lost, and its index with it.
void Via686aAudio::codecCommandWritten(uint32_t, uint8_t bytes, uint32_t old) {
    if (!(bytes & 0x04)) return;
    if ((old & 0x01000000) || settings_.busyStuck) {
        io_.set(0x80, (io_.get(0x80) & 0xFF00FFFF) | (old & 0x00FF0000));
        return;
    }
    startCodecAccess();
}

// The command goes out in the next frame's slots 1 and 2; a read's data come back in slot 2 of
// the frame after it. Busy covers that span.
void Via686aAudio::startCodecAccess() {
    uint32_t r = io_.get(0x80);
    io_.set(0x80, r | 0x01000000);  // busy
    sentIndex_ = static_cast<uint8_t>(r >> 16);
    sentData_ = static_cast<uint16_t>(r);
    sentId_ = static_cast<uint8_t>(r >> 24 & 0xC0);
    Time done = acLinkFrameStart(acLinkFrameAt(clock_.now()) + ((sentIndex_ & 0x80) ? 2 : 1));
    accessEvent_ = sched_.at(done, [this] { finishCodecAccess(); });
}

// With the link off, the reset asserted or the codec not ready, nothing answers: the access
// completes on the controller's side and no data come back.
void Via686aAudio::finishCodecAccess() {
    accessEvent_ = 0;
    if (!settings_.busyStuck) io_.set(0x80, io_.get(0x80) & ~0x01000000u);
    if (sentId_ != 0 || !linkUp() || !codec_.ready()) return;
    uint8_t idx = sentIndex_ & 0x7F;
    if (sentIndex_ & 0x80) {
        io_.set(0x80, (io_.get(0x80) & 0xFFFF0000) | codec_.read(idx) | 0x02000000);  // data, primary valid
    } else {
        codec_.write(idx, sentData_);
        codecChanged();
    }
}

}  // namespace machine
