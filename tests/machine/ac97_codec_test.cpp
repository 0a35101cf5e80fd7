// The ICE1232 as the data rows describe it.
#include "machine/ac97_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using machine::Ac97Codec;
using machine::Clock;
using machine::kMs;

struct CodecTest : testing::Test {
    Clock clock{Clock::Mode::Virtual};
    Ac97Codec codec{machine::ice1232Model(), clock, {}};
};

// Each model's registers as the data sheets give them: the reset value, then what reads back
// after writing all ones and after writing all zeros, each on a codec fresh from reset (VRA off,
// so converter rates ignore writes). Every register not listed is absent: it reads 0000h
// whatever is written.
struct RegFact {
    uint8_t reg;
    uint16_t reset, ones, zeros;
};
struct ModelFacts {
    const char* name;
    std::vector<RegFact> regs;
};

const ModelFacts kModels[] = {
    {"ice1232",
     {
         {0x00, 0x6D50, 0x6D50, 0x6D50},  // a write to 00h resets: it reads its value again
         {0x02, 0x8000, 0x9F1F, 0x0000},  // bits 13 and 5 fold into 01 1111
         {0x04, 0x8000, 0x9F1F, 0x0000},
         {0x06, 0x8000, 0x801F, 0x0000},
         {0x0A, 0x0000, 0x801E, 0x0000},
         {0x0C, 0x8008, 0x801F, 0x0000},
         {0x0E, 0x8008, 0x805F, 0x0000},
         {0x10, 0x8808, 0x9F1F, 0x0000},
         {0x12, 0x8808, 0x9F1F, 0x0000},
         {0x14, 0x8808, 0x9F1F, 0x0000},
         {0x16, 0x8808, 0x9F1F, 0x0000},
         {0x18, 0x8808, 0x9F1F, 0x0000},
         {0x1A, 0x0000, 0x0707, 0x0000},
         {0x1C, 0x8000, 0x8F0F, 0x0000},
         {0x20, 0x0000, 0x2380, 0x0000},
         {0x22, 0x0000, 0x000F, 0x0000},
         {0x26, 0x000F, 0xFF00, 0x000F},  // every block off: no ready bits; all on: all ready
         {0x28, 0x0201, 0x0201, 0x0201},
         {0x2A, 0x0000, 0x0001, 0x0000},
         {0x2C, 0xBB80, 0xBB80, 0xBB80},
         {0x32, 0xBB80, 0xBB80, 0xBB80},
         {0x5A, 0x0021, 0x00FD, 0x0000},
         {0x7C, 0x4943, 0x4943, 0x4943},
         {0x7E, 0x4511, 0x4511, 0x4511},
     }},
    {"ad1881",
     {
         {0x00, 0x0400, 0x0400, 0x0400},
         {0x02, 0x8000, 0xBF3F, 0x0000},  // six bits each side: no folding
         {0x06, 0x8000, 0x801F, 0x0000},
         {0x0A, 0x0000, 0x801E, 0x0000},
         {0x0C, 0x8008, 0x801F, 0x0000},
         {0x0E, 0x8008, 0x805F, 0x0000},
         {0x10, 0x8808, 0x9F1F, 0x0000},
         {0x12, 0x8808, 0x9F1F, 0x0000},
         {0x14, 0x8808, 0x9F1F, 0x0000},
         {0x16, 0x8808, 0x9F1F, 0x0000},
         {0x18, 0x8808, 0x9F1F, 0x0000},
         {0x1A, 0x0000, 0x0707, 0x0000},
         {0x1C, 0x8000, 0x8F0F, 0x0000},
         {0x20, 0x0000, 0xA380, 0x0000},
         {0x22, 0x0000, 0x000F, 0x0000},
         {0x26, 0x000F, 0xBF00, 0x000F},
         {0x28, 0x0001, 0x0001, 0x0001},
         {0x2A, 0x0000, 0x0001, 0x0000},
         {0x2C, 0xBB80, 0xBB80, 0xBB80},
         {0x32, 0xBB80, 0xBB80, 0xBB80},
         {0x74, 0x7000, 0xF800, 0x0000},
         {0x76, 0x0404, 0xDDE5, 0x0000},
         {0x78, 0xBB80, 0xBB80, 0x1B58},  // the generators take writes without VRA, 7000..48000
         {0x7A, 0xBB80, 0xBB80, 0x1B58},
         {0x7C, 0x4144, 0x4144, 0x4144},
         {0x7E, 0x5340, 0x5340, 0x5340},
     }},
    {"ad1985",
     {
         {0x00, 0x0090, 0x0090, 0x0090},
         {0x02, 0x8000, 0x9F1F, 0x0000},  // bit 7 needs MSPLT
         {0x04, 0x8000, 0x9F1F, 0x0000},
         {0x06, 0x8000, 0x801F, 0x0000},
         {0x0A, 0x0000, 0x801E, 0x0000},
         {0x0C, 0x8008, 0x801F, 0x0000},
         {0x0E, 0x8008, 0x805F, 0x0000},
         {0x10, 0x8808, 0x9F1F, 0x0000},
         {0x12, 0x8808, 0x9F1F, 0x0000},
         {0x16, 0x8808, 0x9F1F, 0x0000},
         {0x18, 0x8808, 0x9F1F, 0x0000},
         {0x1A, 0x0000, 0x0707, 0x0000},
         {0x1C, 0x8000, 0x8F0F, 0x0000},
         {0x20, 0x0000, 0x0380, 0x0000},
         {0x24, 0x0000, 0x000F, 0x0000},
         {0x26, 0x000F, 0xFF00, 0x000F},
         {0x28, 0x03C7, 0x03F7, 0x03C7},
         {0x2A, 0x01C0, 0x3837, 0x01C0},  // the extra DACs powered down: their ready bits go
         {0x2C, 0xBB80, 0xBB80, 0xBB80},
         {0x2E, 0xBB80, 0xBB80, 0xBB80},
         {0x30, 0xBB80, 0xBB80, 0xBB80},
         {0x32, 0xBB80, 0xBB80, 0xBB80},
         {0x36, 0x8080, 0x9F9F, 0x0000},  // two mutes of their own, 5-bit fields folding bit 13/5
         {0x38, 0x8080, 0x9F9F, 0x0000},
         {0x3A, 0x2000, 0xEFFF, 0x2000},
         {0x74, 0x7000, 0xF26C, 0x0000},
         {0x76, 0x0000, 0xFFFF, 0x0000},
         {0x7C, 0x4144, 0x4144, 0x4144},
         {0x7E, 0x5375, 0x5375, 0x5375},
     }},
};

TEST(CodecModels, EveryRegisterResetsAndTakesItsWritableBits) {
    Clock clock{Clock::Mode::Virtual};
    for (auto& model : kModels) {
        Ac97Codec codec{*machine::codecModelByName(model.name), clock, {}};
        for (unsigned reg = 0; reg < 0x80; reg += 2) {
            RegFact want{static_cast<uint8_t>(reg), 0, 0, 0};  // absent unless listed
            for (auto& f : model.regs)
                if (f.reg == reg) want = f;
            auto r = static_cast<uint8_t>(reg);
            codec.write(0x00, 0);
            EXPECT_EQ(codec.read(r), want.reset) << model.name << " " << std::hex << reg;
            codec.write(r, 0xFFFF);
            EXPECT_EQ(codec.read(r), want.ones) << model.name << " ones " << std::hex << reg;
            codec.write(r, 0x0000);
            EXPECT_EQ(codec.read(r), want.zeros) << model.name << " zeros " << std::hex << reg;
        }
    }
}

TEST(CodecModels, OddIndicesReadZeroAndIgnoreWrites) {
    Clock clock{Clock::Mode::Virtual};
    for (auto& model : kModels) {
        Ac97Codec codec{*machine::codecModelByName(model.name), clock, {}};
        for (unsigned reg = 1; reg < 0x80; reg += 2) {
            codec.write(static_cast<uint8_t>(reg), 0x1F1F);
            EXPECT_EQ(codec.read(static_cast<uint8_t>(reg)), 0) << model.name << " " << std::hex << reg;
        }
        EXPECT_EQ(codec.read(0x02), 0x8000) << model.name;
        EXPECT_EQ(codec.read(0x7E), model.regs.back().reset) << model.name;
    }
}

// The AC'97 2.3 rule for 5-bit attenuators in 6-bit fields: writing 1x xxxx reads back 01 1111.
TEST(CodecModels, FiveBitAttenuatorsReadTheSixthBitAsFullAttenuation) {
    struct Row {
        const char* model;
        uint8_t reg;
        uint16_t write, read;
    } rows[] = {
        {"ice1232", 0x02, 0x2000, 0x1F00}, {"ice1232", 0x02, 0x0020, 0x001F}, {"ice1232", 0x02, 0x2A25, 0x1F1F},
        {"ice1232", 0x02, 0x1E1D, 0x1E1D}, {"ice1232", 0x04, 0xA020, 0x9F1F}, {"ice1232", 0x06, 0x0021, 0x001F},
        {"ice1232", 0x06, 0x2000, 0x0000},
        {"ice1232", 0x10, 0x2020, 0x0000},  // a 5-bit field: bits 13 and 5 are simply not there
        {"ad1881", 0x02, 0x2A25, 0x2A25},   // a 6-bit master: every value stands
        {"ad1881", 0x02, 0x3F3F, 0x3F3F},
        {"ad1881", 0x06, 0x0025, 0x001F},
        {"ad1985", 0x02, 0x2A25, 0x1F1F},
        {"ad1985", 0x04, 0x2101, 0x1F01},
        {"ad1985", 0x06, 0x0030, 0x001F},
        {"ad1985", 0x36, 0xA0A0, 0x9F9F},
        {"ad1985", 0x38, 0x2A15, 0x1F15},
        {"ad1985", 0x18, 0x2020, 0x0000},
    };
    Clock clock{Clock::Mode::Virtual};
    for (auto& r : rows) {
        Ac97Codec codec{*machine::codecModelByName(r.model), clock, {}};
        codec.write(r.reg, r.write);
        EXPECT_EQ(codec.read(r.reg), r.read) << r.model << " " << std::hex << int(r.reg) << " " << r.write;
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
    Ac97Codec::Settings silent;
    silent.answers = false;
    Ac97Codec codec{machine::ice1232Model(), clock, silent};
    codec.bootReady();
    clock.moveTo(10 * machine::kSec);
    EXPECT_FALSE(codec.ready());
}

}  // namespace

namespace {

struct ModelTest : testing::Test {
    Clock clock{Clock::Mode::Virtual};
};

// AD1881: 2Ch and 32h stand for the generators 7Ah (SR1) and 78h (SR0) while VRA is on.
TEST_F(ModelTest, Ad1881RateRegistersAliasTheGenerators) {
    Ac97Codec codec{machine::ad1881Model(), clock, {}};
    codec.write(0x7A, 22050);  // a generator takes its rate without VRA...
    codec.write(0x2C, 11025);  // ...its alias does not
    EXPECT_EQ(codec.read(0x7A), 22050);
    EXPECT_EQ(codec.read(0x2C), 48000);
    EXPECT_EQ(codec.dacRate(), 48000u);  // and without VRA the converters run at 48 kHz
    codec.write(0x2A, 0x0001);
    EXPECT_EQ(codec.read(0x2C), 22050);
    codec.write(0x2C, 11025);
    codec.write(0x32, 8000);
    EXPECT_EQ(codec.read(0x7A), 11025);
    EXPECT_EQ(codec.read(0x78), 8000);
    EXPECT_EQ(codec.read(0x32), 8000);
    codec.write(0x78, 6999);
    EXPECT_EQ(codec.read(0x32), 7000);
    codec.write(0x7A, 50000);
    EXPECT_EQ(codec.read(0x2C), 48000);
    codec.write(0x2C, 0);
    EXPECT_EQ(codec.read(0x7A), 7000);
    codec.write(0x2A, 0x0000);  // clearing VRA puts both generators to 48 kHz
    for (uint8_t r : {0x2C, 0x32, 0x78, 0x7A}) EXPECT_EQ(codec.read(r), 48000) << std::hex << int(r);
}

// 76h picks the generator of each converter (the DACs on SR1 at reset, the ADCs on SR0) and
// multiplies SR1 by 8/7 or 10/7.
TEST_F(ModelTest, Ad1881ConvertersRunAtTheGeneratorTheirBitsChoose) {
    struct Row {
        uint16_t misc;
        uint32_t dac, adc;
    } rows[] = {
        {0x0404, 22050, 8000},  // reset: DACs on SR1, ADCs on SR0
        {0x0000, 8000, 8000},
        {0x0505, 22050, 22050},
        {0x0424, 25200, 8000},  // SR1 x 8/7
        {0x0444, 31500, 8000},  // SR1 x 10/7
        {0x0564, 31500, 31500},  // both multipliers: 10/7
        {0x0004, 8000, 8000},    // the left channel's choice decides the stream's rate
    };
    for (auto& r : rows) {
        Ac97Codec codec{machine::ad1881Model(), clock, {}};
        codec.write(0x2A, 0x0001);
        codec.write(0x7A, 22050);
        codec.write(0x78, 8000);
        codec.write(0x76, r.misc);
        EXPECT_EQ(codec.dacRate(), r.dac) << std::hex << r.misc;
        EXPECT_EQ(codec.adcRate(), r.adc) << std::hex << r.misc;
    }
}

// AD1985: 30h follows 2Ch until SRU (76h bit 4) unlocks it.
TEST_F(ModelTest, Ad1985LfeRateFollowsTheFrontDacUntilUnlocked) {
    Ac97Codec codec{machine::ad1985Model(), clock, {}};
    codec.write(0x2A, 0x0001);
    codec.write(0x2C, 22050);
    EXPECT_EQ(codec.read(0x30), 22050);
    codec.write(0x30, 11025);  // locked: ignored
    EXPECT_EQ(codec.read(0x30), 22050);
    codec.write(0x76, 0x0010);
    EXPECT_EQ(codec.read(0x30), 22050);  // unlocked where it stood
    codec.write(0x30, 11025);
    codec.write(0x2C, 8000);
    EXPECT_EQ(codec.read(0x30), 11025);
    EXPECT_EQ(codec.read(0x2C), 8000);
    codec.write(0x2E, 32000);
    EXPECT_EQ(codec.read(0x2E), 32000);
    codec.write(0x76, 0x0000);  // locked again: follows 2Ch
    EXPECT_EQ(codec.read(0x30), 8000);
    codec.write(0x2A, 0x0000);
    for (uint8_t r : {0x2C, 0x2E, 0x30, 0x32}) EXPECT_EQ(codec.read(r), 48000) << std::hex << int(r);
}

// AD1985: bit 7 of the split registers mutes the right channel only while MSPLT (76h bit 13)
// is set; without it the bit takes no write and reads 0. 36h and 38h have two mutes anyway.
TEST_F(ModelTest, Ad1985SplitMutesNeedMsplt) {
    Ac97Codec codec{machine::ad1985Model(), clock, {}};
    for (uint8_t r : {0x02, 0x04, 0x10, 0x12, 0x16, 0x18, 0x1C}) {
        codec.write(r, 0x0080);
        EXPECT_EQ(codec.read(r), 0x0000) << std::hex << int(r);
    }
    codec.write(0x36, 0x0080);
    EXPECT_EQ(codec.read(0x36), 0x0080);
    codec.write(0x76, 0x2000);
    for (uint8_t r : {0x02, 0x04, 0x10, 0x12, 0x16, 0x18, 0x1C}) {
        codec.write(r, 0x0081);
        EXPECT_EQ(codec.read(r), 0x0081) << std::hex << int(r);
    }
    codec.write(0x06, 0x0080);  // mono has one mute
    EXPECT_EQ(codec.read(0x06), 0x0000);
    codec.write(0x76, 0x0000);
    EXPECT_EQ(codec.read(0x02), 0x0001);
}

TEST_F(ModelTest, Ad1985ExtraDacsReportReadyUnlessPoweredDown) {
    struct Row {
        uint16_t write, read;
    } rows[] = {{0x0000, 0x01C0}, {0x0800, 0x0980}, {0x1000, 0x1140}, {0x2000, 0x20C0}, {0x3801, 0x3801}};
    for (auto& r : rows) {
        Ac97Codec codec{machine::ad1985Model(), clock, {}};
        codec.write(0x2A, r.write);
        EXPECT_EQ(codec.read(0x2A), r.read) << std::hex << r.write;
    }
}

TEST_F(ModelTest, Ad1985DoubleRateDoublesTheFrontDac) {
    Ac97Codec codec{machine::ad1985Model(), clock, {}};
    codec.write(0x2A, 0x0002);  // DRA without VRA
    EXPECT_EQ(codec.dacRate(), 96000u);
    codec.write(0x2A, 0x0003);
    codec.write(0x2C, 44100);
    codec.write(0x32, 22050);
    EXPECT_EQ(codec.dacRate(), 88200u);
    EXPECT_EQ(codec.adcRate(), 22050u);
}

// 24h bits 3-0 page the registers 60h-6Eh; page 01h holds the AC'97 2.3 extended registers.
TEST_F(ModelTest, Ad1985PagesTheExtendedRegisters) {
    Ac97Codec codec{machine::ad1985Model(), clock, {}};
    EXPECT_EQ(codec.read(0x6C), 0x0000);  // page 0: vendor-defined, none here
    codec.write(0x66, 0x0015);
    codec.write(0x24, 0x0001);
    EXPECT_EQ(codec.read(0x6C), 0x3760);
    EXPECT_EQ(codec.read(0x6E), 0x3600);
    EXPECT_EQ(codec.read(0x66), 0x0000);  // the write on page 0 went nowhere
    codec.write(0x66, 0xFFFF);
    EXPECT_EQ(codec.read(0x66), 0x003F);
    codec.write(0x24, 0x0000);
    EXPECT_EQ(codec.read(0x66), 0x0000);
    codec.write(0x24, 0x0001);
    EXPECT_EQ(codec.read(0x66), 0x003F);
    codec.write(0x00, 0);  // a reset returns to page 0 and the defaults
    EXPECT_EQ(codec.read(0x24), 0x0000);
    codec.write(0x24, 0x0001);
    EXPECT_EQ(codec.read(0x66), 0x0000);
}

TEST_F(ModelTest, EveryModelPowersUpWithVariableRateOff) {
    for (const char* name : {"ice1232", "ad1881", "ad1985"}) {
        Ac97Codec codec{*machine::codecModelByName(name), clock, {}};
        codec.setResetLine(true);
        codec.setResetLine(false);
        clock.moveTo(clock.now() + Ac97Codec::kReadyDelay);
        EXPECT_TRUE(codec.ready()) << name;
        EXPECT_EQ(codec.read(0x2A) & 0x0001, 0) << name;
        EXPECT_EQ(codec.dacRate(), 48000u) << name;
        EXPECT_EQ(codec.adcRate(), 48000u) << name;
    }
    EXPECT_EQ(machine::codecModelByName("stac9700"), nullptr);
}

}  // namespace
