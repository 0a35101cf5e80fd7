#include "machine/keyboard.h"

namespace machine {

bool Keyboard::push(uint16_t key) {
    if (buffer_.size() >= kBufferKeys) return false;
    buffer_.push_back(key);
    return true;
}

uint16_t Keyboard::pop() {
    uint16_t k = buffer_.front();
    buffer_.pop_front();
    return k;
}

void Keyboard::updateShiftBits() {
    uint16_t f = flags_ & ~0x030F;
    if (rshift_) f |= 0x0001;
    if (lshift_) f |= 0x0002;
    if (lctrl_ || rctrl_) f |= 0x0004;
    if (lalt_ || ralt_) f |= 0x0008;
    if (lctrl_) f |= 0x0100;
    if (lalt_) f |= 0x0200;
    flags_ = f;
}

void Keyboard::setShift(ShiftKey k, bool held) {
    switch (k) {
        case ShiftKey::RShift: rshift_ = held; break;
        case ShiftKey::LShift: lshift_ = held; break;
        case ShiftKey::LCtrl: lctrl_ = held; break;
        case ShiftKey::RCtrl: rctrl_ = held; break;
        case ShiftKey::LAlt: lalt_ = held; break;
        case ShiftKey::RAlt: ralt_ = held; break;
    }
    updateShiftBits();
}

void Keyboard::setLockHeld(LockKey k, bool held) {
    static constexpr uint16_t kState[] = {0x0010, 0x0020, 0x0040, 0x0080};
    uint16_t state = kState[static_cast<int>(k)];
    uint16_t heldBit = static_cast<uint16_t>(state << 8);
    if (held && !(flags_ & heldBit)) flags_ ^= state;
    flags_ = held ? (flags_ | heldBit) : (flags_ & ~heldBit);
}

uint8_t Keyboard::readPort(uint16_t port) {
    if (port == 0x64) return outFull_ ? 0x15 : 0x14;  // system flag, keyboard enabled; input buffer empty
    outFull_ = false;
    return out_;
}

void Keyboard::writePort(uint16_t port, uint8_t v) {
    if (port != 0x60) return;
    if (expectLedByte_) {
        expectLedByte_ = false;
        leds_ = v & 0x07;
        ledLog_.push_back(v);
    } else if (v == 0xED) {
        expectLedByte_ = true;
    }
    out_ = 0xFA;  // every byte sent to the keyboard is acknowledged
    outFull_ = true;
}

}  // namespace machine
