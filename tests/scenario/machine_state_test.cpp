// The machine's interrupt controllers, vectors and audio channels as the state lines show
// them, at exit and in the middle of a run, and the spurious-request script command.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/scenario/run_test.h"

namespace {

std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (auto eq = line.find('='); eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    return m;
}

TEST(MachineState, StateNowAndAtExitShowTheControllersVectorsAndChannels) {
    scenario::Run r;
    // IRQ 11 open: a request no device made reaches the ROM's handler, which ends it.
    auto res = r.run("wait 1s\nstate mid.txt\nirq 11\nwait 100\nkey esc\n", {}, "[pic]\nslave-mask = 97h\n",
                     {"--state-at-exit=" + r.path("state.txt")});
    ASSERT_EQ(res.exitCode, 0) << res.err;
    auto mid = keyValues(r.read("mid.txt"));
    auto end = r.exitState();
    // During the run the program has the audio line (IRQ 10, vector 72h) open and hooked; at
    // the end both are as the BIOS and the mouse driver left them.
    for (auto* s : {&mid, &end}) {
        auto& st = *s;
        bool running = s == &mid;
        EXPECT_EQ(st["pic.master-mask"], "B8");
        EXPECT_EQ(st["pic.slave-mask"], running ? "83" : "87");  // the mouse driver opened IRQ 12
        EXPECT_EQ(st["pic.in-service"], "0000");
        for (int v = 0x70; v <= 0x77; ++v) {
            char key[16];
            std::snprintf(key, sizeof key, "ivt.%02X", v);
            EXPECT_EQ(st[key], v == 0x74 ? "driver" : v == 0x72 && running ? "program" : "bios") << key;
        }
        EXPECT_EQ(st["via.read-status"], "00");
        EXPECT_EQ(st["via.write-status"], "00");
        EXPECT_EQ(st["via.unflushed-fetches"], "0");
        EXPECT_EQ(st["audio.dac-empty"], "0");
        EXPECT_EQ(st["audio.adc-lost"], "0");
    }
    EXPECT_EQ(mid["exit-code"], "0");
    EXPECT_EQ(end["exit-code"], "0");
}

TEST(MachineState, TheIrqCommandTakesLinesZeroToFifteen) {
    for (const char* bad : {"16", "-1", "x", ""}) {
        scenario::Run r;
        auto res = r.run(std::string("irq ") + bad + "\nkey esc\n");
        EXPECT_EQ(res.exitCode, 2) << bad;
        EXPECT_NE(res.err.find("input.script:1:"), std::string::npos) << bad << res.err;
    }
}

}  // namespace
