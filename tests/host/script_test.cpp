#include "host/script.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/files.h"
#include "tests/support/key_combos.h"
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

TEST(ScriptKeys, ABareWaitIsMilliseconds) {
    EXPECT_EQ(host::duration("250"), 250 * machine::kMs);
    EXPECT_EQ(host::duration("250ms"), 250 * machine::kMs);
    EXPECT_EQ(host::duration("2s"), 2 * machine::kSec);
    EXPECT_FALSE(host::duration("soon"));
    EXPECT_FALSE(host::duration("2h"));
    EXPECT_EQ(host::duration("1000000s"), host::kMaxWait);
    EXPECT_FALSE(host::duration("1000001s"));
    EXPECT_FALSE(host::duration("66666666666666666666600000000000000000"));  // found by the fuzz target
}

// Every script command has its row in the reference (docs/scripts.md, linked from the README).
TEST(ScriptKeys, TheReferenceNamesEveryCommand) {
    host::parseScript("", "t");  // the built-in commands are registered by then
    const std::string docs = testfiles::slurp(DUVO_SOURCE_DIR "/docs/scripts.md");
    ASSERT_NE(testfiles::slurp(DUVO_SOURCE_DIR "/README.md").find("](docs/scripts.md)"), std::string::npos);
    EXPECT_GT(host::scriptCommands().size(), 12u);
    for (auto& [name, command] : host::scriptCommands()) {
        // A table row that names it in backquotes, alone or with its arguments.
        EXPECT_TRUE(std::regex_search(docs, std::regex("\n\\|[^\n]*`" + name + "[` ]"))) << name;
    }
}

using ScriptRun = MachineTest;

// Runs a script to its end on the test's machine; the keystrokes it left in the buffer.
std::vector<uint16_t> keysOf(machine::Machine& m, const std::string& script) {
    host::ScriptRunner run(m, host::parseScript(script, "t.script"));
    run.start();
    m.charge(machine::kMs);
    EXPECT_TRUE(run.done());
    std::vector<uint16_t> out;
    while (m.keyboard().hasKey()) out.push_back(m.keyboard().pop());
    return out;
}

TEST_F(ScriptRun, CombinationsGiveTheirBiosKeystrokes) {
    for (auto& c : keycombos::kCombos) {
        auto got = keysOf(*m, std::string("key ") + c.script + "\n");
        ASSERT_EQ(got.size(), 1u) << c.script;
        EXPECT_EQ(got[0], c.stored) << c.script;
        EXPECT_EQ(m->keyboard().flags(), 0) << c.script << ": every shift key up again";
    }
}

TEST_F(ScriptRun, HeldShiftKeysAndLockStatesChangeTheKeystroke) {
    struct Row {
        const char* before;  // script lines ahead of the key
        const char* key;
        uint16_t code;
    } rows[] = {
        {"down lshift", "a", 0x1E41},
        {"press caps", "a", 0x1E41},
        {"press caps", "A", 0x1E61},  // Shift with Caps Lock on
        {"press caps", "1", 0x0231},  // Caps Lock leaves digits alone
        {"down rshift", "grave", 0x297E},
        {"down lctrl", "a", 0x1E01},
        {"down lctrl\ndown lalt", "a", 0x1E00},  // Alt goes before Ctrl
        {"press num", "kp-up", 0x4838},           // Num Lock: the digit
        {"press num\ndown lshift", "kp-up", 0x4800},
        {"down ralt", "x", 0x2D00},
    };
    for (auto& r : rows) {
        boot();
        auto got = keysOf(*m, std::string(r.before) + "\nkey " + r.key + "\n");
        ASSERT_EQ(got.size(), 1u) << r.before << " / " << r.key;
        EXPECT_EQ(got[0], r.code) << r.before << " / " << r.key;
    }
}

TEST_F(ScriptRun, AltWithTheKeypadsDigitsEntersACharacterCode) {
    // 9, 7: "a" when Alt goes up; nothing while it is held. 2, 5, 9 wraps to 259 mod 256.
    EXPECT_EQ(keysOf(*m, "down lalt\nkey kp-pgup kp-home\n"), std::vector<uint16_t>{});
    EXPECT_EQ(keysOf(*m, "up lalt\n"), std::vector<uint16_t>{0x0061});
    EXPECT_EQ(keysOf(*m, "down ralt\nkey kp-down kp-5 kp-pgup\nup ralt\n"), std::vector<uint16_t>{0x0003});
}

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
