#include "framework/timer.h"

#include "platform/bios.h"
#include "platform/ports.h"

void delay(int32_t us) {
    auto u = static_cast<uint32_t>(us);
    BiosWait(static_cast<uint16_t>(u >> 16), static_cast<uint16_t>(u & 0xFFFF));
}

void WaitVSync() {
    while (!(PortRead8(0x3DA) & 0x08)) {
    }
}
