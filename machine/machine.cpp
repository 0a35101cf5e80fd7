#include "machine/machine.h"

#include <algorithm>

namespace machine {

void (*gDisarmShortPaths)() = nullptr;
ShortPathFact<Machine*> gCurrentMachine = nullptr;
void noMachine() { throw std::logic_error("no machine"); }
void setCurrent(Machine* m) { gCurrentMachine = m; }
bool hasCurrent() { return gCurrentMachine != nullptr; }

Machine::Machine(const MachineConfig& cfg, Clock::Mode mode, HostMemory hostMemory)
    : cfg_(cfg), clock_(mode), cmos_(clock_, epochNsFromText(cfg.clockStart.c_str())), vga_(clock_), mouse_(cfg.mouseDriver), pci_(ports_),
      irq_(pic_, [this](Time c) { charge(c); }), time_(clock_, sched_, irq_, host_), poll_(clock_, sched_, time_, host_),
      ata_(clock_, sched_,
           cfg.ataMaster == "none"    ? Ata::Drive::None
           : cfg.ataMaster == "stuck" ? Ata::Drive::Stuck
                                      : Ata::Drive::Present,
           static_cast<Time>(cfg.ataBusyUs) * kUs) {
    size_t size = kHeapBase + static_cast<size_t>(cfg.heapKb) * 1024;
    if (hostMemory.base) {
        if (hostMemory.size < size) throw std::invalid_argument("host memory smaller than the machine's");
        std::fill_n(hostMemory.base, size, uint8_t(0));
        mem_ = hostMemory.base;
        busBase_ = hostMemory.busBase;
    } else {
        memory_.assign(size, 0);
        mem_ = memory_.data();
    }
    memSize_ = static_cast<uint32_t>(size);
    ports_.claim({0x70, 2, [this](uint16_t off, int) -> uint32_t { return off == 1 ? cmos_.readData() : 0xFF; },
                  [this](uint16_t off, uint32_t v, int) {
                      if (off == 0) cmos_.writeIndex(static_cast<uint8_t>(v));
                      else cmos_.writeData(static_cast<uint8_t>(v));
                  }});
    for (uint16_t p : {uint16_t(0x60), uint16_t(0x64)})
        ports_.claim({p, 1, [this, p](uint16_t, int) -> uint32_t { return keyboard_.readPort(p); },
                      [this, p](uint16_t, uint32_t v, int) { keyboard_.writePort(p, static_cast<uint8_t>(v)); }});
    ports_.claim({0x3C0, 0x20,
                  [this](uint16_t off, int) -> uint32_t { return vga_.readPort(static_cast<uint16_t>(0x3C0 + off)); },
                  [this](uint16_t off, uint32_t v, int) {
                      vga_.writePort(static_cast<uint16_t>(0x3C0 + off), static_cast<uint8_t>(v));
                  },
                  [this](uint16_t off, int) { return off == 0x1A ? vga_.nextRetraceEdge() : kNever; }});
    pic_.biosInit(cfg.picMasterMask, cfg.picSlaveMask);
    for (uint16_t base : {uint16_t(0x20), uint16_t(0xA0), uint16_t(0x4D0)})
        ports_.claim({base, 2,
                      [this, base](uint16_t off, int) -> uint32_t {
                          irq_.lookFor();  // a poll command takes a request
                          return pic_.readPort(base + off);
                      },
                      [this, base](uint16_t off, uint32_t v, int) {
                          irq_.lookFor();
                          pic_.writePort(base + off, static_cast<uint8_t>(v));
                      }});
    mouse_.irq = [this](bool high) { irq_.setIrq(12, high); };
    buildPci();
    if (codec_) {
        analog_ = std::make_unique<AnalogPath>(*codec_, cfg_.analog);
        analog_->setDacFeed(&dac_);
        adc_.setAnalog(analog_.get());
    }
    if (ichAudio_) {
        poll_.busMasters.push_back([this] { return ichAudio_->transferring(); });
        dac_.setController([this] { ichAudio_->sync(); });
        cache_.onWriteBack.push_back([this] { ichAudio_->sync(); });
    }
    if (viaAudio_) {
        poll_.busMasters.push_back([this] { return viaAudio_->transferring(); });
        dac_.setController([this] { viaAudio_->sync(); });
        cache_.onWriteBack.push_back([this] { viaAudio_->sync(); });
        viaAudio_->irq = [this](int line, bool level) { irq_.setIrq(line, level); };
    }
    ports_.claim({Ata::kCommandBase, 8, [this](uint16_t off, int w) { return ata_.readCommandBlock(off, w); },
                  [this](uint16_t off, uint32_t v, int w) { ata_.writeCommandBlock(off, v, w); }});
    ports_.claim({Ata::kControlPort, 1, [this](uint16_t, int) -> uint32_t { return ata_.readAltStatus(); },
                  [this](uint16_t, uint32_t v, int) { ata_.writeDeviceControl(static_cast<uint8_t>(v)); }});
}

Machine::~Machine() {
    if (gCurrentMachine == this) gCurrentMachine = nullptr;
}

void Machine::idle() {
    poll_.idleCalled();
    if (host_.onIdle) host_.onIdle();
    Time t = std::min(sched_.next(), clock_.now() + cost::kIdleStep);
    time_.waitUntil(std::max(t, clock_.now() + cost::kCall));
}

}  // namespace machine
