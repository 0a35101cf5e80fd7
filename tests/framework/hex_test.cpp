#include "framework/hex.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/machine_fixture.h"

namespace {

using HexTest = MachineTest;

std::string out(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST_F(HexTest, DigitsAreUpperCaseWithoutPrefixOrLineEnd) {
    struct Row {
        std::function<void()> f;
        const char* text;
    } rows[] = {
        {[] { dwordout(0); }, "00000000"},
        {[] { dwordout(0x40100); }, "00040100"},
        {[] { dwordout(-2); }, "FFFFFFFE"},
        {[] { dwordout(-1); }, "FFFFFFFF"},
        {[] { dwordout(0x1234ABCD); }, "1234ABCD"},
        {[] { wordout(0xAB); }, "00AB"},
        {[] { wordout(0xF00D); }, "F00D"},
        {[] { hexout(0); }, "00"},
        {[] { hexout(0x9A); }, "9A"},
        {[] { outcif(9); }, "9"},
        {[] { outcif(10); }, "A"},
        {[] { outcif(15); }, "F"},
    };
    for (auto& r : rows) EXPECT_EQ(out(r.f), r.text);
}

TEST_F(HexTest, DigitsKeepTheirPlaceAmongOtherOutput) {
    EXPECT_EQ(out([] {
                  OutWrite("a=");
                  wordout(0x1F);
                  OutWriteLn(".");
              }),
              "a=001F.\n");
}

}  // namespace
