/*
 * Turns key presses into the 16-bit keystrokes a PC BIOS stores, and answers a small part of the
 * keyboard controller's ports. press and release keep flags_, whose low byte holds shift and lock
 * states and whose high byte shows held keys; press uses it to pick a column of kRows and queues
 * the word for pop. A keystroke is therefore settled by the flags at the moment of the press. The
 * port methods touch neither flags_ nor the queue.
 */
#include "machine/keyboard.h"

namespace machine {

namespace {

// What kind of key a row is: a letter (Caps Lock swaps its cases), another key of the main
// block (a host's layout may give it its own character), a keypad key that Num Lock turns into
// a digit (digit: its value for Alt entry, else -1), or any other key.
enum class Kind : uint8_t { Letter, Main, Keypad, Other };

// One key of a US keyboard with the keystrokes INT 9 stores for it (scan code high, character
// low; 0: the combination stores nothing). Alt forms with the character F0h are the 101-key
// additions that the plain INT 16h functions throw away and the enhanced ones give with 00h.
struct Row {
    KeyCode key;
    uint16_t plain, shift, ctrl, alt;
    Kind kind = Kind::Other;
    int8_t digit = -1;
};

constexpr uint16_t sc(uint8_t scan, uint8_t ch = 0) { return static_cast<uint16_t>(scan << 8 | ch); }
// c must be a lower-case letter, as the other columns are computed from it: q (71h) at scan code
// 10h gives 1071h, shifted 1051h, with Ctrl 1011h and with Alt 1000h.
constexpr Row letter(uint8_t scan, char c) {
    return {{scan}, sc(scan, uint8_t(c)), sc(scan, uint8_t(c - 32)), sc(scan, uint8_t(c - 'a' + 1)), sc(scan), Kind::Letter};
}
constexpr Row mainKey(uint8_t scan, uint16_t plain, uint16_t shift, uint16_t ctrl, uint16_t alt) {
    return {{scan}, plain, shift, ctrl, alt, Kind::Main};
}
// The shift column holds the digit or point that Num Lock gives. Alt is 0 because press collects
// Alt digits itself; the point has digit -1 and so stores nothing with Alt.
constexpr Row pad(uint8_t scan, uint16_t plain, uint16_t shift, uint16_t ctrl, int8_t digit) {
    return {{scan}, plain, shift, ctrl, 0, Kind::Keypad, digit};
}
// Shift makes no difference to these keys. The true in the key code tells them from the keypad
// rows with the same scan code, such as 48h.
constexpr Row grey(uint8_t scan, uint16_t plain, uint16_t ctrl, uint16_t alt) {
    return {{scan, true}, plain, plain, ctrl, alt};
}
// The first argument finds the key, the others are the stored high bytes, and they need not agree:
// key 57h stores 8500h.
constexpr Row fkey(uint8_t scan, uint8_t plain, uint8_t shift, uint8_t ctrl, uint8_t alt) {
    return {{scan}, sc(plain), sc(shift), sc(ctrl), sc(alt)};
}

// The main block first: a character is typed with the first key that gives it.
constexpr Row kRows[] = {
    letter(0x10, 'q'), letter(0x11, 'w'), letter(0x12, 'e'), letter(0x13, 'r'), letter(0x14, 't'),
    letter(0x15, 'y'), letter(0x16, 'u'), letter(0x17, 'i'), letter(0x18, 'o'), letter(0x19, 'p'),
    letter(0x1E, 'a'), letter(0x1F, 's'), letter(0x20, 'd'), letter(0x21, 'f'), letter(0x22, 'g'),
    letter(0x23, 'h'), letter(0x24, 'j'), letter(0x25, 'k'), letter(0x26, 'l'), letter(0x2C, 'z'),
    letter(0x2D, 'x'), letter(0x2E, 'c'), letter(0x2F, 'v'), letter(0x30, 'b'), letter(0x31, 'n'),
    letter(0x32, 'm'),
    mainKey(0x02, 0x0231, 0x0221, 0, 0x7800),       mainKey(0x03, 0x0332, 0x0340, 0x0300, 0x7900),
    mainKey(0x04, 0x0433, 0x0423, 0, 0x7A00),       mainKey(0x05, 0x0534, 0x0524, 0, 0x7B00),
    mainKey(0x06, 0x0635, 0x0625, 0, 0x7C00),       mainKey(0x07, 0x0736, 0x075E, 0x071E, 0x7D00),
    mainKey(0x08, 0x0837, 0x0826, 0, 0x7E00),       mainKey(0x09, 0x0938, 0x092A, 0, 0x7F00),
    mainKey(0x0A, 0x0A39, 0x0A28, 0, 0x8000),       mainKey(0x0B, 0x0B30, 0x0B29, 0, 0x8100),
    mainKey(0x0C, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200),  mainKey(0x0D, 0x0D3D, 0x0D2B, 0, 0x8300),
    mainKey(0x1A, 0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0),  mainKey(0x1B, 0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0),
    mainKey(0x27, 0x273B, 0x273A, 0, 0x27F0),       mainKey(0x28, 0x2827, 0x2822, 0, 0x28F0),
    mainKey(0x29, 0x2960, 0x297E, 0, 0x29F0),       mainKey(0x2B, 0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0),
    mainKey(0x33, 0x332C, 0x333C, 0, 0x33F0),       mainKey(0x34, 0x342E, 0x343E, 0, 0x34F0),
    mainKey(0x35, 0x352F, 0x353F, 0, 0x35F0),       mainKey(0x39, 0x3920, 0x3920, 0x3920, 0x3920),
    mainKey(0x56, 0x565C, 0x567C, 0, 0),  // the 102nd key, left of Z
    {{0x01}, 0x011B, 0x011B, 0x011B, 0x01F0},    {{0x0E}, 0x0E08, 0x0E08, 0x0E7F, 0x0EF0},
    {{0x0F}, 0x0F09, 0x0F00, 0x9400, 0xA500},    {{0x1C}, 0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0},
    grey(0x48, 0x48E0, 0x8DE0, 0x9800),          grey(0x50, 0x50E0, 0x91E0, 0xA000),
    grey(0x4B, 0x4BE0, 0x73E0, 0x9B00),          grey(0x4D, 0x4DE0, 0x74E0, 0x9D00),
    grey(0x47, 0x47E0, 0x77E0, 0x9700),          grey(0x4F, 0x4FE0, 0x75E0, 0x9F00),
    grey(0x49, 0x49E0, 0x84E0, 0x9900),          grey(0x51, 0x51E0, 0x76E0, 0xA100),
    grey(0x52, 0x52E0, 0x92E0, 0xA200),          grey(0x53, 0x53E0, 0x93E0, 0xA300),
    grey(0x1C, 0xE00D, 0xE00A, 0xA600),          grey(0x35, 0xE02F, 0x9500, 0xA400),
    {{0x37}, 0x372A, 0x372A, 0x9600, 0x37F0},    {{0x4A}, 0x4A2D, 0x4A2D, 0x8E00, 0x4AF0},
    {{0x4E}, 0x4E2B, 0x4E2B, 0x9000, 0x4EF0},
    pad(0x47, 0x4700, 0x4737, 0x7700, 7),        pad(0x48, 0x4800, 0x4838, 0x8D00, 8),
    pad(0x49, 0x4900, 0x4939, 0x8400, 9),        pad(0x4B, 0x4B00, 0x4B34, 0x7300, 4),
    pad(0x4C, 0x4C00, 0x4C35, 0x8F00, 5),        pad(0x4D, 0x4D00, 0x4D36, 0x7400, 6),
    pad(0x4F, 0x4F00, 0x4F31, 0x7500, 1),        pad(0x50, 0x5000, 0x5032, 0x9100, 2),
    pad(0x51, 0x5100, 0x5133, 0x7600, 3),        pad(0x52, 0x5200, 0x5230, 0x9200, 0),
    pad(0x53, 0x5300, 0x532E, 0x9300, -1),
    fkey(0x3B, 0x3B, 0x54, 0x5E, 0x68), fkey(0x3C, 0x3C, 0x55, 0x5F, 0x69), fkey(0x3D, 0x3D, 0x56, 0x60, 0x6A),
    fkey(0x3E, 0x3E, 0x57, 0x61, 0x6B), fkey(0x3F, 0x3F, 0x58, 0x62, 0x6C), fkey(0x40, 0x40, 0x59, 0x63, 0x6D),
    fkey(0x41, 0x41, 0x5A, 0x64, 0x6E), fkey(0x42, 0x42, 0x5B, 0x65, 0x6F), fkey(0x43, 0x43, 0x5C, 0x66, 0x70),
    fkey(0x44, 0x44, 0x5D, 0x67, 0x71), fkey(0x57, 0x85, 0x87, 0x89, 0x8B), fkey(0x58, 0x86, 0x88, 0x8A, 0x8C),
};

const Row* rowOf(KeyCode k) {
    for (const Row& r : kRows)
        if (r.key == k) return &r;
    return nullptr;
}

std::optional<ShiftKey> shiftOf(KeyCode k) {
    if (k == keys::kLShift) return ShiftKey::LShift;
    if (k == keys::kRShift) return ShiftKey::RShift;
    if (k == keys::kLCtrl) return ShiftKey::LCtrl;
    if (k == keys::kRCtrl) return ShiftKey::RCtrl;
    if (k == keys::kLAlt) return ShiftKey::LAlt;
    if (k == keys::kRAlt) return ShiftKey::RAlt;
    return std::nullopt;
}

// Insert is left out here because, unlike these, it also stores a keystroke; press and release
// treat it apart.
std::optional<LockKey> lockOf(KeyCode k) {
    if (k == keys::kCaps) return LockKey::Caps;
    if (k == keys::kNum) return LockKey::Num;
    if (k == keys::kScroll) return LockKey::Scroll;
    return std::nullopt;
}

// Insert, on the grey block or the keypad: its state toggles where it gives the cursor-pad
// keystroke, not a digit or a combination.
bool isInsertKey(KeyCode k) { return k.scan == 0x52; }

}  // namespace

bool Keyboard::takesLayoutChar(KeyCode key) {
    const Row* r = rowOf(key);
    return r && (r->kind == Kind::Letter || r->kind == Kind::Main);
}

// Table order settles duplicates: a backslash is found at key 2Bh, not at 56h. The answer assumes
// Caps Lock is off, since press would swap a letter's case.
std::optional<Keyboard::Typed> Keyboard::keyFor(char c) {
    for (const Row& r : kRows) {
        if (r.kind != Kind::Letter && r.kind != Kind::Main) continue;
        if ((r.plain & 0xFF) == uint8_t(c)) return Typed{r.key, false};
        if ((r.shift & 0xFF) == uint8_t(c)) return Typed{r.key, true};
    }
    return std::nullopt;
}

uint16_t Keyboard::keystroke(KeyCode key, bool shift) {
    const Row* r = rowOf(key);
    return r ? (shift ? r->shift : r->plain) : 0;
}

void Keyboard::press(KeyCode key, int layoutChar) {
    // A key already down is a repeat: locks must not toggle again, while ordinary keys store
    // another keystroke.
    bool repeat = down_[index(key)];
    down_[index(key)] = true;
    if (auto sh = shiftOf(key)) return setShift(*sh, true);
    if (auto lk = lockOf(key)) {
        if (!repeat) setLockHeld(*lk, true);
        return;
    }
    const Row* r = rowOf(key);
    if (!r) return;
    bool shift = flags_ & 0x03, ctrl = flags_ & 0x04, alt = flags_ & 0x08, caps = flags_ & 0x40, num = flags_ & 0x20;
    if (alt && r->kind == Kind::Keypad && r->digit >= 0) {
        // Digits build a decimal number kept to 8 bits: 6 then 5 give 65, while 3, 0, 0 give 300,
        // which wraps to 44. An altEntry_ of -1 means none has begun.
        altEntry_ = ((altEntry_ < 0 ? 0 : altEntry_) * 10 + r->digit) & 0xFF;
        return;
    }
    uint16_t code;
    // Alt wins over Ctrl, and Ctrl over Shift; the lock states count only when neither is held.
    if (alt) {
        code = r->alt;
    } else if (ctrl) {
        code = r->ctrl;
    } else {
        // Each lock inverts Shift for its own kind of key: keypad 7 with Num Lock gives 4737h, and
        // with Shift as well 4700h.
        bool upper = shift;
        if (r->kind == Kind::Letter && caps) upper = !upper;
        if (r->kind == Kind::Keypad && num) upper = !upper;
        code = upper ? r->shift : r->plain;
        // The layout's character replaces the low byte and the scan code stays: 1579h with z
        // becomes 157Ah. A key without a character gives 0, which is not queued.
        if (layoutChar != kUsLayout && takesLayoutChar(key))
            code = layoutChar == kNoCharacter ? 0 : static_cast<uint16_t>((code & 0xFF00) | (layoutChar & 0xFF));
    }
    if (isInsertKey(key) && (code == 0x52E0 || code == 0x5200) && !repeat) setLockHeld(LockKey::Insert, true);
    if (code) push(code);
}

void Keyboard::release(KeyCode key) {
    down_[index(key)] = false;
    if (auto sh = shiftOf(key)) {
        // The flags are updated first, so with both Alt keys held the code waits for the second
        // release.
        setShift(*sh, false);
        // Alt up ends a code entered on the keypad: the character with scan code 0.
        if ((key == keys::kLAlt || key == keys::kRAlt) && !lalt_ && !ralt_ && altEntry_ >= 0) {
            push(static_cast<uint16_t>(altEntry_));
            altEntry_ = -1;
        }
        return;
    }
    if (auto lk = lockOf(key)) return setLockHeld(*lk, false);
    if (isInsertKey(key)) setLockHeld(LockKey::Insert, false);
}

bool Keyboard::push(uint16_t key) {
    if (buffer_.size() >= kBufferKeys) return false;
    buffer_.push_back(key);
    return true;
}

// A keystroke must be waiting, as front and pop_front need a queue that is not empty.
uint16_t Keyboard::pop() {
    uint16_t k = buffer_.front();
    buffer_.pop_front();
    return k;
}

// Rebuilds the bits from the six held flags instead of flipping them, so releasing one Ctrl leaves
// bit 2 set while the other is down. The mask keeps the lock bits. Left Ctrl alone gives 0104h,
// right Ctrl alone 0004h.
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
    // The state flips only on the edge where the held bit is still clear. Caps Lock pressed,
    // released, pressed and released takes the word from 0 through 4040h, 0040h and 4000h back to
    // 0.
    if (held && !(flags_ & heldBit)) flags_ ^= state;
    flags_ = held ? (flags_ | heldBit) : (flags_ & ~heldBit);
}

uint8_t Keyboard::readPort(uint16_t port) {
    // Bit 0 says a byte waits in out_; asking for the status does not take it.
    if (port == 0x64) return outFull_ ? 0x15 : 0x14;  // system flag, keyboard enabled; input buffer empty
    outFull_ = false;
    return out_;
}

void Keyboard::writePort(uint16_t port, uint8_t v) {
    if (port != 0x60) return;
    // Checked before the command, so the byte after EDh is taken as data whatever its value: a
    // second EDh sets leds_ to 5.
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
