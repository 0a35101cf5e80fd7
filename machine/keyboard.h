// The keyboard as the BIOS sees it: the key buffer, the flags word at 0040:0017h, and the
// keyboard controller's data port with the set-indicators command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace machine {

enum class ShiftKey { RShift, LShift, LCtrl, RCtrl, LAlt, RAlt };
enum class LockKey { Scroll, Num, Caps, Insert };

class Keyboard {
public:
    static constexpr size_t kBufferKeys = 15;  // 16 slots, one always free

    // A keystroke as INT 9 stores it: scan code in the high byte, character in the low byte.
    // Returns false when the buffer is full (the key is lost, as with the BIOS beep).
    bool push(uint16_t key);
    bool hasKey() const { return !buffer_.empty(); }
    uint16_t front() const { return buffer_.front(); }
    uint16_t pop();
    size_t buffered() const { return buffer_.size(); }

    void setShift(ShiftKey k, bool held);
    void setLockHeld(LockKey k, bool held);  // a lock key toggles its state when pressed
    uint16_t flags() const { return flags_; }
    void setFlagsLow(uint8_t v) { flags_ = static_cast<uint16_t>((flags_ & 0xFF00) | v); }
    bool rightCtrl() const { return rctrl_; }
    bool rightAlt() const { return ralt_; }

    // Ports 60h (data) and 64h (status/command).
    uint8_t readPort(uint16_t port);
    void writePort(uint16_t port, uint8_t v);
    uint8_t leds() const { return leds_; }
    const std::vector<uint8_t>& ledLog() const { return ledLog_; }  // every LED byte sent

private:
    void updateShiftBits();
    std::deque<uint16_t> buffer_;
    uint16_t flags_ = 0;
    bool rshift_ = false, lshift_ = false, lctrl_ = false, rctrl_ = false, lalt_ = false, ralt_ = false;
    bool expectLedByte_ = false;
    uint8_t leds_ = 0;
    uint8_t out_ = 0;
    bool outFull_ = false;
    std::vector<uint8_t> ledLog_;
};

}  // namespace machine
