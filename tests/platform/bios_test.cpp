#include "platform/bios.h"

#include <gtest/gtest.h>

#include "tests/support/machine_fixture.h"

namespace {

using BiosTest = MachineTest;

// What the plain (00h/01h) and enhanced (10h/11h) keyboard functions make of a stored keystroke;
// 0 = the plain functions throw it away.
TEST_F(BiosTest, PlainAndEnhancedFunctionsTranslateTheStoredKeystrokes) {
    struct Row {
        uint16_t stored, plain, enhanced;
    } rows[] = {
        {0x011B, 0x011B, 0x011B},  // Esc
        {0x4BE0, 0x4B00, 0x4BE0},  // grey Left
        {0x4B00, 0x4B00, 0x4B00},  // keypad Left
        {0xE00D, 0x1C0D, 0xE00D},  // keypad Enter
        {0xE00A, 0x1C0A, 0xE00A},  // Ctrl + keypad Enter
        {0xE02F, 0x352F, 0xE02F},  // keypad "/"
        {0x8500, 0, 0x8500},       // F11
        {0x8DE0, 0, 0x8DE0},       // Ctrl + grey Up
        {0x01F0, 0, 0x0100},       // Alt + Esc, a fill-in
        {0x1AF0, 0, 0x1A00},       // Alt + "["
        {0x00F0, 0x00F0, 0x00F0},  // character F0h typed on the keypad
        {0x00E0, 0x00E0, 0x00E0},  // character E0h typed on the keypad
    };
    for (auto& r : rows) {
        auto& kb = m->keyboard();
        for (bool enhanced : {false, true}) {
            kb.push(r.stored);
            kb.push(0x3062);  // "b" behind it
            uint16_t seen = 0;
            ASSERT_TRUE(BiosKeyCheck(enhanced, &seen));
            uint16_t want = enhanced ? r.enhanced : r.plain;
            EXPECT_EQ(seen, want ? want : 0x3062) << std::hex << r.stored << " enhanced " << enhanced;
            EXPECT_EQ(BiosKeyRead(enhanced), seen);
            if (want) {
                EXPECT_EQ(BiosKeyRead(enhanced), 0x3062);
            }
            EXPECT_FALSE(BiosKeyCheck(enhanced));
        }
    }
}

TEST_F(BiosTest, TheBufferHoldsFifteenKeys) {
    auto& kb = m->keyboard();
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(kb.push(static_cast<uint16_t>(0x1E61 + i)));
    EXPECT_FALSE(kb.push(0x011B));  // lost
    for (int i = 0; i < 15; ++i) EXPECT_EQ(BiosKeyRead(true), 0x1E61 + i);
    EXPECT_FALSE(BiosKeyCheck(true));
}

}  // namespace
