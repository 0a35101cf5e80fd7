#include "framework/error.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrMsg, EveryRangeOfCodes) {
    struct Row {
        int code;
        const char* text;
    } rows[] = {
        {0, "Your program correct halted"},
        {1, "DOS error: Invalid function number"},
        {2, "DOS error: File not found"},
        {7, "DOS error: unknown #   7"},
        {18, "DOS error: No more files"},
        {19, "DOS error: unknown #  19"},
        {79, "DOS error: unknown #  79"},
        {80, "Unknow #  80"},
        {99, "Unknow #  99"},
        {100, "I/O error: Disk read error"},
        {101, "I/O error: Disk write error. Maybe, no free space"},
        {106, "I/O error: Invalid numeric format"},
        {107, "I/O error: unknown # 107"},
        {139, "I/O error: unknown # 139"},
        {140, "Unknow # 140"},
        {145, "Unknow # 145"},
        {149, "Unknow # 149"},
        {150, "Crytical system error: Disk is write protected"},
        {155, "Crytical system error: Bad drive reguest structure length"},
        {162, "Crytical system error: Hardware failure"},
        {163, "Crytical system error: unknown # 163"},
        {199, "Crytical system error: unknown # 199"},
        {200, "Fatal program error: Divizion by zero"},
        {206, "Fatal program error: Floatiog point underflow"},
        {209, "Fatal program error: Overlay file read error"},
        {210, "Fatal program error: Objects error"},
        {212, "Fatal program error: Objects error"},
        {214, "Fatal program error: Objects error"},
        {215, "Fatal program error: Arithmetic overflow"},
        {216, "Fatal program error: General protection fault"},
        {217, "Fatal program error: unknown # 217"},
        {239, "Fatal program error: unknown # 239"},
        {240, "Unknow # 240"},
        {255, "Unknow # 255"},
    };
    for (auto& r : rows) EXPECT_EQ(ErrMsg(static_cast<uint8_t>(r.code)).str(), r.text) << r.code;
}

}  // namespace
