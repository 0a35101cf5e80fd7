// Volume stepping for the level control, the codec rates from the current files, codec reset.
#include <gtest/gtest.h>

#include "hw/shared/ac97reg.h"
#include "tests/mixer/mixer_fixture.h"
#include "wave/dvwvfm.h"

namespace {

using Access = FakeCodec::Access;

struct SteppingTest : MixerTest {};

// The left field is in the high byte and the right one in the low byte. Each moves by its delta
// times its step and is held between 0 and range - step. With step 2 and range 32, 1C1Eh going up
// gives 1Eh on the left, while the right is already at 30 and stays.
TEST_F(SteppingTest, ChangeVolumeStepsWithinEachFieldAndKeepsOnlyTheMuteBit) {
    struct Row {
        const char* what;
        uint8_t leftRange, leftStep, rightRange, rightStep;
        uint16_t before;
        int8_t dLeft, dRight;
        uint16_t after;
    } rows[] = {
        {"both up", 16, 1, 16, 1, 0x0305, 1, 1, 0x0406},
        {"both down", 16, 1, 16, 1, 0x8305, -1, -1, 0x8204},
        {"at the top the left stays", 16, 1, 16, 1, 0x0F0F, 1, 0, 0x0F0F},
        {"at 0 it stays", 16, 1, 16, 1, 0x0000, -1, -1, 0x0000},
        {"no step still rewrites: bit 7 and the bits above the fields go", 16, 1, 16, 1, 0xF0F3, 0, 0, 0x8003},
        {"a field of range 0 stays 0", 16, 1, 0, 0, 0x0203, 1, 1, 0x0300},
        {"step 2 stops at range - step", 32, 2, 32, 2, 0x1C1E, 1, 1, 0x1E1E},
        {"step 2 from 1 goes to 0", 32, 2, 32, 2, 0x0101, -1, -1, 0x0000},
    };
    for (auto& r : rows) {
        // All 16 bits are writable, so a row can start with bits outside the fields, and it is the
        // stepping that has to drop them. From F0F3h with range 16, bit 15 and the right value 3
        // remain: 8003h.
        fakeCodec.define(0x1C, r.before, 0xFFFF);
        geometry(mixrRecordGain, r.leftRange, r.leftStep, r.rightRange, r.rightStep);
        // Mode 1 would add the reads of a redraw to the log compared below.
        mixrMode = 0;
        fakeCodec.log.clear();
        mixrChangeVolume(mixrRecordGain, r.dLeft, r.dRight);
        EXPECT_EQ(fakeCodec.log, (std::vector<Access>{{'r', 0x1C, r.before}, {'w', 0x1C, r.after}})) << r.what;
    }
}

TEST_F(SteppingTest, ChangeVolumeRedrawsTheValuesOnlyWhileTheVolumePanelIsShown) {
    geometry(mixrRecordGain, 16, 1, 16, 1);
    // Master gets a geometry as well, so that the redraw has two controls to read.
    geometry(0, 32, 1, 32, 1);
    for (uint8_t mode : {0, 1, 2, 3}) {
        mixrMode = mode;
        fakeCodec.log.clear();
        mixrChangeVolume(mixrRecordGain, 0, 0);
        // The redraw reads the live controls, Master then Record Gain.
        std::vector<Access> want{{'r', 0x1C, 0x8000}, {'w', 0x1C, 0x8000}};
        if (mode == 1) want.insert(want.end(), {{'r', 0x02, 0x8000}, {'r', 0x1C, 0x8000}});
        EXPECT_EQ(fakeCodec.log, want) << "mode " << int(mode);
    }
}

TEST_F(SteppingTest, NewFileWritesEachProfilesRatesInOrderAndReadsBack) {
    struct Row {
        const tMixrProfile* p;
        std::vector<uint8_t> order;
    } rows[] = {
        {&mixrProfileICE1232, {0x2C, 0x32, 0x7A, 0x78}},
        {&mixrProfileAD1881, {0x2C, 0x32, 0x7A, 0x78}},
        {&mixrProfileAD1985, {0x2E, 0x30, 0x2C, 0x32}},
    };
    // The two rates differ, so a register given the wrong one shows.
    wvRfreq = 44100;
    wvWfreq = 8000;
    for (auto& r : rows)
        for (bool vra : {true, false}) {
            loadIce1232Like();
            // The AD1985 profile also writes 2Eh and 30h, so these are set up here as rate
            // registers that start at 48000.
            for (uint8_t reg : {0x2E, 0x30}) {
                fakeCodec.define(reg, 48000, 0xFFFF);
                fakeCodec.rate[reg >> 1] = true;
            }
            fakeCodec.define(0x2A, vra ? 1 : 0, 0x0001);
            mixrUseProfile(*r.p);
            mixrNewFile();
            auto w = fakeCodec.writes();
            ASSERT_EQ(w.size(), 4u) << r.p->codec;
            for (size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(w[i].reg, r.order[i]) << r.p->codec << " write " << i;
                // The log holds the value sent, so it is the same with variable rate off. Only the
                // reading back then shows the fixed 48000.
                EXPECT_EQ(w[i].value, r.order[i] == 0x32 || r.order[i] == 0x78 ? 8000 : 44100) << r.p->codec;
            }
            // Read back: the rates written with variable rate on, the fixed rate with it off.
            EXPECT_EQ(mixrDACf, vra ? 44100 : 48000) << r.p->codec;
            EXPECT_EQ(mixrADCf, vra ? 8000 : 48000) << r.p->codec;
            ASSERT_GE(fakeCodec.log.size(), 6u);
            // The four writes come first without a read between them; then the ADC rate is read,
            // and the DAC rate after it.
            EXPECT_EQ(fakeCodec.log[4].reg, 0x32);
            EXPECT_EQ(fakeCodec.log[5].reg, 0x2C);
        }
}

TEST_F(SteppingTest, ResetCodecThenPowerUpSetsVariableRateAndReprograms) {
    wvRfreq = 22050;
    wvWfreq = 11025;
    for (bool vra : {true, false}) {
        loadIce1232Like();
        fakeCodec.define(0x26, 0x0000, 0xFF00);
        fakeCodec.at(0x26) = 0x0300;  // powered down before
        fakeCodec.define(0x2A, 0x0000, 0x0003);
        fakeCodec.at(0x2A) = 0x0002;  // a bit the reset keeps as the codec has it
        // The reset value has bit 1 set. The codec code must read the register after the reset and
        // write it back with bit 0 added, 0002h to 0003h; writing a plain 1 would lose bit 1.
        fakeCodec.reset[0x2A >> 1] = 0x0002;
        mixrUseProfile(mixrProfileICE1232);
        mixrMode = 0;
        mixrResetCodec(vra);
        auto& l = fakeCodec.log;
        ASSERT_GE(l.size(), 5u);
        EXPECT_EQ(l[0], (Access{'b', 0, 0}));
        EXPECT_EQ(l[1], (Access{'w', arReset, 0}));
        EXPECT_EQ(l[2], (Access{'w', arPower, 0}));
        EXPECT_EQ(l[3], (Access{'r', arExtCt, 0x0002}));
        EXPECT_EQ(l[4], (Access{'w', arExtCt, static_cast<uint16_t>(vra ? 0x0003 : 0x0002)}));
        // Three writes for reset, power and extended control, then the profile's four rates. The
        // rates come last, after the reset and after variable rate has been set.
        EXPECT_EQ(fakeCodec.writes().size(), 3u + 4u);
        EXPECT_EQ(mixrDACf, vra ? 22050 : 48000);
        EXPECT_EQ(mixrADCf, vra ? 11025 : 48000);
    }
}

}  // namespace

namespace {

// Record Gain over each profile's own codec, probed as at start-up, held at its ends.
TEST_F(SteppingTest, RecordGainOfEachProfileHeldAtItsEnds) {
    struct Row {
        const tMixrProfile& p;
        const machine::CodecModel& m;
    } rows[] = {{mixrProfileICE1232, machine::ice1232Model()},
                {mixrProfileAD1881, machine::ad1881Model()},
                {mixrProfileAD1985, machine::ad1985Model()}};
    for (auto& r : rows) {
        // The codec model must be in place before the probe, which takes its ranges from it.
        RealCodec codec(r.m);
        probeQuietly(r.p);
        EXPECT_EQ(mixrVolumes[mixrRecordGain].leftRange, 16) << r.p.codec;
        EXPECT_EQ(mixrVolumes[mixrRecordGain].rightRange, 16) << r.p.codec;
        mixrMode = 0;
        // Left is at its top, 15, and right at 0, so one call tries both ends.
        setAR(0x1C, 0x0F00);
        fakeCodec.log.clear();
        mixrChangeVolume(mixrRecordGain, +1, -1);
        // A step that is refused on both sides still writes the unchanged value once.
        EXPECT_EQ(fakeCodec.writes(), (std::vector<Access>{{'w', 0x1C, 0x0F00}})) << r.p.codec;
        mixrChangeVolume(mixrRecordGain, -1, +1);
        EXPECT_EQ(getAR(0x1C), 0x0E01) << r.p.codec;
    }
}

}  // namespace
