#include "machine/vga.h"

namespace machine {

uint8_t Vga::readPort(uint16_t port) {
    if (port == 0x3DA) {
        attrData_ = false;
        bool vr = inRetrace();
        return static_cast<uint8_t>((vr ? 0x08 : 0) | (vr ? 0x01 : 0));
    }
    return 0xFF;
}

void Vga::writePort(uint16_t port, uint8_t) {
    if (port == 0x3C0) attrData_ = !attrData_;
}

}  // namespace machine
