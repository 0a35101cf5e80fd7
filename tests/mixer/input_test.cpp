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

}  // namespace
