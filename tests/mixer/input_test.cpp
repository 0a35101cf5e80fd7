// Mixer input in-process over the fake codec, whose rate registers take any value: the rate
// steps wrap in 16 bits.
#include <gtest/gtest.h>

#include "host/script.h"
#include "tests/mixer/mixer_fixture.h"

namespace {

struct InputTest : MixerTest {
    void session(const std::string& script) {
        host::ScriptRunner run(*m, host::parseScript(script, "session"));
        const machine::Time end = m->now() + run.endTime();
        run.start();
        while (!run.done() || m->now() < end) FullingTime();
    }
};

TEST_F(InputTest, RateStepsWrapInSixteenBits) {
    for (uint8_t r : {0x2C, 0x32}) fakeCodec.rate[r >> 1] = false;  // no variable-rate rule
    fakeCodec.at(0x32) = 5;
    fakeCodec.at(0x2C) = 65530;
    testing::internal::CaptureStdout();
    mixrInit(mixrProfileICE1232);
    testing::internal::GetCapturedStdout();
    mixrBlockSelect(3);
    // SR0 ADC (32h) down by 10 with left Shift; SR1 DAC (2Ch) up by 100.
    session("mouse 10 189\nwait 50ms\ndown LShift\nbutton left down\nwait 50ms\nbutton left up\nup LShift\nwait 400ms\n"
            "mouse 138 210\nwait 50ms\nbutton right down\nwait 50ms\nbutton right up\nwait 400ms\n");
    EXPECT_EQ(fakeCodec.at(0x32), 65531);
    EXPECT_EQ(fakeCodec.at(0x2C), 94);
    EXPECT_EQ(mixrADCf, 65531);
    EXPECT_EQ(mixrDACf, 94);
    FullingTime = KesmoraBG;
}

// Held 20 ticks, a button acts on its first pass and then each time the gate opens again: value
// and rate steps every 2 ticks, toggles, switches and source boxes every 6. Counted by the
// writes to the register the button changes.
TEST_F(InputTest, HeldButtonsRepeatEveryTwoTicksForStepsAndEverySixForTheRest) {
    struct Row {
        const char* what;
        uint8_t mode;
        int x, y;
        const char* button;
        uint8_t reg;
        size_t least, most;
    } rows[] = {
        {"line in's right field up", 1, 165, 416, "left", 0x10, 10, 11},
        {"line in's mute", 1, 120, 416, "right", 0x10, 3, 4},
        {"the Mic boost", 1, 150, 363, "right", 0x0E, 3, 4},
        {"a switch row", 2, 100, 15, "left", 0x20, 3, 4},
        {"a source box", 3, 10, 15 + 21 * 4 + 6, "left", 0x1A, 3, 4},
        {"a rate box", 3, 138, 183 + 6, "right", 0x32, 10, 11},
    };
    testing::internal::CaptureStdout();
    mixrInit(mixrProfileICE1232);
    testing::internal::GetCapturedStdout();
    for (auto& r : rows) {
        mixrBlockSelect(r.mode);
        session("mouse " + std::to_string(r.x) + " " + std::to_string(r.y) + "\nwait 50ms\n");
        fakeCodec.log.clear();
        session(std::string("button ") + r.button + " down\nwait 20ticks\n");
        size_t n = 0;
        for (auto& a : fakeCodec.log) n += a.op == 'w' && a.reg == r.reg;
        EXPECT_GE(n, r.least) << r.what;
        EXPECT_LE(n, r.most) << r.what;
        fakeCodec.log.clear();
        session(std::string("button ") + r.button + " up\nwait 400ms\n");
        EXPECT_TRUE(fakeCodec.writes().empty()) << r.what << ": acts after the release";
    }
    FullingTime = KesmoraBG;
}

}  // namespace
