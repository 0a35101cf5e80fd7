#include "host/script.h"

#include <gtest/gtest.h>

#include "tests/support/machine_fixture.h"

namespace {

TEST(ScriptKeys, NamesGiveTheKeystrokesOfAUsKeyboard) {
    struct Row {
        const char* name;
        int code;  // -1: no such key or no keystroke
    } rows[] = {
        {"esc", 0x011B},         {"Esc", 0x011B},        {"ENTER", 0x1C0D},      {"Backspace", 0x0E08},
        {"Tab", 0x0F09},         {"space", 0x3920},      {"Left", 0x4BE0},       {"Delete", 0x53E0},
        {"F1", 0x3B00},          {"F12", 0x8600},        {"a", 0x1E61},          {"A", 0x1E41},
        {"7", 0x0837},           {"~", 0x297E},          {"Shift+Grave", 0x297E}, {"shift+a", 0x1E41},
        {"+", 0x0D2B},           {"ctrl+[", 0x1A1B},     {"Ctrl+C", 0x2E03},     {"ctrl+2", 0x0300},
        {"alt+x", 0x2D00},       {"Alt+F4", 0x6B00},     {"alt+1", 0x7800},      {"alt+esc", 0x01F0},
        {"shift+tab", 0x0F00},   {"ctrl+left", 0x73E0},  {"shift+f1", 0x5400},   {"ctrl+alt+a", 0x1E00},
        {"0x297E", 0x297E},      {"ctrl+3", -1},         {"nokey", -1},          {"hyper+a", -1},
    };
    for (auto& r : rows) {
        auto c = host::keyCode(r.name);
        if (r.code < 0) EXPECT_FALSE(c.has_value()) << r.name;
        else EXPECT_EQ(c.value_or(0), r.code) << r.name;
    }
}

TEST(ScriptKeys, HeldShiftKeysAndLockStatesChangeTheKeystroke) {
    struct Row {
        const char* name;
        uint16_t flags, code;
    } rows[] = {
        {"a", 0x0002, 0x1E41},      // Left Shift held
        {"a", 0x0040, 0x1E41},      // Caps Lock on
        {"A", 0x0040, 0x1E61},      // Shift with Caps Lock on
        {"1", 0x0040, 0x0231},      // Caps Lock leaves digits alone
        {"grave", 0x0001, 0x297E},  // Right Shift held
        {"a", 0x0004, 0x1E01},      // Ctrl
        {"a", 0x000C, 0x1E00},      // Alt goes before Ctrl
        {"kp-up", 0x0020, 0x4838},  // Num Lock: the digit
        {"kp-up", 0x0021, 0x4800},  // Num Lock and Shift: the cursor key
    };
    for (auto& r : rows) EXPECT_EQ(host::keyStroke(r.name, r.flags).value_or(0), r.code) << r.name << " " << r.flags;
}

TEST(ScriptKeys, ABareWaitIsMilliseconds) {
    EXPECT_EQ(host::duration("250"), 250 * machine::kMs);
    EXPECT_EQ(host::duration("250ms"), 250 * machine::kMs);
    EXPECT_EQ(host::duration("2s"), 2 * machine::kSec);
    EXPECT_FALSE(host::duration("soon"));
    EXPECT_FALSE(host::duration("2h"));
}

using ScriptRun = MachineTest;

TEST_F(ScriptRun, DownAndUpHoldShiftAndLockKeysAndKeysSeeThem) {
    auto lines = host::parseScript(
        "down LShift\nkey grave\nup LShift\nkey a\n# comment\ndown caps\nup caps\nkey a\nkey insert\n"
        "down rshift\ndown rctrl\nwait 10\n",
        "t.script");
    host::ScriptRunner run(*m, lines);
    run.start();
    m->charge(20 * machine::kMs);
    ASSERT_TRUE(run.done());
    auto& kb = m->keyboard();
    for (uint16_t want : {0x297E, 0x1E61, 0x1E41, 0x52E0}) {
        ASSERT_TRUE(kb.hasKey());
        EXPECT_EQ(kb.pop(), want);
    }
    EXPECT_FALSE(kb.hasKey());
    // Caps Lock and Insert toggled on, neither held; Right Shift and right Ctrl held.
    EXPECT_EQ(kb.flags(), 0x00C5);
}

TEST(ScriptKeys, DownTakesOnlyShiftAndLockKeys) {
    EXPECT_THROW(host::parseScript("down a\n", "t"), std::runtime_error);
    EXPECT_THROW(host::parseScript("hold caps\n", "t"), std::runtime_error);
    EXPECT_NO_THROW(host::parseScript("down Num\nup num\nhold lalt\nrelease lalt\n", "t"));
}

}  // namespace
