// The simulated PC: clock, port bus, memory and the devices, built from plain settings.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "machine/ac97_codec.h"
#include "machine/analog.h"
#include "machine/audio_stream.h"
#include "machine/ata.h"
#include "machine/clock.h"
#include "machine/cmos.h"
#include "machine/config.h"
#include "machine/ich_audio.h"
#include "machine/keyboard.h"
#include "machine/mouse.h"
#include "machine/pci.h"
#include "machine/pic8259.h"
#include "machine/portbus.h"
#include "machine/short_path.h"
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
constexpr Time kPollStep = 1 * kMs;  // most a poll that finds nothing new waits without an event
constexpr Time kPixel = 5;           // one pixel drawn or read by a graphics call (linear frame buffer)
constexpr Time kWbinvd = 10 * kUs;   // WBINVD: a 256 KB write-back cache written out
}  // namespace cost

// Who put an interrupt vector in place: the ROM BIOS, a resident driver, or the program.
enum class VectorOwner : uint8_t { Bios, Driver, Program };
// An entry of the interrupt vector table. A BIOS entry without a handler is the ROM's own:
// for IRQ 0-7 (08h-0Fh) it sends the master an EOI, for IRQ 8-15 (70h-77h) the slave, then
// the master; other vectors return at once.
struct InterruptVector {
    void (*handler)() = nullptr;
    VectorOwner owner = VectorOwner::Bios;
    bool operator==(const InterruptVector&) const = default;
};

// Conventional memory the host provides instead of the machine's own (the real-hardware
// bridge: a locked page whose bus address bus masters use), at least as large as the machine's.
struct HostMemory {
    uint8_t* base = nullptr;
    size_t size = 0;
    uint32_t busBase = 0;  // the bus address of its first byte
};

class Machine {
public:
    Machine(const MachineConfig& cfg, Clock::Mode mode, HostMemory hostMemory = {});
    ~Machine();

    const MachineConfig& config() const { return cfg_; }
    // State that a layer above keeps for this machine (the DOS heap, the graphics library, the
    // mouse driver, ...): made on first use, from the machine when T takes one, and destroyed
    // with the machine, before its devices. A new machine never sees an old one's.
    template <class T>
    T& state() {
        if (auto& slot = stateSlot<T>()) return static_cast<Held<T>*>(slot.get())->value;
        auto held = std::make_unique<Held<T>>(*this);  // T may take other states meanwhile
        T& value = held->value;
        stateSlot<T>() = std::move(held);
        return value;
    }
    // The state when it has been made, without making it.
    template <class T>
    T* peekState() {
        auto& slot = stateSlot<T>();
        return slot ? &static_cast<Held<T>*>(slot.get())->value : nullptr;
    }
    // Starts T afresh, as on first use (references to the old state are gone with it).
    template <class T>
    T& resetState() {
        stateSlot<T>().reset();
        return state<T>();
    }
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

    // Conventional memory; physical address = offset. A bus master reaches offset o at bus
    // address busBase() + o (0 for the machine's own memory).
    uint8_t* mem() { return mem_; }
    uint32_t memSize() const { return memSize_; }
    uint32_t busBase() const { return busBase_; }
    static constexpr uint32_t kHeapBase = 0x10000;
    uint32_t heapSize() const { return static_cast<uint32_t>(cfg_.heapKb) * 1024; }

    Time now() const { return clock_.now(); }
    // The program did work of this cost: time passes and due events run. The hot path, taken
    // when nothing falls due, no interrupt can be taken, no host polls and nothing stalls, is
    // one add and one compare.
    void charge(Time cost) {
        if (!irqCheck_ && !stallNext && !hostPoll && clock_.advanceBefore(cost, sched_.next())) return;
        chargeSlow(cost);
    }
    // Where charge's hot path looks, for a platform short path that charges the same way
    // inline: while hotChargeUsable() it may add c to *now when *now + c stays before *next.
    // Valid for the machine's life; anything else the hot path checks is a ShortPathFact (an
    // interrupt to look for, a stall).
    struct HotCharge {
        Time* now;
        const Time* next;
    };
    HotCharge hotCharge() { return {clock_.virtualTime(), sched_.nextAt()}; }
    bool hotChargeUsable() const {
        return !irqCheck_ && !stallNext && !hostPoll && clock_.mode() == Clock::Mode::Virtual;
    }
    // Busy-waits until t, running events as they fall due.
    void waitUntil(Time t);
    // DOS idle call: waits for the next event, at most kIdleStep.
    void idle();
    // Runs due events and lets the host look at its input. Called at every platform call.
    void service();

    // Polling. The program waits as DOS programs do, reading what it waits on in a loop; the
    // platform reports each read of something a loop may wait on (source: one key per thing
    // read; value: what it gave; changesAt: when it may next give something else by itself).
    // Once the reads have found nothing new kQuietReads times in a row and for kQuietTime, each
    // further read that finds nothing new waits for the next event, the time the value may
    // change, or kPollStep, whichever comes first: virtual time moves there, real time sleeps
    // until then. A read that finds something new, a port write, a timed wait (INT 15h 86h) or
    // the DOS idle call (acted: the program acts, or already paces itself) starts afresh.
    // The program's loops give the idle call once a pass; what it does between two of them is
    // work, and a read of something that changes only through the program or an event (no
    // changesAt) never waits for kPassTime of the program's time after an idle call (the
    // viewer's break test reads the keyboard flags after every frame it draws, which a PC does
    // in microseconds, even a million times in a redraw). A loop that polls without the idle
    // call (the error screen, an input box) waits once it has done so that long, in a
    // transfer or not. While a bus master moves data (busMasters) a read of something known to
    // change by itself (the retrace) waits until it changes, not in steps of kPollStep.
    static constexpr int kQuietReads = 64;
    static constexpr Time kQuietTime = 1 * kMs;
    static constexpr Time kPassTime = 2 * kSec;
    void polled(uint64_t source, uint64_t value, Time changesAt = kNever);
    std::vector<std::function<bool()>> busMasters;  // each tells whether its device is transferring
    void acted();
    // Machine time given to quiet polls so far (a measure for benchmarks and tests).
    Time quietWaited() const { return quietWaited_; }
    // Host hook: a quiet spell begins (the program waits for something only the host can give).
    std::function<void()> onQuiet;

    // Interrupt flag of the processor. While it is set, a request the PICs pass on calls its
    // vector at the next platform call, or at the time of the event that raised it when that
    // falls inside a long call; the handler runs with the flag clear.
    bool interruptsEnabled = true;
    InterruptVector vectors[256];
    // Interrupt lines 0-15 as devices drive them, and a request latched as a pulse would.
    void setIrq(int line, bool high);
    void requestIrq(int line);
    // Calls the vectors of the requests that stand, while interrupts are enabled.
    void deliverInterrupts();
    // The program's next platform call (outside interrupt handlers) takes this long more.
    ShortPathFact<Time> stallNext = 0;
    void stall(Time d) { stallNext = d; }

    // WBINVD: what the processor wrote reaches memory. The bus masters first catch up (what they
    // fetched so far came before it), then memory is kept as it stands, for them to check that
    // what they fetch later was written back.
    void writeBackCache() {
        for (auto& f : onCacheWriteBack) f();
        if (!onCacheWriteBack.empty()) writtenBack_.take(mem(), memSize());
    }
    // Memory as the last WBINVD left it.
    const WrittenBack& writtenBack() const { return writtenBack_; }
    std::vector<std::function<void()>> onCacheWriteBack;
    std::function<void()> hostPoll;           // window events, script steps
    // Real clock: the host waits for its input until machine time `until` (or less), and takes
    // what arrived. Without it the machine sleeps in steps of 1 ms and polls the host after each.
    std::function<void(Time until)> hostWait;
    std::function<void()> onIdle;             // host hook at every idle call
    // What the machine's services tell the host's user (a file refused); standard error without it.
    std::function<void(const std::string&)> hostNote;
    // Host attention: set from anywhere, a signal handler too; the machine's next service (a
    // platform call with an event due, any wait, the idle call) clears it and calls onAttention.
    std::atomic<bool> attention{false};
    std::function<void()> onAttention;

    void powerOff(const std::string& why, int code) { throw PowerOff(why, code); }

private:
    struct AnyState {
        virtual ~AnyState() = default;
    };
    template <class T>
    struct Held : AnyState {
        T value;
        explicit Held(Machine& m)
            requires std::is_constructible_v<T, Machine&>
            : value(m) {}
        explicit Held(Machine&)
            requires(!std::is_constructible_v<T, Machine&>)
            : value() {}
    };
    template <class T>
    std::unique_ptr<AnyState>& stateSlot() {
        static const char key = 0;  // one per type in the whole program
        static size_t hint = 0;     // where it was found last: the graphics calls ask per pixel
        if (hint < states_.size() && states_[hint].first == &key) return states_[hint].second;
        for (size_t i = 0; i < states_.size(); ++i)
            if (states_[i].first == &key) {
                hint = i;
                return states_[i].second;
            }
        hint = states_.size();
        return states_.emplace_back(&key, nullptr).second;
    }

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
    std::vector<std::unique_ptr<PciFunction>> pciFunctions_;  // bridges and plug-in cards
    DacStream dac_;
    AdcStream adc_;
    std::unique_ptr<Ac97Codec> codec_;
    std::unique_ptr<AnalogPath> analog_;
    std::unique_ptr<Via686aAudio> viaAudio_;
    std::unique_ptr<IchAudio> ichAudio_;
    Ata ata_;
    std::vector<uint8_t> memory_;  // the machine's own memory, empty when the host provides it
    WrittenBack writtenBack_;
    uint8_t* mem_ = nullptr;
    uint32_t memSize_ = 0;
    uint32_t busBase_ = 0;
    void chargeSlow(Time cost);
    void lookForIrq() { irqCheck_ = true; }
    bool inService_ = false;
    ShortPathFact<bool> irqCheck_ = true;  // the interrupt controllers changed: look for a request to take
    Time lastPoll_ = 0;
    std::unordered_map<uint64_t, uint64_t> lastRead_;  // poll source -> value it gave last
    int quietReads_ = 0;
    Time quietSince_ = 0;
    // Machine time less the stalls (a hung platform call is not the program's), and that time
    // at the last DOS idle call.
    Time stalled_ = 0;
    Time programTime() const { return clock_.now() - stalled_; }
    Time idleAt_ = -kPassTime;
    bool quiet_ = false;  // in a quiet spell: polls wait
    Time quietWaited_ = 0;
    // Last member: the layers' state goes before the devices it may refer to.
    std::vector<std::pair<const void*, std::unique_ptr<AnyState>>> states_;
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
