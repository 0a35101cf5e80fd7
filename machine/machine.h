// The simulated PC: clock, port bus, memory and the devices, built from plain settings.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/ac97_codec.h"
#include "machine/analog.h"
#include "machine/audio_stream.h"
#include "machine/ata.h"
#include "machine/cache.h"
#include "machine/clock.h"
#include "machine/cmos.h"
#include "machine/config.h"
#include "machine/cost.h"
#include "machine/host_hooks.h"
#include "machine/interrupts.h"
#include "machine/ich_audio.h"
#include "machine/keyboard.h"
#include "machine/mouse.h"
#include "machine/pci.h"
#include "machine/pic8259.h"
#include "machine/polling.h"
#include "machine/portbus.h"
#include "machine/scheduler.h"
#include "machine/short_path.h"
#include "machine/state_store.h"
#include "machine/timekeeper.h"
#include "machine/vga.h"
#include "machine/via686a_audio.h"

namespace machine {

// Thrown out of a platform call when the host ends the run (time limit, script error).
struct PowerOff : std::runtime_error {
    int code;
    PowerOff(const std::string& why, int c) : std::runtime_error(why), code(c) {}
};

// Conventional memory the host provides instead of the machine's own (the real-hardware
// bridge: a locked page whose bus address bus masters use), at least as large as the machine's.
struct HostMemory {
    uint8_t* base = nullptr;
    size_t size = 0;
    uint32_t busBase = 0;  // the bus address of its first byte
};

// The simulated PC: its devices, its memory, and the parts that run it: the timekeeper (what the
// program's work costs, waits, the service at each platform call), the polling rule, interrupt
// delivery, the processor's cache, the host's hooks, and the state the layers above keep.
class Machine {
public:
    Machine(const MachineConfig& cfg, Clock::Mode mode, HostMemory hostMemory = {});
    ~Machine();

    const MachineConfig& config() const { return cfg_; }
    // State that a layer above keeps for this machine (machine/state_store.h).
    template <class T>
    T& state() { return states_.template get<T>(); }
    template <class T>
    T* peekState() { return states_.template peek<T>(); }
    template <class T>
    T& resetState() { return states_.template reset<T>(); }

    Clock& clock() { return clock_; }
    Scheduler& scheduler() { return sched_; }
    PortBus& ports() { return ports_; }
    Cmos& cmos() { return cmos_; }
    Keyboard& keyboard() { return keyboard_; }
    Vga& vga() { return vga_; }
    Mouse& mouse() { return mouse_; }
    PciBus& pci() { return pci_; }
    PicPair& pic() { return pic_; }
    // The on-board audio of the configured board, or nullptr when it is switched off.
    Via686aAudio* viaAudio() { return viaAudio_.get(); }
    IchAudio* ichAudio() { return ichAudio_.get(); }
    Ac97Codec* codec() { return codec_.get(); }
    // The codec's inputs, mix and outputs; nullptr without a codec.
    AnalogPath* analog() { return analog_.get(); }
    // The PCM between the audio controller's channels and the codec's converters.
    DacStream& dacStream() { return dac_; }
    AdcStream& adcStream() { return adc_; }
    Ata& ata() { return ata_; }

    // The parts that run the machine.
    Interrupts& interrupts() { return irq_; }
    PollingRule& polling() { return poll_; }
    HostHooks& host() { return host_; }

    // Conventional memory; physical address = offset. A bus master reaches offset o at bus
    // address busBase() + o (0 for the machine's own memory).
    uint8_t* mem() { return mem_; }
    uint32_t memSize() const { return memSize_; }
    uint32_t busBase() const { return busBase_; }
    static constexpr uint32_t kHeapBase = 0x10000;
    uint32_t heapSize() const { return static_cast<uint32_t>(cfg_.heapKb) * 1024; }

    Time now() const { return clock_.now(); }
    // The program did work of this cost: time passes and due events run. The hot path, taken
    // when nothing falls due, no interrupt request may stand, no host polls and nothing
    // stalls, is one add and one compare; the rest is the timekeeper's.
    void charge(Time cost) {
        if (!irq_.mayStand() && !time_.stallSet() && !host_.poll && clock_.advanceBefore(cost, sched_.next())) return;
        time_.chargeSlow(cost);
    }
    // Where charge's hot path looks, for a platform short path that charges the same way
    // inline: while hotChargeUsable() it may add c to *now when *now + c stays before *next.
    // Valid for the machine's life; anything else the hot path checks is a ShortPathFact (a
    // request that may stand, a stall).
    struct HotCharge {
        Time* now;
        const Time* next;
    };
    HotCharge hotCharge() { return {clock_.virtualTime(), sched_.nextAt()}; }
    bool hotChargeUsable() const {
        return !irq_.mayStand() && !time_.stallSet() && !host_.poll && clock_.mode() == Clock::Mode::Virtual;
    }
    // Busy-waits until t, running events as they fall due.
    void waitUntil(Time t) { time_.waitUntil(t); }
    // DOS idle call: a pass of the program's loop; waits for the next event, at most kIdleStep.
    void idle();
    // Runs due events and lets the host look at its input. Called at every platform call.
    void service() { time_.service(); }
    // The program's next platform call (outside interrupt handlers) takes this long more.
    void stall(Time d) { time_.stall(d); }

    // WBINVD: what the processor wrote reaches memory (machine/cache.h).
    void writeBackCache() { cache_.writeBack(mem(), memSize()); }

    void powerOff(const std::string& why, int code) { throw PowerOff(why, code); }

private:
    void buildPci();  // the board's PCI functions, as the BIOS left them
    void levelTriggered(uint8_t line);
    void buildVia686a();
    void buildIch(bool ich5, uint16_t subsystem);

    MachineConfig cfg_;
    Clock clock_;
    Scheduler sched_;
    PortBus ports_;
    Cmos cmos_;
    Keyboard keyboard_;
    Vga vga_;
    Mouse mouse_;
    PciBus pci_;
    PicPair pic_;
    HostHooks host_;
    Interrupts irq_;
    Timekeeper time_;
    PollingRule poll_;
    ProcessorCache cache_;
    std::vector<std::unique_ptr<PciFunction>> pciFunctions_;  // bridges and plug-in cards
    DacStream dac_;
    AdcStream adc_;
    std::unique_ptr<Ac97Codec> codec_;
    std::unique_ptr<AnalogPath> analog_;
    std::unique_ptr<Via686aAudio> viaAudio_;
    std::unique_ptr<IchAudio> ichAudio_;
    Ata ata_;
    std::vector<uint8_t> memory_;  // the machine's own memory, empty when the host provides it
    uint8_t* mem_ = nullptr;
    uint32_t memSize_ = 0;
    uint32_t busBase_ = 0;
    // Last member: the layers' state goes before the devices it may refer to.
    StateStore<Machine> states_{*this};
};

// The machine the platform layer talks to (every platform call asks: inline).
extern ShortPathFact<Machine*> gCurrentMachine;
[[noreturn]] void noMachine();
inline Machine& current() {
    if (!gCurrentMachine) noMachine();
    return *gCurrentMachine;
}
void setCurrent(Machine* m);  // set by the host; nullptr when none
bool hasCurrent();

}  // namespace machine
