// ac97reg of the ICH build in process, in both configurations: start-up, the codec-ready wait,
// codec access and the cold reset.
#include "hw/ich/ac97reg.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/backend_fixture.h"
#include "tests/support/files.h"

namespace {

using machine::Deliverable;
using machine::kMs;
using machine::kSec;
using machine::Time;

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

using testfiles::count;

struct IchAc97regTest : BackendTest {
    IchAc97regTest() { program = "duvoich"; }
    void TearDown() override {
        ichConfiguration = &ichI865;
        BackendTest::TearDown();
    }
    // The configuration of the build and its board, before the settings a test changes.
    void use(const IchConfiguration& c) {
        ichConfiguration = &c;
        cfg = machine::defaultConfig(&c == &ichI810 ? Deliverable::Ich810 : Deliverable::Ich865);
        cfg.clockStart = "2026-03-05 09:07:03";
    }
    // The line after the report's last one, and the one after that.
    std::pair<std::string, std::string> afterReport() const {
        auto l = lines(out);
        for (size_t i = 0; i + 2 < l.size(); ++i)
            if (l[i] == "00000002 - Interrupt pin") return {l[i + 1], l[i + 2]};
        return {};
    }
};

TEST_F(IchAc97regTest, CapabilityLinesFollowTheReport) {
    struct Row {
        uint8_t caps;  // GLOB_STA bits 23-20
        const char *sample, *channels;
    } rows[] = {
        {0x7, "16 and 20 bit", "11"}, {0x4, "16 and 20 bit", "00"}, {0x6, "16 and 20 bit", "10"},
        {0x0, "reserved", "00"},      {0x8, "reserved", "00"},      {0xC, "reserved", "00"},
        {0x9, "reserved", "01"},      {0xB, "reserved", "11"},
    };
    for (auto& r : rows) {
        use(ichI865);
        cfg.ichCaps = r.caps;
        boot();
        run([] {});
        EXPECT_EQ(code, 0) << out;
        auto [sample, channels] = afterReport();
        EXPECT_EQ(sample, std::string("Sample capabilities: ") + r.sample) << int(r.caps) << out;
        EXPECT_EQ(channels, std::string("Multichanel capabilities: ") + r.channels) << int(r.caps);
    }
}

// The wait per configuration and codec input: a ready codec costs one line, a codec whose
// ready bit the configuration does not poll 1001 lines, about a second and the fatal text.
TEST_F(IchAc97regTest, CodecReadyWaitPerConfigurationAndInput) {
    struct Row {
        const IchConfiguration* config;
        const char* board;
        uint8_t input;
        bool answers;
        bool ready;
    } rows[] = {
        {&ichI865, "ich5", 2, true, true},
        {&ichI865, "ich5", 0, true, false},  // bit 8 only: the i865 polls bit 28
        {&ichI865, "ich5", 1, true, false},
        {&ichI865, "ich5", 2, false, false},
        {&ichI810, "ich", 0, true, true},
        {&ichI810, "ich", 1, true, false},
        {&ichI810, "ich", 0, false, false},  // a silent codec
        {&ichI810, "ich5", 2, true, false},  // bit 28 only: the i810 polls bit 8
        {&ichI810, "ich5", 0, true, true},
    };
    for (auto& r : rows) {
        use(*r.config);
        cfg.audio = r.board;
        cfg.ichCodecInput = r.input;
        cfg.codecAnswers = r.answers;
        boot();
        std::string where = std::string(r.config->name) + " " + r.board + " input " + std::to_string(r.input) +
                            (r.answers ? "" : " silent");
        uint16_t id = 0;
        Time start = 0, took = 0;
        size_t before = 0;
        run([&] {
            before = out.size();
            start = m->now();
            id = getAR(arVDid1);
            took = m->now() - start;
        });
        size_t polls = count(out, " чтения порта\n");
        if (r.ready) {
            EXPECT_EQ(code, 0) << where;
            EXPECT_EQ(id, 0x4144) << where;
            EXPECT_EQ(polls, 1u) << where;
            EXPECT_LT(took, 2 * kMs) << where;
        } else {
            EXPECT_TRUE(said("AddLog: Time Out во время чтения порта кодека.\n")) << where << out.substr(out.size() - 200);
            EXPECT_EQ(polls, 1001u) << where;
            Time t = m->now() - start;
            EXPECT_GE(t, 1001 * kMs) << where;
            EXPECT_LT(t, 1100 * kMs) << where;
        }
    }
}

// The polls are counted, not timed: across midnight the wait ends as on any other second.
TEST_F(IchAc97regTest, TheWaitEndsAcrossMidnight) {
    use(ichI865);
    cfg.ichCodecInput = 0;
    cfg.clockStart = "2026-03-05 23:59:59.6";
    boot();
    Time start = 0;
    run([&] {
        start = m->now();
        setAR(arMasVl, 0);
    });
    EXPECT_TRUE(said("AddLog: Time Out во время записи в порт кодека.\n"));
    EXPECT_EQ(count(out, " записи в порт\n"), 1001u);
    EXPECT_LT(m->now() - start, 1100 * kMs);
}

// A ready codec: exactly one line (GLOB_STA, a blank, the operation), then the port access.
TEST_F(IchAc97regTest, OneStatusLinePerAccessThenThePort) {
    for (const IchConfiguration* c : {&ichI865, &ichI810}) {
        use(*c);
        boot();
        uint16_t master = 0, secondary = 0;
        std::string before;
        run([&] {
            before = "";
            setAR(0x82, 0x0A0A);  // the index is not cut: this is the secondary codec's window
            master = getAR(arMasVl);
            secondary = getAR(0x82);
            setAR(arMasVl, 0x0505);
        });
        EXPECT_EQ(code, 0) << out;
        std::string sta = c == &ichI865 ? "10700000" : "00000100";
        auto l = lines(out);
        ASSERT_GE(l.size(), 4u);
        std::vector<std::string> tail(l.end() - 4, l.end());
        // The secondary window's read timed out: RCS (bit 15) is set from then on.
        std::string rcs = c == &ichI865 ? "10708000" : "00008100";
        EXPECT_EQ(tail, (std::vector<std::string>{sta + " записи в порт", sta + " чтения порта", sta + " чтения порта",
                                                  rcs + " записи в порт"}))
            << c->name;
        EXPECT_EQ(master, 0x8000) << c->name;  // 02h untouched by the write to 82h
        EXPECT_EQ(secondary, 0xFFFF) << c->name;
        EXPECT_EQ(m->codec()->peek(0x02), 0x0505) << c->name;
    }
}

TEST_F(IchAc97regTest, TheI810PollWaitsTenMicrosecondsFirst) {
    Time cost[2] = {};
    int i = 0;
    for (const IchConfiguration* c : {&ichI865, &ichI810}) {
        use(*c);
        boot();
        run([&] {
            Time t0 = m->now();
            setAR(arMasVl, 0);
            cost[i] = m->now() - t0;
        });
        ++i;
    }
    EXPECT_GE(cost[1] - cost[0], 10 * machine::kUs);
    EXPECT_LT(cost[1] - cost[0], 12 * machine::kUs);
}

TEST_F(IchAc97regTest, ColdResetKeepsTheOtherGlobalControlBits) {
    for (const IchConfiguration* c : {&ichI865, &ichI810}) {
        use(*c);
        boot();
        uint32_t before = 0, after = 0;
        uint16_t master = 0;
        Time took = 0;
        std::vector<uint32_t> during;
        run([&] {
            setAR(arMasVl, 0x0000);
            setBM32(GLOB_CNT, 0x00000033);
            before = static_cast<uint32_t>(getBM32(GLOB_CNT));
            Time t0 = m->now();
            m->scheduler().at(t0 + 500 * machine::kUs, [&] { during.push_back(m->ichAudio()->globCnt()); });
            out.clear();
            bmReset();
            took = m->now() - t0;
            after = static_cast<uint32_t>(getBM32(GLOB_CNT));
            master = getAR(arMasVl);
        });
        EXPECT_EQ(code, 0) << c->name << out;
        EXPECT_EQ(before, 0x00000033u) << c->name;
        EXPECT_EQ(after, 0x00000033u) << c->name;
        EXPECT_EQ(during, std::vector<uint32_t>{0x00000031u}) << c->name;  // the reset held for 1 ms
        EXPECT_EQ(master, 0x8000) << c->name;
        EXPECT_GE(took, 1 * kMs + machine::Ac97Codec::kReadyDelay) << c->name;
        EXPECT_LT(took, 5 * kMs) << c->name;
        EXPECT_GE(count(out, " сброса\n"), 2u) << c->name << out;
    }
}

TEST_F(IchAc97regTest, I810StartUpTouchesNothing) {
    use(ichI810);
    cfg.ichNambar = 0xD800;
    cfg.ichNabmbar = 0xDC40;
    cfg.busMasterAtBoot = false;
    cfg.ichGlobCnt = 0x00000033;
    boot();
    uint16_t ar = 0, bm = 0;
    run([&] {
        ar = AR_Alloc;
        bm = BM_Alloc;
    });
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(lines(out).size(), 18u) << out;
    EXPECT_EQ(ar, 0xD800);
    EXPECT_EQ(bm, 0xDC40);
    EXPECT_TRUE(m->ichAudio()->busWrites().empty());
    EXPECT_EQ(m->ichAudio()->globCnt(), 0x00000033u);
    EXPECT_TRUE(said("00000001 - (and 5 = 5) PCI command\n"));  // as the BIOS left it
}

TEST_F(IchAc97regTest, I865SetsItsOwnBasesAndGlobalState) {
    use(ichI865);
    cfg.ichNambar = 0xD800;
    cfg.ichNabmbar = 0xDC40;
    cfg.busMasterAtBoot = false;
    cfg.ichGlobCnt = 0x00F0007A;  // 20-bit, 6 channels, link off, resume interrupts, warm reset
    boot();
    uint16_t ar = 0, bm = 0;
    uint32_t cnt = 0, sta = 0;
    run([&] {
        ar = AR_Alloc;
        bm = BM_Alloc;
        cnt = static_cast<uint32_t>(getBM32(GLOB_CNT));
        sta = static_cast<uint32_t>(getBM32(GLOB_STA));
    });
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(ar, 0xA000);
    EXPECT_EQ(bm, 0xA200);
    EXPECT_EQ(cnt, 0x00000002u);  // bits 23-20 and 6-3 cleared, the rest as read
    EXPECT_EQ(sta & 0x00010000u, 0u);
    EXPECT_TRUE(said("0000A001 - [ports] Mixer base address (256 bytes) || (1)\n"));
    EXPECT_TRUE(said("0000A201 - [ports] Bus Mastering base address (64 bytes) || (1)\n"));
    EXPECT_TRUE(said("00000005 - (and 5 = 5) PCI command\n"));
    EXPECT_TRUE(said("00000001 - Configuration (port I/O space instead mem I/O space)\n"));
    auto& w = m->ichAudio()->busWrites();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].reg, 0x41);
    EXPECT_EQ(w[1].reg, 0x04);
    EXPECT_EQ(w[2].value, 0x0000A000u);
    EXPECT_EQ(w[3].value, 0x0000A200u);
}

// The global set-up writes GLOB_STA back as read, bit 16 cleared: the status bits found set are
// cleared by it.
TEST_F(IchAc97regTest, I865GlobalStatusWriteBack) {
    use(ichI865);
    cfg.ichCodecInput = 2;
    boot();
    m->ichAudio()->busMasterWrite(0x30, 0x00030000, 4);  // AD3 and MD3 left set
    m->ichAudio()->mixerRead(0x82, 2);                   // and a read time-out
    m->ports().takeStall();
    ASSERT_EQ(m->ichAudio()->globSta() & 0x00038000u, 0x00038000u);
    run([] {});
    EXPECT_EQ(m->ichAudio()->globSta() & 0x00038000u, 0x00020000u);  // MD3 stays
}

TEST_F(IchAc97regTest, D3hotIsLeftWithAResetAndALogLine) {
    for (bool d3 : {false, true}) {
        use(ichI865);
        cfg.ichPowerState = d3 ? "d3hot" : "d0";
        boot();
        run([] {});
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(said("00000003 - Power management control and status\n"), d3);
        auto l = lines(out);
        ASSERT_GE(l.size(), 28u) << out;
        size_t resets = count(out, " сброса\n");
        EXPECT_EQ(resets > 0, d3) << out;
        // The capability lines come after the reset's status lines.
        EXPECT_EQ(l[26 + resets], "Sample capabilities: 16 and 20 bit") << out;
        for (size_t i = 26; i < 26 + resets; ++i) EXPECT_TRUE(l[i].ends_with(" сброса")) << l[i];
        EXPECT_EQ(log().find(": Change power state D3hot -> D0") != std::string::npos, d3) << log();
        auto& f = *m->ichAudio();
        EXPECT_EQ(f.powerState(), 0);
        EXPECT_EQ(f.peekConfig32(0x10), 0x0000A001u);
        EXPECT_EQ(f.peekConfig32(0x14), 0x0000A201u);
        EXPECT_EQ(f.peekConfig32(0x04) & 0xFFFF, 0x0005u);
        EXPECT_TRUE(f.ioDecoded());
    }
}

// The reset on the way out of D3hot waits for the codec: a silent one ends the start-up with the
// reset's time-out, before the power-state line and the capability lines.
TEST_F(IchAc97regTest, D3hotWithASilentCodecEndsInTheResetsTimeOut) {
    use(ichI865);
    cfg.ichPowerState = "d3hot";
    cfg.codecAnswers = false;
    boot();
    run([] {});
    EXPECT_EQ(count(out, " сброса\n"), 1001u);
    EXPECT_TRUE(said("AddLog: Time Out во время сброса кодека.\n")) << out.substr(out.size() - 200);
    EXPECT_FALSE(said("Sample capabilities: "));
    EXPECT_EQ(log().find("Change power state"), std::string::npos) << log();
}

}  // namespace
