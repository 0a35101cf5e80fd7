#include "platform/ports.h"

#include <atomic>

#include "machine/machine.h"

namespace {
machine::Machine& m() {
    auto& mc = machine::current();
    mc.charge(machine::cost::kPort);
    return mc;
}

// The processor waits while a device holds the bus; the instruction is not interrupted.
void stall(machine::Machine& mc) {
    machine::Time t = mc.ports().takeStall();
    if (!t) return;
    bool enabled = mc.interrupts().enabled;
    mc.interrupts().enabled = false;
    mc.waitUntil(t);
    mc.interrupts().enabled = enabled;
}
// A port read may be a poll (a status bit waited on); a write is the program acting.
constexpr uint64_t kPollPort = 1ull << 32;
uint32_t read(uint16_t port, int width) {
    auto& mc = m();
    uint32_t v = mc.ports().read(port, width);
    stall(mc);
    mc.polling().polled(kPollPort | uint64_t(width) << 16 | port, v, mc.ports().changesAt(port, width));
    return v;
}
void write(uint16_t port, uint32_t v, int width) {
    auto& mc = m();
    mc.polling().acted();
    mc.ports().write(port, v, width);
    stall(mc);
}
}  // namespace

uint8_t PortRead8(uint16_t port) { return static_cast<uint8_t>(read(port, 1)); }
uint16_t PortRead16(uint16_t port) { return static_cast<uint16_t>(read(port, 2)); }
uint32_t PortRead32(uint16_t port) { return read(port, 4); }
void PortWrite8(uint16_t port, uint8_t v) { write(port, v, 1); }
void PortWrite16(uint16_t port, uint16_t v) { write(port, v, 2); }
void PortWrite32(uint16_t port, uint32_t v) { write(port, v, 4); }

void DisableInterrupts() { machine::current().interrupts().enabled = false; }
void EnableInterrupts() {
    auto& mc = machine::current();
    mc.interrupts().enabled = true;
    mc.service();
}

void WriteBackInvalidateCache() {
    // PC bus masters snoop the caches: on real hardware the stores only have to be made
    // before the port write that starts the engine.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    auto& mc = machine::current();
    mc.writeBackCache();
    mc.charge(machine::cost::kWbinvd);
}
