#include "platform/bios.h"

#include "machine/machine.h"

namespace {
machine::Machine& m() {
    auto& mc = machine::current();
    mc.charge(machine::cost::kCall);
    return mc;
}

// Plain functions only know the 84-key codes: E0h characters read as 00h, keypad Enter and
// "/" get their main-keyboard scan codes, and 101-key-only keystrokes (scan codes above 84h,
// and the F0h fill-ins such as Alt+Esc) are thrown away.
bool plainKey(uint16_t& k) {
    uint8_t scan = k >> 8, ch = k & 0xFF;
    if (scan == 0xE0) {
        k = static_cast<uint16_t>((ch == 0x0D || ch == 0x0A ? 0x1C : 0x35) << 8 | ch);
        return true;
    }
    if (scan > 0x84) return false;
    if (ch == 0xF0) return scan == 0;
    if (ch == 0xE0 && scan != 0) k = static_cast<uint16_t>(scan << 8);
    return true;
}

// What the BIOS answers that a loop may wait on (see Machine::polled).
enum PollSource : uint64_t { kPollKeyCheck = 1, kPollFlags, kPollTicks };
constexpr uint64_t kNoKey = 0x10000;

// Enhanced functions give a fill-in with the character 00h.
void enhancedKey(uint16_t& k) {
    if ((k & 0xFF) == 0xF0 && (k >> 8) != 0) k &= 0xFF00;
}
}  // namespace

bool BiosKeyCheck(bool enhanced, uint16_t* key) {
    auto& mc = m();
    auto& kb = mc.keyboard();
    while (kb.hasKey()) {
        uint16_t k = kb.front();
        if (enhanced) {
            enhancedKey(k);
        } else if (!plainKey(k)) {
            kb.pop();
            continue;
        }
        if (key) *key = k;
        mc.polling().polled(kPollKeyCheck, k);
        return true;
    }
    mc.polling().polled(kPollKeyCheck, kNoKey);
    return false;
}

uint16_t BiosKeyRead(bool enhanced) {
    auto& mc = m();
    for (;;) {
        uint16_t k = 0;
        if (BiosKeyCheck(enhanced, &k)) {
            mc.keyboard().pop();
            return k;
        }
        mc.idle();
    }
}

uint16_t BiosKbdFlags() {
    auto& mc = m();
    uint16_t f = mc.keyboard().flags();
    mc.polling().polled(kPollFlags, f);
    return f;
}

void BiosSetKbdFlagsLow(uint8_t v) {
    auto& mc = m();
    mc.polling().acted();
    mc.keyboard().setFlagsLow(v);
}

uint32_t BiosTicks() {
    auto& mc = m();
    uint32_t t = mc.cmos().biosTicks();
    mc.polling().polled(kPollTicks, t, mc.cmos().nextTickAt());
    return t;
}

void BiosWait(uint16_t cx, uint16_t dx) {
    auto& mc = m();
    mc.polling().acted();
    uint32_t us = static_cast<uint32_t>(cx) << 16 | dx;
    mc.waitUntil(mc.now() + static_cast<machine::Time>(us) * machine::kUs);
}
