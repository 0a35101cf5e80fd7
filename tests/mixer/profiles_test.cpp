// The codec profiles: the tables as the build carries them, texts of their stated byte lengths.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/dvmixr.h"

namespace {

// One expected switch. The rows are compared by position, so their order is part of what is
// checked.
struct SwitchRow {
    uint8_t reg;
    uint16_t mask;
    size_t nameLen, textLen;  // bytes in code page 866, an escape counting as its two bytes
};

// The count is asserted first because the loop indexes the profile's switches by the expected
// rows. A failed assertion leaves this helper alone, and the calling test goes on with its next
// profile.
void expectSwitches(const tMixrProfile& p, const std::vector<SwitchRow>& rows) {
    ASSERT_EQ(p.switchCount, rows.size()) << p.codec;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto& s = p.switches[i];
        EXPECT_EQ(s.reg, rows[i].reg) << p.codec << " switch " << i;
        EXPECT_EQ(s.mask, rows[i].mask) << p.codec << " switch " << i;
        EXPECT_EQ(s.name.len(), rows[i].nameLen) << p.codec << " switch " << i << " " << s.name.utf8();
        // The off and on texts are both held to the one expected length, so a change to either
        // must keep the pair equally long.
        EXPECT_EQ(s.offText.len(), rows[i].textLen) << p.codec << " switch " << i;
        EXPECT_EQ(s.onText.len(), rows[i].textLen) << p.codec << " switch " << i;
    }
}

TEST(MixerProfiles, SwitchTablesAsTheCodecsHaveThem) {
    expectSwitches(mixrProfileICE1232, {{0x20, 0x0080, 16, 7}, {0x20, 0x0100, 26, 11}, {0x20, 0x0200, 27, 5},
                                        {0x20, 0x2000, 7, 3}});
    expectSwitches(mixrProfileAD1881,
                   {{0x20, 0x0080, 18, 7}, {0x20, 0x0100, 26, 11}, {0x20, 0x0200, 27, 5}, {0x20, 0x2000, 7, 3},
                    {0x20, 0x8000, 24, 7}, {0x76, 0x0001, 28, 3}, {0x76, 0x0004, 28, 3}, {0x76, 0x0020, 25, 3},
                    {0x76, 0x0040, 25, 4}, {0x76, 0x0080, 19, 3}, {0x76, 0x0100, 27, 3}, {0x76, 0x0400, 27, 3},
                    {0x76, 0x0800, 19, 9}, {0x76, 0x1000, 17, 14}, {0x76, 0x4000, 30, 3}, {0x76, 0x8000, 28, 3}});
    expectSwitches(mixrProfileAD1985,
                   {{0x20, 0x0080, 18, 7}, {0x20, 0x0100, 26, 11}, {0x20, 0x0200, 27, 5}, {0x76, 0x0001, 15, 3},
                    {0x76, 0x0002, 15, 3}, {0x76, 0x0020, 29, 6}, {0x76, 0x0040, 29, 3}, {0x76, 0x0080, 30, 3},
                    {0x76, 0x0200, 14, 3}, {0x76, 0x0100, 12, 6}, {0x76, 0x0400, 29, 6}, {0x76, 0x0800, 29, 6},
                    {0x76, 0x1000, 29, 6}, {0x74, 0x0008, 28, 3}, {0x74, 0x0020, 14, 9}, {0x74, 0x0040, 14, 9},
                    {0x74, 0x0200, 27, 9}, {0x76, 0x8000, 28, 3}});
    // Two switches of one caption on different bits, both kept.
    EXPECT_TRUE(mixrProfileAD1881.switches[7].name == mixrProfileAD1881.switches[8].name);
    // The stored text is one byte a character, and utf8() turns it back for comparison with the
    // literal. This caption is 25 bytes in the table, as its row above says, but 44 bytes in
    // UTF-8.
    EXPECT_EQ(mixrProfileAD1881.switches[7].name.utf8(), "Частота SR1 умножается на");
    EXPECT_EQ(mixrProfileAD1881.switches[15].name.utf8(), "\"0\"->DAC в отсутствие данных");
    // The colour escape is the byte FFh and a digit.
    EXPECT_EQ(mixrProfileAD1985.switches[0].name[1], 0xFF);
    EXPECT_EQ(mixrProfileAD1985.switches[0].name[2], '2');
}

// The 16 controls fill two columns of eight, so the index alone gives the place: control 9 is
// column 1, row 1. That control is also the one whose register differs, 36h in the AD1985 profile
// instead of 14h.
TEST(MixerProfiles, VolumeTablesDifferOnlyWhereTheCodecsDo) {
    const uint8_t regs[16] = {0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10,
                              0x12, 0x14, 0x16, 0x18, 0x1C, 0x1E, 0x22, 0x38};
    for (auto* p : {&mixrProfileICE1232, &mixrProfileAD1881, &mixrProfileAD1985})
        for (int i = 0; i < 16; ++i) {
            auto& v = p->volumes[i];
            bool center = p == &mixrProfileAD1985 && i == 9;
            EXPECT_EQ(v.reg, center ? 0x36 : regs[i]) << p->codec << " " << i;
            EXPECT_EQ(v.col, i / 8) << p->codec << " " << i;
            EXPECT_EQ(v.row, i % 8) << p->codec << " " << i;
            // The conditions are tried from left to right: control 6 has kind 1, control 15 and
            // the AD1985's control 9 have kind 2, and the others 0.
            EXPECT_EQ(v.kind, i == 6 ? 1 : i == 15 || center ? 2 : 0) << p->codec << " " << i;
            // The OR checks six fields at once. A profile carries no geometry of its own; ranges
            // and steps come from probing the codec that is present.
            EXPECT_EQ(v.leftRange | v.rightRange | v.leftStep | v.rightStep | v.btnLeftDec | v.btnRightInc, 0);
        }
    EXPECT_EQ(mixrProfileICE1232.volumes[1].name.utf8(), "Alt LineOut Volume");
    EXPECT_EQ(mixrProfileAD1881.volumes[1].name.utf8(), "Headphone Volume");
    EXPECT_EQ(mixrProfileAD1985.volumes[9].name.utf8(), "Center/LFE");
    // One index has to find Record Gain in every profile, since the stepping tests pass
    // mixrRecordGain whichever profile is in use.
    for (auto* p : {&mixrProfileICE1232, &mixrProfileAD1881, &mixrProfileAD1985})
        EXPECT_EQ(p->volumes[mixrRecordGain].name.utf8(), "Record Gain") << p->codec;
}

// Rate rows and new-file steps are separate lists. The ICE1232 profile shows two rates yet sets
// four registers, and the AD1881 uses each caption twice, on different registers.
TEST(MixerProfiles, RateRowsAndTheRegistersANewFileSets) {
    struct Row {
        const tMixrProfile* p;
        std::vector<std::pair<const char*, uint8_t>> rates;
        std::vector<std::pair<uint8_t, bool>> newFile;
    } rows[] = {
        {&mixrProfileICE1232, {{"SR0 ADC", 0x32}, {"SR1 DAC", 0x2C}}, {{0x2C, false}, {0x32, true}, {0x7A, false}, {0x78, true}}},
        {&mixrProfileAD1881,
         {{"SR0 ADC", 0x32}, {"SR1 DAC", 0x2C}, {"SR0 ADC", 0x78}, {"SR1 DAC", 0x7A}},
         {{0x2C, false}, {0x32, true}, {0x7A, false}, {0x78, true}}},
        {&mixrProfileAD1985,
         {{"SR0 ADC", 0x32}, {"SR1 DAC", 0x2C}, {"Sur DAC", 0x2E}, {"LFE DAC", 0x30}},
         {{0x2E, false}, {0x30, false}, {0x2C, false}, {0x32, true}}},
    };
    for (auto& r : rows) {
        ASSERT_EQ(r.p->rateCount, r.rates.size()) << r.p->codec;
        for (size_t j = 0; j < r.rates.size(); ++j) {
            EXPECT_EQ(r.p->rates[j].name.utf8(), r.rates[j].first) << r.p->codec;
            EXPECT_EQ(r.p->rates[j].reg, r.rates[j].second) << r.p->codec;
        }
        // Every profile has exactly four steps, checked in order. As the new-file test in the
        // stepping tests shows, a step with fromOutput set receives wvWfreq and the others
        // wvRfreq, so a wrong flag would program a converter with the other file's rate.
        for (size_t j = 0; j < 4; ++j) {
            EXPECT_EQ(r.p->newFile[j].reg, r.newFile[j].first) << r.p->codec << " step " << j;
            EXPECT_EQ(r.p->newFile[j].fromOutput, r.newFile[j].second) << r.p->codec << " step " << j;
        }
        // The eight source names are the same in all three profiles.
        const char* names[8] = {"MIC/other", "CD", "VIDEO/mute", "AUX", "LINE_IN", "Stereo Mix", "Mono Mix", "PHONE_IN"};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(r.p->sources[i].name.utf8(), names[i]) << r.p->codec;
    }
}

}  // namespace
