// The mixer's start-up: the register report on standard output after the controller's.
#include <gtest/gtest.h>

#include <string>

#include "tests/scenario/run_test.h"
#include "tests/support/golden.h"

namespace {

TEST(MixerReport, WholeStandardOutputOfEachDeliverable) {
    for (const char* d : {"duvo686"}) {
        scenario::Run r(d);
        auto res = r.run("wait 2s\nkey esc\n");
        EXPECT_EQ(res.exitCode, 0) << d << res.err;
        golden::expectText(res.out, std::string(d) + "-stdout.txt");
    }
}

// The probe reads the codec's rates as the codec has them: 48000 until variable rate is on.
TEST(MixerReport, ACodecWithVariableRateOnKeepsItAndReportsItsRates) {
    scenario::Run r;
    auto res = r.run("wait 2s\nkey esc\n", {}, "[codec]\nvra = yes\n");
    EXPECT_EQ(res.exitCode, 0) << res.err;
    EXPECT_NE(res.out.find("R: 50 48000 \"SR0 ADC\"\nR: 44 48000 \"SR1 DAC\"\n"), std::string::npos) << res.out;
}

}  // namespace
