// The keyboard as the BIOS sees it: the key buffer, the flags word at 0040:0017h, and the
// keyboard controller's data port with the set-indicators command.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace machine {

enum class ShiftKey { RShift, LShift, LCtrl, RCtrl, LAlt, RAlt };
enum class LockKey { Scroll, Num, Caps, Insert };

// A key as the keyboard sends it: its set 1 make code, and whether an E0h prefix goes first
// (the grey keys, right Ctrl and Alt, keypad Enter and "/").
struct KeyCode {
    uint8_t scan = 0;
    bool extended = false;
    bool operator==(const KeyCode&) const = default;
};

// Make codes of the shift and lock keys.
namespace keys {
constexpr KeyCode kLShift{0x2A}, kRShift{0x36}, kLCtrl{0x1D}, kRCtrl{0x1D, true}, kLAlt{0x38}, kRAlt{0x38, true};
constexpr KeyCode kCaps{0x3A}, kNum{0x45}, kScroll{0x46}, kInsert{0x52, true};
}  // namespace keys

class Keyboard {
public:
    static constexpr size_t kBufferKeys = 15;  // 16 slots, one always free

    // Key presses and releases, as the BIOS's INT 9 handler of a US keyboard takes them: the
    // shift keys set their bits in the flags, Caps, Num and Scroll Lock toggle their states,
    // Insert toggles its state where it gives the cursor-pad keystroke, Alt with the keypad's
    // digits enters a character code (stored when Alt goes up), and any other key stores the
    // keystroke it gives with the shift keys and locks of the moment (Alt before Ctrl before
    // Shift; none where a combination gives none). A press of a key already down repeats it.
    // layoutChar: the character (code page 866) the host's keyboard layout gave for a key of
    // the main block, used instead of the US one unless Ctrl or Alt is held; kNoCharacter: the
    // layout gave one that code page 866 cannot hold, so nothing is stored.
    static constexpr int kUsLayout = -1, kNoCharacter = 256;
    void press(KeyCode key, int layoutChar = kUsLayout);
    void release(KeyCode key);
    bool isDown(KeyCode key) const { return down_[index(key)]; }
    // Whether a host's layout can give the key a character of its own (the main block).
    static bool takesLayoutChar(KeyCode key);
    // The key that types c on a US keyboard, and whether it takes Shift; none for characters
    // no key types.
    struct Typed {
        KeyCode key;
        bool shift;
    };
    static std::optional<Typed> keyFor(char c);
    // The keystroke that key gives with just Shift as asked (0: none), as press would store it.
    static uint16_t keystroke(KeyCode key, bool shift);

    // A keystroke put into the buffer as it stands (as INT 16h 05h does): scan code in the
    // high byte, character in the low byte. Returns false when the buffer is full (the key is
    // lost, as with the BIOS beep).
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
    static size_t index(KeyCode k) { return k.scan + (k.extended ? 256u : 0u); }
    void updateShiftBits();
    std::array<bool, 512> down_{};
    int altEntry_ = -1;  // the code entered with Alt and the keypad's digits; -1: none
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
