#include "platform/mouse.h"

#include <algorithm>
#include <iterator>

#include "machine/machine.h"
#include "platform/ports.h"

namespace {

void resetState(MouseDriverInfo& d, const machine::Machine& mc);

constexpr uint8_t kMouseVector = 0x74;  // IRQ 12
void irqHandler();

// The driver's data, one per machine. A loaded driver takes over IRQ 12 and opens it at the
// slave controller when the program first calls it.
struct Driver {
    MouseDriverInfo info{};
    explicit Driver(machine::Machine& mc) {
        resetState(info, mc);
        if (!info.loaded) return;
        mc.interrupts().vectors[kMouseVector] = {irqHandler, machine::VectorOwner::Driver};
        auto& slave = mc.pic().slave();
        slave.writeData(static_cast<uint8_t>(slave.readData() & ~0x10));
    }
};

void resetState(MouseDriverInfo& d, const machine::Machine& mc) {
    MouseDriverInfo kept = d;  // the call record outlives a reset
    d = MouseDriverInfo{};
    std::copy(std::begin(kept.calls), std::end(kept.calls), d.calls);
    std::copy(std::begin(kept.first), std::end(kept.first), d.first);
    d.firstCount = kept.firstCount;
    d.loaded = mc.config().mouseDriver;
    // The classic driver's virtual screen until the program sets its own ranges.
    d.maxX = 639;
    d.maxY = 199;
    d.ratioX = 8;
    d.ratioY = 16;
    d.cursorLevel = -1;
}

int unitsPerPixel(const machine::Machine& mc) { return mc.config().windows ? 1 : 8; }

// Delivers the device's reports: each one moves the position and, when the mask asks for
// one of its events, calls the handler.
void deliver(machine::Machine& mc) {
    auto& d = mc.state<Driver>().info;
    auto& dev = mc.mouse();
    while (dev.hasReport()) {
        auto r = dev.takeReport();
        int u = unitsPerPixel(mc);
        d.x = std::clamp(r.x * u, d.minX, d.maxX);
        d.y = std::clamp(r.y * u, d.minY, d.maxY);
        d.buttons = r.buttons;
        if (d.handler && (d.mask & r.flags))
            d.handler({r.flags, d.buttons, static_cast<uint16_t>(d.x), static_cast<uint16_t>(d.y),
                       static_cast<uint16_t>(r.dx), static_cast<uint16_t>(r.dy)});
    }
}

// The driver's handler of IRQ 12 (vector 74h): reads the device's reports, then ends the
// interrupt at both controllers.
void irqHandler() {
    deliver(machine::current());
    PortWrite8(0xA0, 0x20);
    PortWrite8(0x20, 0x20);
}

// One INT 33h call: its cost, and the driver of this machine.
MouseDriverInfo& call(int function) {
    auto& mc = machine::current();
    mc.charge(machine::cost::kCall);
    auto& d = mc.state<Driver>().info;
    d.calls[function]++;
    if (d.firstCount < std::size(d.first)) d.first[d.firstCount++] = static_cast<uint8_t>(function);
    return d;
}

void clampPosition(MouseDriverInfo& d) {
    d.x = std::clamp(d.x, d.minX, d.maxX);
    d.y = std::clamp(d.y, d.minY, d.maxY);
}

}  // namespace

uint16_t MouseReset(uint16_t* buttons) {
    auto& d = call(0x00);
    if (!d.loaded) return 0;  // AX comes back as it went in
    auto& mc = machine::current();
    resetState(d, mc);
    mc.mouse().dropReports();
    // The device reports absolute places, so the driver starts where the host pointer is.
    int u = unitsPerPixel(mc);
    d.x = mc.mouse().x() * u;
    d.y = mc.mouse().y() * u;
    clampPosition(d);
    d.buttons = mc.mouse().buttons();
    if (buttons) *buttons = 3;
    return 0xFFFF;
}

void MouseHideCursor() {
    auto& d = call(0x02);
    if (d.loaded) d.cursorLevel--;
}

void MouseSetHorizontalRange(int16_t min, int16_t max) {
    auto& d = call(0x07);
    if (!d.loaded) return;
    d.minX = std::min(min, max);
    d.maxX = std::max(min, max);
    clampPosition(d);
}

void MouseSetVerticalRange(int16_t min, int16_t max) {
    auto& d = call(0x08);
    if (!d.loaded) return;
    d.minY = std::min(min, max);
    d.maxY = std::max(min, max);
    clampPosition(d);
}

void MouseSetEventHandler(uint16_t mask, MouseEventProc handler) {
    auto& d = call(0x0C);
    if (!d.loaded) return;
    d.mask = mask;
    d.handler = handler;
}

void MouseSetMickeyRatio(uint16_t horizontal, uint16_t vertical) {
    auto& d = call(0x0F);
    if (!d.loaded) return;
    // The device reports absolute places; the ratio is kept but moves nothing.
    d.ratioX = horizontal;
    d.ratioY = vertical;
}

MouseDriverInfo MouseDriverPeek() {
    MouseDriverInfo none{};
    if (!machine::hasCurrent()) return none;
    if (auto* drv = machine::current().peekState<Driver>()) return drv->info;
    resetState(none, machine::current());  // as the first call would find it
    return none;
}
