#include "machine/machine.h"

#include <algorithm>

namespace machine {

uint64_t gShortPathEpoch = 0;
ShortPathFact<Machine*> gCurrentMachine = nullptr;
void noMachine() { throw std::logic_error("no machine"); }
void setCurrent(Machine* m) { gCurrentMachine = m; }
bool hasCurrent() { return gCurrentMachine != nullptr; }

Machine::Machine(const MachineConfig& cfg, Clock::Mode mode, HostMemory hostMemory)
    : cfg_(cfg), clock_(mode), cmos_(clock_, epochNsFromText(cfg.clockStart.c_str())), vga_(clock_), mouse_(cfg.mouseDriver), pci_(ports_),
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
                          lookForIrq();  // a poll command takes a request
                          return pic_.readPort(base + off);
                      },
                      [this, base](uint16_t off, uint32_t v, int) {
                          lookForIrq();
                          pic_.writePort(base + off, static_cast<uint8_t>(v));
                      }});
    mouse_.irq = [this](bool high) { setIrq(12, high); };
    buildPci();
    if (codec_) {
        analog_ = std::make_unique<AnalogPath>(*codec_, cfg_.analog);
        analog_->setDacFeed(&dac_);
        adc_.setAnalog(analog_.get());
    }
    if (ichAudio_) {
        busMasters.push_back([this] { return ichAudio_->transferring(); });
        dac_.setController([this] { ichAudio_->sync(); });
        onCacheWriteBack.push_back([this] { ichAudio_->sync(); });
    }
    if (viaAudio_) {
        busMasters.push_back([this] { return viaAudio_->transferring(); });
        dac_.setController([this] { viaAudio_->sync(); });
        onCacheWriteBack.push_back([this] { viaAudio_->sync(); });
        viaAudio_->irq = [this](int line, bool level) { setIrq(line, level); };
    }
    ports_.claim({Ata::kCommandBase, 8, [this](uint16_t off, int w) { return ata_.readCommandBlock(off, w); },
                  [this](uint16_t off, uint32_t v, int w) { ata_.writeCommandBlock(off, v, w); }});
    ports_.claim({Ata::kControlPort, 1, [this](uint16_t, int) -> uint32_t { return ata_.readAltStatus(); },
                  [this](uint16_t, uint32_t v, int) { ata_.writeDeviceControl(static_cast<uint8_t>(v)); }});
}

Machine::~Machine() {
    if (gCurrentMachine == this) gCurrentMachine = nullptr;
}

void Machine::service() {
    if (inService_) return;
    inService_ = true;
    struct Reset { bool& f; ~Reset() { f = false; } } reset{inService_};
    if (attention.load(std::memory_order_relaxed) && attention.exchange(false) && onAttention) onAttention();
    if (clock_.mode() == Clock::Mode::Real) {
        // Host time has run past events: each runs, and interrupts it raises are taken, at
        // its own deadline.
        while (sched_.next() <= clock_.now()) {
            Time d = sched_.next();
            clock_.hold(d);
            struct Release { Clock& c; ~Release() { c.release(); } } release{clock_};
            sched_.runDue(d);
            deliverInterrupts();
        }
    } else {
        sched_.runDue(clock_.now());
    }
    if (hostPoll && (clock_.now() - lastPoll_ >= kMs || clock_.mode() == Clock::Mode::Virtual)) {
        lastPoll_ = clock_.now();
        hostPoll();
    }
    deliverInterrupts();
}

void Machine::setIrq(int line, bool high) {
    if (line >= 0 && line < 16) pic_.setLine(line, high);
    lookForIrq();
}

void Machine::requestIrq(int line) {
    if (line >= 0 && line < 16) pic_.request(line);
    lookForIrq();
}

void Machine::deliverInterrupts() {
    while (interruptsEnabled && pic_.intr()) {
        uint8_t v = pic_.acknowledge();
        interruptsEnabled = false;
        struct Iret { bool& f; ~Iret() { f = true; } } iret{interruptsEnabled};
        const InterruptVector& iv = vectors[v];
        if (iv.handler) {
            iv.handler();
        } else if (iv.owner == VectorOwner::Bios && ((v >= 0x08 && v <= 0x0F) || (v >= 0x70 && v <= 0x77))) {
            if (v >= 0x70) {
                pic_.writePort(0xA0, 0x20);
                charge(cost::kPort);
            }
            pic_.writePort(0x20, 0x20);
            charge(cost::kPort);
        }
    }
    irqCheck_ = pic_.intr();  // a request that waits for STI keeps the calls on the slow path
}

void Machine::chargeSlow(Time c) {
    if (stallNext && interruptsEnabled) {  // this call hangs (a disk that does not answer)
        Time s = stallNext;
        stallNext = 0;
        stalled_ += s;
        waitUntil(clock_.now() + s);
    }
    if (clock_.mode() == Clock::Mode::Virtual) {
        Time target = clock_.now() + c;
        // Events due inside the charged span run at their own deadlines, and an interrupt they
        // raise is taken then; the rest of the span follows the handler.
        while (sched_.next() <= target) {
            clock_.moveTo(sched_.next());
            sched_.runDue(clock_.now());
            if (interruptsEnabled && pic_.intr()) {
                Time left = target - clock_.now();
                deliverInterrupts();
                target = clock_.now() + left;
            }
        }
        clock_.moveTo(target);
    }
    service();
}

void Machine::waitUntil(Time t) {
    while (clock_.now() < t) {
        Time step = std::min(t, sched_.next());
        if (clock_.mode() == Clock::Mode::Virtual) {
            clock_.moveTo(step);
        } else if (hostWait) {
            hostWait(step);
        } else {
            clock_.moveTo(std::min(step, clock_.now() + kMs));
        }
        service();
    }
    service();
}

void Machine::polled(uint64_t source, uint64_t value, Time changesAt) {
    auto [it, first] = lastRead_.try_emplace(source, value);
    bool same = !first && it->second == value;
    it->second = value;
    if (!same) return acted();
    // Between two idle calls of a loop the program works: a read of something that changes only
    // through the program or an event is part of that work, not a wait, for kPassTime.
    if (changesAt == kNever && programTime() - idleAt_ < kPassTime) return;
    if (++quietReads_ < kQuietReads || clock_.now() - quietSince_ < kQuietTime) return;
    if (!quiet_) {
        quiet_ = true;
        if (onQuiet) onQuiet();
    }
    bool transfer = false;
    for (auto& transferring : busMasters) transfer = transfer || transferring();
    Time from = clock_.now();
    // In a transfer a value known to change by itself (the retrace) is waited for until then.
    Time until = transfer && changesAt != kNever ? std::min(sched_.next(), changesAt)
                                                 : std::min({sched_.next(), changesAt, from + cost::kPollStep});
    if (until > from) waitUntil(until);
    quietWaited_ += clock_.now() - from;
}

void Machine::acted() {
    quietReads_ = 0;
    quietSince_ = clock_.now();
    quiet_ = false;
}

void Machine::idle() {
    acted();
    idleAt_ = programTime();
    if (onIdle) onIdle();
    Time t = std::min(sched_.next(), clock_.now() + cost::kIdleStep);
    waitUntil(std::max(t, clock_.now() + cost::kCall));
}

}  // namespace machine
