// The ICE1232 as the data rows describe it.
#include "machine/ac97_codec.h"

#include <gtest/gtest.h>

namespace {

using machine::Ac97Codec;
using machine::Clock;
using machine::kMs;

struct CodecTest : testing::Test {
    Clock clock{Clock::Mode::Virtual};
    Ac97Codec codec{machine::ice1232Model(), clock, {}};
};

TEST_F(CodecTest, ResetValues) {
    struct Row {
        uint8_t reg;
        uint16_t value;
    } rows[] = {
        {0x00, 0x6D50}, {0x02, 0x8000}, {0x04, 0x8000}, {0x06, 0x8000}, {0x08, 0x0000}, {0x0A, 0x0000},
        {0x0C, 0x8008}, {0x0E, 0x8008}, {0x10, 0x8808}, {0x12, 0x8808}, {0x14, 0x8808}, {0x16, 0x8808},
        {0x18, 0x8808}, {0x1A, 0x0000}, {0x1C, 0x8000}, {0x1E, 0x0000}, {0x20, 0x0000}, {0x22, 0x0000},
        {0x24, 0x0000}, {0x26, 0x000F}, {0x28, 0x0201}, {0x2A, 0x0000}, {0x2C, 0xBB80}, {0x2E, 0x0000},
        {0x32, 0xBB80}, {0x34, 0x0000}, {0x38, 0x0000}, {0x5A, 0x0021}, {0x7C, 0x4943}, {0x7E, 0x4511},
    };
    for (auto& r : rows) EXPECT_EQ(codec.read(r.reg), r.value) << std::hex << int(r.reg);
}

// All ones, then all zeros: what sticks is the writable set (with the 5-bit rule applied).
TEST_F(CodecTest, WritableBits) {
    struct Row {
        uint8_t reg;
        uint16_t ones, zeros;
    } rows[] = {
        {0x02, 0x9F1F, 0x0000},  // bits 13 and 5 fold into 01 1111
        {0x04, 0x9F1F, 0x0000},
        {0x06, 0x801F, 0x0000},
        {0x08, 0x0000, 0x0000},  // no tone control
        {0x0A, 0x801E, 0x0000},
        {0x0C, 0x801F, 0x0000},
        {0x0E, 0x805F, 0x0000},
        {0x10, 0x9F1F, 0x0000},
        {0x18, 0x9F1F, 0x0000},
        {0x1A, 0x0707, 0x0000},
        {0x1C, 0x8F0F, 0x0000},
        {0x1E, 0x0000, 0x0000},
        {0x20, 0x2380, 0x0000},
        {0x22, 0x000F, 0x0000},
        {0x26, 0xFF00, 0x000F},  // every block off: no ready bits; all on: all ready
        {0x28, 0x0201, 0x0201},
        {0x2A, 0x0001, 0x0000},
        {0x5A, 0x00FD, 0x0000},
        {0x7C, 0x4943, 0x4943},
        {0x7E, 0x4511, 0x4511},
    };
    for (auto& r : rows) {
        codec.write(r.reg, 0xFFFF);
        EXPECT_EQ(codec.read(r.reg), r.ones) << std::hex << int(r.reg);
        codec.write(r.reg, 0x0000);
        EXPECT_EQ(codec.read(r.reg), r.zeros) << std::hex << int(r.reg);
    }
}

TEST_F(CodecTest, FiveBitAttenuatorsReadTheSixthBitAsFullAttenuation) {
    struct Row {
        uint8_t reg;
        uint16_t write, read;
    } rows[] = {
        {0x02, 0x2000, 0x1F00}, {0x02, 0x0020, 0x001F}, {0x02, 0x2A25, 0x1F1F}, {0x02, 0x1E1D, 0x1E1D},
        {0x04, 0xA020, 0x9F1F}, {0x06, 0x0021, 0x001F}, {0x06, 0x2000, 0x0000},
        {0x10, 0x2020, 0x0000},  // a 5-bit field: bits 13 and 5 are simply not there
    };
    for (auto& r : rows) {
        codec.write(r.reg, r.write);
        EXPECT_EQ(codec.read(r.reg), r.read) << std::hex << int(r.reg) << " " << r.write;
    }
}

TEST_F(CodecTest, RatesFollowVariableRateAudio) {
    codec.write(0x2C, 22050);  // VRA off at power-up: the write is ignored
    EXPECT_EQ(codec.read(0x2C), 48000);
    EXPECT_EQ(codec.dacRate(), 48000);
    codec.write(0x2A, 0x0001);
    struct Row {
        uint16_t write, read;
    } rows[] = {{22050, 22050}, {44100, 44100}, {8001, 8001}, {7000, 7000}, {6999, 7000},
                {0, 7000},      {48000, 48000}, {48001, 48000}, {0xFFFF, 48000}};
    for (auto& r : rows) {
        codec.write(0x2C, r.write);
        codec.write(0x32, r.write);
        EXPECT_EQ(codec.read(0x2C), r.read) << r.write;
        EXPECT_EQ(codec.read(0x32), r.read) << r.write;
    }
    codec.write(0x2C, 11025);
    codec.write(0x32, 32000);
    EXPECT_EQ(codec.dacRate(), 11025);
    EXPECT_EQ(codec.adcRate(), 32000);
    codec.write(0x2A, 0x0000);  // clearing VRA returns both to 48 kHz
    EXPECT_EQ(codec.read(0x2C), 48000);
    EXPECT_EQ(codec.read(0x32), 48000);
    EXPECT_EQ(codec.adcRate(), 48000);
}

TEST_F(CodecTest, WritingTheResetRegisterRestoresTheDefaults) {
    codec.write(0x02, 0x0505);
    codec.write(0x2A, 0x0001);
    codec.write(0x2C, 8000);
    codec.write(0x00, 0x1234);
    EXPECT_EQ(codec.read(0x00), 0x6D50);
    EXPECT_EQ(codec.read(0x02), 0x8000);
    EXPECT_EQ(codec.read(0x2A), 0x0000);
    EXPECT_EQ(codec.read(0x2C), 0xBB80);
}

TEST_F(CodecTest, OddIndicesReadZeroAndIgnoreWrites) {
    codec.write(0x03, 0x1F1F);
    EXPECT_EQ(codec.read(0x03), 0);
    EXPECT_EQ(codec.read(0x02), 0x8000);
    EXPECT_EQ(codec.read(0x7F), 0);
}

TEST_F(CodecTest, ColdResetClearsTheRegistersAndTheCodecAnswersAfterItsStartTime) {
    codec.bootReady();
    codec.write(0x18, 0x0000);
    EXPECT_TRUE(codec.ready());
    codec.setResetLine(true);
    EXPECT_FALSE(codec.ready());
    EXPECT_EQ(codec.peek(0x18), 0x8808);
    clock.moveTo(clock.now() + 5 * kMs);
    EXPECT_FALSE(codec.ready());  // held in reset however long
    codec.setResetLine(false);
    EXPECT_FALSE(codec.ready());
    clock.moveTo(clock.now() + Ac97Codec::kReadyDelay - 1);
    EXPECT_FALSE(codec.ready());
    clock.moveTo(clock.now() + 1);
    EXPECT_TRUE(codec.ready());
}

TEST_F(CodecTest, LinkPowerdownSilencesTheCodecUntilAWarmReset) {
    codec.bootReady();
    codec.write(0x26, 0x1000);
    EXPECT_TRUE(codec.lowPower());
    EXPECT_FALSE(codec.ready());
    codec.warmReset();
    EXPECT_TRUE(codec.ready());
    EXPECT_EQ(codec.read(0x26), 0x000F);
}

TEST(CodecSettings, ACodecThatNeverAnswersIsNeverReady) {
    Clock clock{Clock::Mode::Virtual};
    Ac97Codec codec{machine::ice1232Model(), clock, {false}};
    codec.bootReady();
    clock.moveTo(10 * machine::kSec);
    EXPECT_FALSE(codec.ready());
}

}  // namespace
