// The writable-bit probe and the register report, over a fake codec.
#include <gtest/gtest.h>

#include <string>

#include "mixer/dvmixr.h"
#include "tests/mixer/fake_backend.h"
#include "tests/support/machine_fixture.h"

namespace {

// The base SetUp runs first, then the fake codec is emptied and the ICE1232 profile chosen. The
// report test below counts on that profile: its captions and its two rate rows are in the expected
// lines.
struct ProbeTest : MachineTest {
    void SetUp() override {
        MachineTest::SetUp();
        resetFakeCodec();
        mixrUseProfile(mixrProfileICE1232);
    }
};

// The lowest working bit of the field gives the step, and the bit just above the end of its
// unbroken run gives the range. With 1Eh writable, bit 1 is the first to work, so the step is 2;
// bit 5 ends the run, so the range is 32. With 05h, bit 1 already ends the run: range 2, and bit 2
// is ignored.
TEST_F(ProbeTest, FieldGeometryFollowsTheFirstRunOfWorkingBits) {
    struct Row {
        const char* what;
        uint16_t writable, stuck1, inverted;
        uint8_t shift, range, step;
    } rows[] = {
        {"bits 0-4, bit 5 not", 0x001F, 0, 0, 0, 32, 1},
        {"bits 1-4, bit 0 not (a beep)", 0x001E, 0, 0, 0, 32, 2},
        {"bit 0, not bit 1, bit 2 too", 0x0005, 0, 0, 0, 2, 1},
        {"no writable bit", 0x0000, 0, 0, 0, 0, 0},
        {"six bits", 0x003F, 0, 0, 0, 64, 1},
        {"all seven bits: bit 7 is never probed", 0x00FF, 0, 0, 0, 128, 1},
        {"bits 8-12 at shift 8", 0x1F00, 0, 0, 8, 32, 1},
        {"bits 8-12 seen from the right field", 0x1F00, 0, 0, 0, 0, 0},
        {"bit 3 stuck at one ends the run", 0x001F, 0x0008, 0, 0, 8, 1},
        {"bit 0 inverted is skipped", 0x001F, 0, 0x0001, 0, 32, 2},
        {"the mute bit does not count", 0x8000, 0, 0, 8, 0, 0},
    };
    for (auto& r : rows) {
        resetFakeCodec();
        fakeCodec.define(0x10, 0x0000, r.writable);
        // Registers have even addresses, so the per-register arrays are indexed by half the
        // address: 10h is entry 8.
        fakeCodec.stuck1[0x10 >> 1] = r.stuck1;
        fakeCodec.inverted[0x10 >> 1] = r.inverted;
        uint8_t range = 0, step = 0;
        probeField(0x10, r.shift, range, step);
        EXPECT_EQ(range, r.range) << r.what;
        EXPECT_EQ(step, r.step) << r.what;
    }
}

// A mask works when some bit of it follows both writes: set after the mask, clear after 0. Mask 3
// with just bit 1 writable reads back 2 and then 0, which is enough. A stuck bit fails the second
// half, a dead or inverted one the first.
TEST_F(ProbeTest, BitWorksSetsAndClearsTheMaskAlone) {
    struct Row {
        const char* what;
        uint16_t writable, stuck1, inverted, mask;
        bool works;
    } rows[] = {
        {"writable", 0x0001, 0, 0, 0x0001, true},
        {"not writable", 0x0000, 0, 0, 0x0001, false},
        {"stuck at one", 0x0001, 0x0001, 0, 0x0001, false},
        {"inverted", 0x0001, 0, 0x0001, 0x0001, false},
        {"one of two bits works", 0x0002, 0, 0, 0x0003, true},
    };
    for (auto& r : rows) {
        resetFakeCodec();
        // Bit 15 starts set and lies outside every mask here. The expected writes are still the
        // bare mask and 0, so bitWorks neither merges in the other bits nor restores them; its
        // caller must do that.
        fakeCodec.define(0x02, 0x8000, r.writable);
        fakeCodec.stuck1[1] = r.stuck1;
        fakeCodec.inverted[1] = r.inverted;
        EXPECT_EQ(bitWorks(0x02, r.mask), r.works) << r.what;
        // The mask alone, then 0.
        auto w = fakeCodec.writes();
        ASSERT_EQ(w.size(), 2u) << r.what;
        EXPECT_EQ(w[0].value, r.mask) << r.what;
        EXPECT_EQ(w[1].value, 0) << r.what;
    }
}

TEST_F(ProbeTest, BitTestPrintsEachLineStartBeforeItsWrites) {
    // Bits 0-3 work, bit 4 reads 1, bit 5 reads inverted; bit 8 is set before the test and works.
    fakeCodec.define(0x20, 0x0101, 0x012F);
    fakeCodec.stuck1[0x10] = 0x0010;
    fakeCodec.inverted[0x10] = 0x0020;
    // Echo puts a mark for each register access into the same captured output as the text, which
    // makes their order comparable.
    fakeCodec.echo = true;
    testing::internal::CaptureStdout();
    bitTest(0x20);
    std::string out = testing::internal::GetCapturedStdout();
    // The verdict comes from the two readings after writing 1 and 0: following both is a working
    // bit, 1 twice or 0 twice a constant, and the opposite of both a faulty one, as for bit 5.
    const char* verdicts[16] = {"работает",     "работает",     "работает",     "работает",
                                "постоянная 1", "косяк :((",    "постоянный 0", "постоянный 0",
                                "работает",     "постоянный 0", "постоянный 0", "постоянный 0",
                                "постоянный 0", "постоянный 0", "постоянный 0", "постоянный 0"};
    // orig as read: bit 0 and bit 8 stored, bit 4 stuck, bit 5 inverted
    const char* state = "1000110010000000";
    // One read before the first line supplies the state shown for all 16 bits.
    std::string want = "<r>";
    for (int bit = 0; bit < 16; ++bit) {
        char n[3];
        std::snprintf(n, sizeof n, "%2d", bit);
        want += std::string("R: 32, Bit") + n + " \"" + state[bit] + "\" <w><r><w><r>" + verdicts[bit] + "\n";
    }
    want += "<w>\n";
    EXPECT_EQ(out, want);
    // The value read at the start goes back (an inverted bit so comes back flipped).
    EXPECT_EQ(fakeCodec.writes().back().value, 0x0131);
}

TEST_F(ProbeTest, AReportOfEveryControlLeavesTheRegistersAsFound) {
    loadIce1232Like();
    // Both fields hold nonzero values, so a probe that left its last 0 behind would show in the
    // comparison below.
    fakeCodec.define(0x10, 0x0A03, 0x9F1F);  // line in left as software left it
    uint16_t before[64];
    std::copy(std::begin(fakeCodec.regs), std::end(fakeCodec.regs), before);
    testing::internal::CaptureStdout();
    mixrProbeCodec();
    std::string out = testing::internal::GetCapturedStdout();
    for (int i = 0; i < 64; ++i) EXPECT_EQ(fakeCodec.regs[i], before[i]) << "register " << 2 * i;

    // 16 control lines, 3 x 17 bit lines, 2 rate lines.
    std::vector<std::string> lines;
    // Empty lines are kept, because each block of bit lines ends with one. Output that does not
    // end in a line feed fails the assertion.
    for (size_t a = 0, b; a < out.size(); a = b + 1) {
        b = out.find('\n', a);
        ASSERT_NE(b, std::string::npos);
        lines.push_back(out.substr(a, b - a));
    }
    // The indexes below follow from these counts: the bit blocks start at 16, 33 and 50, and the
    // rates at 67. Registers are printed in decimal, so 118 is 76h.
    ASSERT_EQ(lines.size(), 16u + 51u + 2u);
    EXPECT_EQ(lines[0], "R:  2 L  32  1 R  32  1 \"Master Volume\"");
    EXPECT_EQ(lines[1], "R:  4 L   0  0 R   0  0 \"Alt LineOut Volume\"");  // a register the codec lacks
    EXPECT_EQ(lines[4], "R: 10 L   0  0 R  32  2 \"PC_BEEP Volume\"");
    EXPECT_EQ(lines[6], "R: 14 L   0  0 R  32  1 \"Mic Volume\"");
    EXPECT_EQ(lines[12], "R: 28 L  16  1 R  16  1 \"Record Gain\"");
    EXPECT_EQ(lines[16], "R: 32, Bit 0 \"0\" постоянный 0");
    EXPECT_EQ(lines[23], "R: 32, Bit 7 \"0\" работает");
    EXPECT_EQ(lines[32], "");
    EXPECT_EQ(lines[33], "R:118, Bit 0 \"0\" постоянный 0");  // absent: every bit constant 0
    EXPECT_EQ(lines[50], "R: 26, Bit 0 \"0\" работает");
    EXPECT_EQ(lines[58], "R: 26, Bit 8 \"0\" работает");
    EXPECT_EQ(lines[66], "");
    EXPECT_EQ(lines[67], "R: 50 48000 \"SR0 ADC\"");
    EXPECT_EQ(lines[68], "R: 44 48000 \"SR1 DAC\"");
    // The geometry stays in the table.
    EXPECT_EQ(mixrVolumes[7].leftRange, 32);
    EXPECT_EQ(mixrVolumes[7].rightStep, 1);
    // The OR is 0 only if both steps are 0, which is how a register the codec lacks ends up.
    EXPECT_EQ(mixrVolumes[1].leftStep | mixrVolumes[1].rightStep, 0);
}

}  // namespace
