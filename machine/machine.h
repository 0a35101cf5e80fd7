// The simulated PC: clock, port bus, memory and the devices, built from plain settings.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "machine/ac97_codec.h"
#include "machine/analog.h"
#include "machine/ata.h"
#include "machine/clock.h"
#include "machine/cmos.h"
#include "machine/config.h"
#include "machine/keyboard.h"
#include "machine/mouse.h"
#include "machine/pci.h"
#include "machine/portbus.h"
#include "machine/vga.h"
#include "machine/via686a_audio.h"

namespace machine {

// Thrown out of a platform call when the host ends the run (time limit, script error).
struct PowerOff : std::runtime_error {
    int code;
    PowerOff(const std::string& why, int c) : std::runtime_error(why), code(c) {}
};

// What each kind of work costs under the virtual clock.
namespace cost {
constexpr Time kCall = 1 * kUs;      // any platform call
constexpr Time kPort = 1 * kUs;      // one port access (ISA-like)
constexpr Time kIdleStep = 1 * kMs;  // most the idle call waits without an event
constexpr Time kPixel = 5;           // one pixel drawn or read by a graphics call (linear frame buffer)
}  // namespace cost

class Machine {
public:
    Machine(const MachineConfig& cfg, Clock::Mode mode);
    ~Machine();

    const MachineConfig& config() const { return cfg_; }
    // Distinct for every machine of the process, so layers that keep state can tell a new one.
    uint64_t serial() const { return serial_; }
    Clock& clock() { return clock_; }
    Scheduler& scheduler() { return sched_; }
    PortBus& ports() { return ports_; }
    Cmos& cmos() { return cmos_; }
    Keyboard& keyboard() { return keyboard_; }
    Vga& vga() { return vga_; }
    Mouse& mouse() { return mouse_; }
    PciBus& pci() { return pci_; }
    // The on-board audio of the configured board, or nullptr when it is switched off.
    Via686aAudio* viaAudio() { return viaAudio_.get(); }
    Ac97Codec* codec() { return codec_.get(); }
    // The codec's inputs, mix and outputs; nullptr without a codec.
    AnalogPath* analog() { return analog_.get(); }
    Ata& ata() { return ata_; }

    // Conventional memory; physical address = offset.
    uint8_t* mem() { return memory_.data(); }
    uint32_t memSize() const { return static_cast<uint32_t>(memory_.size()); }
    static constexpr uint32_t kHeapBase = 0x10000;
    uint32_t heapSize() const { return static_cast<uint32_t>(cfg_.heapKb) * 1024; }

    Time now() const { return clock_.now(); }
    // The program did work of this cost: time passes and due events run.
    void charge(Time cost);
    // Busy-waits until t, running events as they fall due.
    void waitUntil(Time t);
    // DOS idle call: waits for the next event, at most kIdleStep.
    void idle();
    // Runs due events and lets the host look at its input. Called at every platform call.
    void service();

    // Interrupt flag of the processor; delivery happens at service() while it is set.
    bool interruptsEnabled = true;
    // Interrupt-like callers (the PIC's vectors, the mouse driver's event handler): each is
    // asked at every service() while interrupts are enabled, never nested in another.
    std::vector<std::function<void()>> interruptSources;
    std::function<void()> hostPoll;           // window events, script steps
    std::function<void()> onIdle;             // host hook at every idle call

    void powerOff(const std::string& why, int code) { throw PowerOff(why, code); }

private:
    void buildPci();  // the board's PCI functions, as the BIOS left them

    MachineConfig cfg_;
    uint64_t serial_;
    Clock clock_;
    Scheduler sched_;
    PortBus ports_;
    Cmos cmos_;
    Keyboard keyboard_;
    Vga vga_;
    Mouse mouse_;
    PciBus pci_;
    std::vector<std::unique_ptr<PciFunction>> pciFunctions_;  // bridges and plug-in cards
    std::unique_ptr<Ac97Codec> codec_;
    std::unique_ptr<AnalogPath> analog_;
    std::unique_ptr<Via686aAudio> viaAudio_;
    Ata ata_;
    std::vector<uint8_t> memory_;
    bool inService_ = false;
    Time lastPoll_ = 0;
};

Machine& current();          // the machine the platform layer talks to
void setCurrent(Machine* m);  // set by the host; nullptr when none
bool hasCurrent();

}  // namespace machine
