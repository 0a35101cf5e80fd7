// Interrupt delivery: the processor's interrupt flag, the vector table and the requests the
// interrupt controllers pass on. While the flag is set, a request that stands calls its vector
// at the next platform call, or at the time of the event that raised it when that falls inside
// a long call; the handler runs with the flag clear.
#pragma once
#include <cstdint>
#include <functional>

#include "machine/clock.h"
#include "machine/pic8259.h"
#include "machine/short_path.h"

namespace machine {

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

class Interrupts {
public:
    // charge: what the ROM's own handler costs the machine, a port access at a time.
    Interrupts(PicPair& pic, std::function<void(Time)> charge) : pic_(pic), charge_(std::move(charge)) {}

    bool enabled = true;  // the processor's interrupt flag
    InterruptVector vectors[256];
    // Interrupt lines 0-15 as devices drive them, and a request latched as a pulse would.
    void setIrq(int line, bool high);
    void requestIrq(int line);
    // The controllers changed (a port access, a line): a request may stand.
    void lookFor() { mayStand_ = true; }
    // Whether a request may stand: false only once deliver() found none.
    bool mayStand() const { return mayStand_; }
    // A request that the controllers pass on stands now.
    bool standing() { return pic_.intr(); }
    // Calls the vectors of the requests that stand, while the flag is set.
    void deliver();

private:
    PicPair& pic_;
    std::function<void(Time)> charge_;
    // A request may stand: the platform's calls take their slow path (and the short paths,
    // which take it as given that none does, are disarmed).
    ShortPathFact<bool> mayStand_ = true;
};

}  // namespace machine
