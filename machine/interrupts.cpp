#include "machine/interrupts.h"

#include "machine/cost.h"

namespace machine {

void Interrupts::setIrq(int line, bool high) {
    if (line >= 0 && line < 16) pic_.setLine(line, high);
    lookFor();
}

void Interrupts::requestIrq(int line) {
    if (line >= 0 && line < 16) pic_.request(line);
    lookFor();
}

void Interrupts::deliver() {
    while (enabled && pic_.intr()) {
        uint8_t v = pic_.acknowledge();
        enabled = false;
        struct Iret { bool& f; ~Iret() { f = true; } } iret{enabled};
        const InterruptVector& iv = vectors[v];
        if (iv.handler) {
            iv.handler();
        } else if (iv.owner == VectorOwner::Bios && ((v >= 0x08 && v <= 0x0F) || (v >= 0x70 && v <= 0x77))) {
            if (v >= 0x70) {
                pic_.writePort(0xA0, 0x20);
                charge_(cost::kPort);
            }
            pic_.writePort(0x20, 0x20);
            charge_(cost::kPort);
        }
    }
    mayStand_ = pic_.intr();  // a request that waits for STI keeps the calls on the slow path
}

}  // namespace machine
