// codec.regs in the state at exit: every codec register as the program left it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/scenario/run_test.h"

namespace {

// The 64 registers "00:VVVV 02:VVVV ... 7E:VVVV", those not named reading 0000.
std::string regs(const std::map<int, int>& nonZero) {
    std::string s;
    for (int i = 0; i < 0x80; i += 2) {
        auto it = nonZero.find(i);
        char b[16];
        std::snprintf(b, sizeof b, "%s%02X:%04X", s.empty() ? "" : " ", i, it == nonZero.end() ? 0 : it->second);
        s += b;
    }
    return s;
}

TEST(CodecState, TheRegistersAtExitAreTheCodecsAsLeft) {
    const std::map<int, int> ice1232 = {
        {0x00, 0x6D50}, {0x02, 0x8000}, {0x04, 0x8000}, {0x06, 0x8000}, {0x0C, 0x8008}, {0x0E, 0x8008},
        {0x10, 0x8808}, {0x12, 0x8808}, {0x14, 0x8808}, {0x16, 0x8808}, {0x18, 0x8808}, {0x1C, 0x8000},
        {0x26, 0x000F}, {0x28, 0x0201}, {0x2C, 0xBB80}, {0x32, 0xBB80}, {0x5A, 0x0021}, {0x7C, 0x4943},
        {0x7E, 0x4511}};
    // The rates follow the current file: none gives 44100 Hz, which the codec takes with VRA on.
    std::map<int, int> vra = ice1232;
    vra[0x2A] = 0x0001;
    vra[0x2C] = vra[0x32] = 0xAC44;
    const std::map<int, int> ad1881 = {
        {0x00, 0x0400}, {0x02, 0x8000}, {0x06, 0x8000}, {0x0C, 0x8008}, {0x0E, 0x8008}, {0x10, 0x8808},
        {0x12, 0x8808}, {0x14, 0x8808}, {0x16, 0x8808}, {0x18, 0x8808}, {0x1C, 0x8000}, {0x26, 0x000F},
        {0x28, 0x0001}, {0x2C, 0xBB80}, {0x32, 0xBB80}, {0x74, 0x7000}, {0x76, 0x0404}, {0x78, 0xAC44},
        {0x7A, 0xAC44}, {0x7C, 0x4144}, {0x7E, 0x5340}};
    struct Row {
        const char* machine;
        std::string want;
    } rows[] = {
        {"", regs(ice1232)},
        {"[codec]\nvra = yes\n", regs(vra)},
        {"[codec]\nmodel = ad1881\n", regs(ad1881)},  // the wrong codec on the board answers all the same
        {"[pci]\naudio = none\n", ""},
    };
    for (auto& row : rows) {
        scenario::Run r;
        auto res = r.runWithState("wait 200ms\nkey esc\n", {}, row.machine);
        EXPECT_EQ(r.exitState()["codec.regs"], row.want) << row.machine << res.err;
    }
}

}  // namespace
