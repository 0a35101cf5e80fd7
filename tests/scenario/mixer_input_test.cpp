// The mixer by mouse, as a user drives it: scripts of moves, clicks and held buttons, checked
// through the codec registers the program leaves behind (codec.regs of --state-at-exit).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/scenario/run_test.h"
#include "tests/support/audio.h"

namespace {

using Regs = std::map<int, uint16_t>;

Regs codecRegs(const std::string& text) {
    Regs r;
    std::istringstream in(text);
    for (std::string item; in >> item;) r[std::stoi(item.substr(0, 2), nullptr, 16)] = uint16_t(std::stoul(item.substr(3), nullptr, 16));
    return r;
}

// After the start-up, whose probe and panel take most of a second.
const std::string kStart = "wait 1500ms\n";
// A click: held for less than the 2-tick repeat, then a pause past the 6-tick one.
std::string click(const char* button, int x, int y) {
    return "mouse " + std::to_string(x) + " " + std::to_string(y) + "\nwait 100ms\nbutton " + button +
           " down\nwait 50ms\nbutton " + button + " up\nwait 400ms\n";
}
std::string left(int x, int y) { return click("left", x, y); }
std::string right(int x, int y) { return click("right", x, y); }

Regs run(const std::string& script, const std::string& machine = "", const char* deliverable = "duvo686",
         const std::string& settings = "") {
    scenario::Run r(deliverable);
    if (!settings.empty()) r.write(std::string(deliverable) + ".ini", settings);
    auto res = r.runWithState(kStart + script + "key esc\n", {}, machine);
    EXPECT_EQ(res.exitCode, 0) << res.err;
    return codecRegs(r.exitState()["codec.regs"]);
}

// Cursor corners (the hit square is 2..14 beyond them) of the buttons used below: Master
// (index 0, y 20), Phone (5, one channel, y 285), Mic (6, one channel, y 338), Line In (7,
// y 391), Surround (15, x 210, y 391); button band y + 28 .. y + 38.
constexpr int kMasterY = 45, kPhoneY = 310, kMicY = 363, kLineY = 416;
constexpr int kLeftDecX = 30, kLeftIncX = 75, kRightDecX = 120, kRightIncX = 165;  // two channels
constexpr int kOneDecX = 40, kOneIncX = 150;                                     // one channel
constexpr int kSurrRightDecX = 310, kSurrRightIncX = 355;

TEST(MixerInput, VolumeButtonsAsThePartsHaveThem) {
    struct Row {
        const char* what;
        std::string script;
        std::string machine;
        int reg;
        uint16_t want;
        const char* deliverable = "duvo686";
    } rows[] = {
        {"left click, right half up: the right field alone", left(kRightIncX, kLineY), "", 0x10, 0x8809},
        {"left click, left half down: the left field alone", left(kLeftDecX, kLineY), "", 0x10, 0x8708},
        {"right click on a left-half button moves both halves", right(kLeftDecX, kLineY), "", 0x10, 0x8707},
        {"right click on a left-half increase: both up", right(kLeftIncX, kLineY), "", 0x10, 0x8909},
        {"right click on the right decrease toggles the mute", right(kRightDecX, kLineY), "", 0x10, 0x0808},
        {"twice: muted again", right(kRightDecX, kLineY) + right(kRightDecX, kLineY), "", 0x10, 0x8808},
        {"one channel: right click on the decrease toggles the mute", right(kOneDecX, kPhoneY), "", 0x0C, 0x0008},
        {"one channel: left click steps its only field", left(kOneIncX, kPhoneY), "", 0x0C, 0x8009},
        {"master unmuted", right(kRightDecX, kMasterY), "", 0x02, 0x0000},
        {"stepping down from 0 wraps to the field's top", right(kRightDecX, kMasterY) + left(kRightDecX, kMasterY), "", 0x02, 0x001F},
        // Mic: the first step writes the boost on (the flag starts at 40h); a right click on its
        // increase turns the flag off and writes it at once.
        {"the first Mic step switches the boost on", left(kOneIncX, kMicY), "", 0x0E, 0x8049},
        {"right click on the Mic increase: boost off", left(kOneIncX, kMicY) + right(kOneIncX, kMicY), "", 0x0E, 0x8009},
        {"and on again", left(kOneIncX, kMicY) + right(kOneIncX, kMicY) + right(kOneIncX, kMicY), "", 0x0E, 0x8049},
        // The AD1985's Surround: bit 7 mutes the right channel, bit 15 the left.
        {"split mute: right click on the right increase toggles bit 7", right(kSurrRightIncX, kLineY), "", 0x38, 0x8000,
         "duvoich-i865"},
        {"split mute: right click on the right decrease toggles bit 15", right(kSurrRightDecX, kLineY), "", 0x38, 0x0080,
         "duvoich-i865"},
        {"the AD1881's six-bit master steps to 3Fh", right(kRightDecX, kMasterY) + left(kRightDecX, kMasterY), "", 0x02,
         0x003F, "duvoich-i810"},
    };
    for (auto& r : rows) {
        auto regs = run(r.script, r.machine, r.deliverable);
        EXPECT_EQ(regs[r.reg], r.want) << r.what << ": " << std::hex << regs[r.reg];
    }
}

// Held, a value button acts every 2 ticks; the other half stays. (The 6-tick repeat of the
// toggles, which leave only a bit's parity behind, is counted in-process by its writes.)
TEST(MixerInput, AHeldButtonRepeatsEveryTwoTicks) {
    std::string hold = "mouse " + std::to_string(kRightIncX) + " " + std::to_string(kLineY) +
                       "\nwait 100ms\nbutton left down\nwait 20ticks\nbutton left up\nwait 400ms\n";
    auto regs = run(hold);
    int steps = (regs[0x10] & 0x1F) - 8;
    EXPECT_GE(steps, 10) << std::hex << regs[0x10];
    EXPECT_LE(steps, 11) << std::hex << regs[0x10];
    EXPECT_EQ(regs[0x10] & 0xFF00, 0x8800);
}

// Held from just before midnight to after it: the repeat goes on when the tick count restarts.
TEST(MixerInput, AHeldButtonKeepsRepeatingAcrossMidnight) {
    std::string hold = "mouse " + std::to_string(kRightIncX) + " " + std::to_string(kLineY) +
                       "\nwait 100ms\nbutton left down\nwait 20ticks\nbutton left up\nwait 400ms\n";
    // Start-up ends before 23:59:59.7; the button goes down about then and is held past 0:00.
    auto regs = run(hold, "[clock]\nstart = 2026-03-05 23:59:58.1\n");
    int steps = (regs[0x10] & 0x1F) - 8;
    EXPECT_GE(steps, 10) << std::hex << regs[0x10];
    EXPECT_LE(steps, 11) << std::hex << regs[0x10];
}

// Others panel ("4"): record-source boxes write their channel's three bits; rate boxes step by
// 1 and 100, ten times that with left Shift; RESET with either button.
constexpr int kBoxLeftX = 10, kBoxRightX = 138;
int sourceY(int i) { return 15 + 21 * i + 6; }
int rateY(int j) { return 183 + 21 * j + 6; }

TEST(MixerInput, SourcesRatesAndReset) {
    const std::string others = "key 4\nwait 200ms\n";
    const std::string vra = "[codec]\nvra = yes\n";
    struct Row {
        const char* what;
        std::string script;
        std::string machine;
        std::map<int, uint16_t> want;
        std::string settings = "";  // with variable rate on, the rates start from the files: 44100 without one
    } rows[] = {
        {"a left source box writes bits 10-8 only", others + left(kBoxLeftX, sourceY(1)),
         "[codec]\nboot-regs = 1A:0504\n", {{0x1A, 0x0104}}},
        {"a right source box writes bits 2-0 only", others + left(kBoxRightX, sourceY(7)),
         "[codec]\nboot-regs = 1A:0504\n", {{0x1A, 0x0507}}},
        {"a right click on a source does nothing", others + right(kBoxLeftX, sourceY(3)),
         "[codec]\nboot-regs = 1A:0504\n", {{0x1A, 0x0504}}},
        {"rate down by 1", others + left(kBoxLeftX, rateY(1)), vra, {{0x2C, 44099}, {0x32, 44100}}},
        {"rate up by 1 at the top stays (the codec's limit)", others + left(kBoxRightX, rateY(0)), vra, {{0x32, 48000}},
         "[Editor]\r\nRecording Freq=48000\r\n\r\n"},
        {"rate down by 100", others + right(kBoxLeftX, rateY(0)), vra, {{0x32, 44000}}},
        {"rate down by 10 with left Shift", others + "down LShift\n" + left(kBoxLeftX, rateY(1)) + "up LShift\n", vra,
         {{0x2C, 44090}}},
        {"rate down by 1000 with left Shift", others + "down LShift\n" + right(kBoxLeftX, rateY(1)) + "up LShift\n", vra,
         {{0x2C, 43100}}},
        {"rate writes are ignored with variable rate off", others + left(kBoxLeftX, rateY(1)), "", {{0x2C, 48000}}},
        // RESET, left: variable rate on, the rates of the current files (44100 before any file)
        {"RESET left", others + left(60, 183 + 42 + 1), "[codec]\nboot-regs = 02:0000,1A:0504\n",
         {{0x02, 0x8000}, {0x1A, 0x0000}, {0x2A, 0x0001}, {0x2C, 44100}, {0x32, 44100}}},
        // RESET, right: variable rate off, the rates back at 48000
        {"RESET right", others + right(60, 183 + 42 + 1), vra + "boot-regs = 02:0000\n",
         {{0x02, 0x8000}, {0x2A, 0x0000}, {0x2C, 48000}, {0x32, 48000}}},
        // The hit square reaches across the gap between the last rate row and RESET: one left
        // click resets (44100) and then steps the rate down.
        {"one click on two areas", others + left(kBoxLeftX, 183 + 21 + 10), "", {{0x2A, 0x0001}, {0x2C, 44099}}},
    };
    for (auto& r : rows) {
        auto regs = run(r.script, r.machine, "duvo686", r.settings);
        for (auto [reg, v] : r.want) EXPECT_EQ(regs[reg], v) << r.what << ": register " << std::hex << reg;
    }
}

// Switch panel ("3"): a click toggles the row's bit.
TEST(MixerInput, SwitchRowsToggleTheirBit) {
    const std::string switches = "key 3\nwait 200ms\n";
    auto regs = run(switches + left(100, 15) + left(100, 24 * 3 + 15));
    EXPECT_EQ(regs[0x20], 0x2080);  // Loopback and 3D PHAT
    regs = run(switches + left(100, 15) + left(100, 15));
    EXPECT_EQ(regs[0x20], 0x0000);
    regs = run(switches + right(100, 15));
    EXPECT_EQ(regs[0x20], 0x0000);  // the right button does nothing here
    // The AD1881's two rows of one caption toggle their own bits of 76h (0404h at reset).
    regs = run(switches + left(100, 24 * 7 + 15), "", "duvoich-i810");
    EXPECT_EQ(regs[0x76], 0x0424);
    regs = run(switches + left(100, 24 * 8 + 15), "", "duvoich-i810");
    EXPECT_EQ(regs[0x76], 0x0444);
}

// The tone on line in is heard once master and line in are unmuted by clicks; four steps of line
// in's right field (its increase button: a gain field's larger values attenuate, 1.5 dB a step)
// lower the right channel by 6 dB.
TEST(MixerInput, ClicksChangeWhatComesOut) {
    scenario::Run r;
    std::string script = kStart + right(kRightDecX, kMasterY) + right(kRightDecX, kLineY) + "wait 1s\n";
    for (int i = 0; i < 4; ++i) script += left(kRightIncX, kLineY);
    script += "wait 1s\nkey esc\n";
    auto res = r.run(script, {}, "[analog]\nline = tone 1000 -20\n", {"--audio-out=" + r.path("out.wav")});
    ASSERT_EQ(res.exitCode, 0) << res.err;
    auto s = testaudio::soxRead(r.path("out.wav"));
    ASSERT_EQ(s.rate, 48000);
    // 2.6 s: both unmuted; the last second: the four steps done.
    auto [l1, r1] = testaudio::sineLevel(s.samples, 48000 * 26 / 10, 48000 * 31 / 10);
    EXPECT_NEAR(l1, -20, 0.05);
    EXPECT_NEAR(r1, -20, 0.05);
    size_t end = s.frames() - 4800;
    auto [l2, r2] = testaudio::sineLevel(s.samples, end - 24000, end);
    EXPECT_NEAR(l2, -20, 0.05);
    EXPECT_NEAR(r2, -26, 0.05);
}

}  // namespace
