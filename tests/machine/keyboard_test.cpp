// The keyboard's INT 9 translation: presses and releases become flags and keystrokes.
#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using machine::Keyboard;
using machine::KeyCode;
namespace keys = machine::keys;

std::vector<uint16_t> drain(Keyboard& kb) {
    std::vector<uint16_t> out;
    while (kb.hasKey()) out.push_back(kb.pop());
    return out;
}

void tap(Keyboard& kb, KeyCode k, int layoutChar = Keyboard::kUsLayout) {
    kb.press(k, layoutChar);
    kb.release(k);
}

TEST(KeyboardKeys, ALockKeyHeldDownTogglesOnceAndIsHeldUntilReleased) {
    Keyboard kb;
    kb.press(keys::kCaps);
    kb.press(keys::kCaps);  // the typematic repeat of a held key
    kb.press(keys::kCaps);
    EXPECT_EQ(kb.flags(), 0x4040);
    kb.release(keys::kCaps);
    EXPECT_EQ(kb.flags(), 0x0040);
    tap(kb, keys::kCaps);
    EXPECT_EQ(kb.flags(), 0x0000);
    EXPECT_TRUE(drain(kb).empty());
}

TEST(KeyboardKeys, InsertTogglesWhereItGivesTheCursorPadKeystroke) {
    const KeyCode kpIns{0x52};
    struct Row {
        bool ctrl, num;
        KeyCode key;
        uint16_t stored;
        bool toggles;
    } rows[] = {
        {false, false, keys::kInsert, 0x52E0, true}, {true, false, keys::kInsert, 0x92E0, false},
        {false, true, keys::kInsert, 0x52E0, true},  {false, false, kpIns, 0x5200, true},
        {false, true, kpIns, 0x5230, false},         {true, false, kpIns, 0x9200, false},
    };
    for (auto& r : rows) {
        Keyboard kb;
        if (r.num) tap(kb, keys::kNum);
        if (r.ctrl) kb.press(keys::kLCtrl);
        kb.press(r.key);
        EXPECT_EQ(drain(kb), std::vector<uint16_t>{r.stored}) << std::hex << r.stored;
        EXPECT_EQ((kb.flags() & 0x0080) != 0, r.toggles) << std::hex << r.stored;
        EXPECT_EQ((kb.flags() & 0x8000) != 0, r.toggles) << "held while down " << std::hex << r.stored;
        kb.release(r.key);
        EXPECT_EQ(kb.flags() & 0x8000, 0) << std::hex << r.stored;
        kb.press(r.key);  // a second press toggles back
        EXPECT_EQ(kb.flags() & 0x0080, 0) << std::hex << r.stored;
    }
}

TEST(KeyboardKeys, AHostLayoutsCharacterStandsForTheUsOneOnlyWithoutCtrlOrAlt) {
    const KeyCode a{0x1E}, kp7{0x47};
    Keyboard kb;
    tap(kb, a, 0xE4);  // "ф" on a Russian layout, code page 866
    tap(kb, a, Keyboard::kNoCharacter);
    kb.press(keys::kLCtrl);
    tap(kb, a, 0xE4);
    kb.release(keys::kLCtrl);
    kb.press(keys::kRAlt);
    tap(kb, a, 'a');
    kb.release(keys::kRAlt);
    tap(kb, kp7, '7');  // the keypad follows the machine's Num Lock, not the host's
    EXPECT_EQ(drain(kb), (std::vector<uint16_t>{0x1EE4, 0x1E01, 0x1E00, 0x4700}));
    EXPECT_FALSE(Keyboard::takesLayoutChar(kp7));
    EXPECT_FALSE(Keyboard::takesLayoutChar(keys::kLShift));
    EXPECT_TRUE(Keyboard::takesLayoutChar(a));
}

TEST(KeyboardKeys, ReleasingAnAltEntryWithBothAltsDownWaitsForTheSecond) {
    Keyboard kb;
    kb.press(keys::kLAlt);
    kb.press(keys::kRAlt);
    tap(kb, KeyCode{0x4F});  // 1
    tap(kb, KeyCode{0x4C});  // 5
    kb.release(keys::kLAlt);
    EXPECT_FALSE(kb.hasKey());
    kb.release(keys::kRAlt);
    EXPECT_EQ(drain(kb), std::vector<uint16_t>{0x000F});
}

}  // namespace
