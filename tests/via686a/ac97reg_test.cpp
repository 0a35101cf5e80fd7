// ac97reg of the VIA build in process: report details, codec access and the cold reset.
#include "hw/via686a/ac97reg.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/bios.h"
#include "tests/support/backend_fixture.h"

namespace {

using machine::kMs;
using machine::kSec;
using machine::Time;

constexpr Time kTick = static_cast<Time>(86400.0 / 1573040 * 1e9);

struct Ac97regTest : BackendTest {
    Ac97regTest() { program = "duvo686"; }
};

TEST_F(Ac97regTest, TheIndexIsSentInSevenBits) {
    uint16_t a = 0, b = 0;
    run([&] {
        setAR(0x82, 0x0A0A);
        a = getAR(0x02);
        b = getAR(0x82);
        setAR(0xFC, 0x1234);  // 7Ch is read-only
    });
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(a, 0x0A0A);
    EXPECT_EQ(b, 0x0A0A);
    EXPECT_EQ(m->codec()->peek(0x02), 0x0A0A);
    EXPECT_EQ(m->codec()->peek(0x7C), 0x4943);
}

TEST_F(Ac97regTest, ReadsReturnTheCodecRegisters) {
    uint16_t id1 = 0, id2 = 0, rate = 0, cost = 0;
    run([&] {
        id1 = getAR(arVDid1);
        id2 = getAR(arVDid2);
        Time t0 = m->now();
        rate = getAR(arFrDAC);
        cost = static_cast<uint16_t>((m->now() - t0) / machine::kUs);
    });
    EXPECT_EQ(id1, 0x4943);
    EXPECT_EQ(id2, 0x4511);
    EXPECT_EQ(rate, 48000);
    EXPECT_GE(cost, 1000);  // the 1 ms pause, always
    EXPECT_LT(cost, 1200);
}

TEST_F(Ac97regTest, ASilentCodecStopsTheProgramAfterAboutOneSecond) {
    cfg.codecAnswers = false;
    boot();
    Time start = 0, end = 0;
    run([&] {
        setAR(arMasVl, 0);  // a write is never confirmed
        start = m->now();
        getAR(arMasVl);
    });
    end = m->now();
    EXPECT_TRUE(said("AddLog: Нет готовности primary codec")) << out;
    EXPECT_GE(end - start, 18 * kTick);
    EXPECT_LE(end - start, 19 * kTick + 10 * kMs);
}

TEST_F(Ac97regTest, AStuckBusyBitStopsTheFirstAccess) {
    for (bool read : {false, true}) {
        cfg.viaBusyStuck = true;
        boot();
        Time start = 0;
        run([&] {
            start = m->now();
            if (read) getAR(arMasVl);
            else setAR(arMasVl, 0);
        });
        EXPECT_TRUE(said("AddLog: Нет готовности AC link")) << read << out;
        EXPECT_GE(m->now() - start, 18 * kTick) << read;
        EXPECT_LE(m->now() - start, 19 * kTick + 10 * kMs) << read;
    }
}

TEST_F(Ac97regTest, TheWaitIsBoundedAcrossMidnight) {
    cfg.codecAnswers = false;
    cfg.clockStart = "2026-03-05 23:59:59.6";
    boot();
    Time start = 0;
    uint32_t ticks = 0;
    run([&] {
        start = m->now();
        getAR(arMasVl);
    });
    ticks = BiosTicks();
    EXPECT_TRUE(said("AddLog: Нет готовности primary codec")) << out;
    EXPECT_LT(ticks, 30u);  // the count restarted during the wait
    EXPECT_GE(m->now() - start, 18 * kTick);
    EXPECT_LE(m->now() - start, 19 * kTick + 10 * kMs);
}

TEST_F(Ac97regTest, ReadDataComeWithoutClearingTheValidBit) {
    uint16_t stale = 0;
    Time cost = 0;
    run([&] {
        getAR(arVDid1);
        m->viaAudio()->configWrite(0x41, 0x8C);  // the codec held in reset: nothing answers now
        Time t0 = m->now();
        stale = getAR(arMasVl);
        cost = m->now() - t0;
    });
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(stale, 0x4943);  // the valid bit of the last read was still set
    EXPECT_LT(cost, 2 * kMs);
}

TEST_F(Ac97regTest, ColdResetRestoresTheLinkByteAndTheCodecDefaults) {
    std::vector<uint8_t> during;
    Time took = 0;
    uint16_t master = 0, pcm = 0, rate = 0, ext = 0;
    run([&] {
        setAR(arMasVl, 0x0000);
        setAR(arWouVl, 0x0808);
        setAR(arExtCt, 0x0001);
        setAR(arFrDAC, 22050);
        getAR(arFrDAC);
        Time t0 = m->now();
        for (Time t : {500 * machine::kUs, 1500 * machine::kUs, 100 * kMs})
            m->scheduler().at(t0 + t, [&] { during.push_back(m->viaAudio()->peekConfig(0x41)); });
        bmReset();
        took = m->now() - t0;
        master = getAR(arMasVl);
        pcm = getAR(arWouVl);
        ext = getAR(arExtCt);
        rate = getAR(arFrDAC);
    });
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(during, (std::vector<uint8_t>{0x8C, 0xCC, 0xCC}));
    EXPECT_EQ(m->viaAudio()->peekConfig(0x41), 0xCC);
    EXPECT_GE(took, 201 * kMs);
    EXPECT_LT(took, 202 * kMs);
    EXPECT_EQ(master, 0x8000);
    EXPECT_EQ(pcm, 0x8808);
    EXPECT_EQ(ext, 0x0000);
    EXPECT_EQ(rate, 48000);
}

// Variable rate audio as the program finds it; a cold reset turns it off either way.
TEST_F(Ac97regTest, VariableRateAsFoundAtStartUp) {
    for (bool vra : {false, true}) {
        cfg.codecVra = vra;
        boot();
        uint16_t ext = 0, rate = 0, extAfter = 0, rateAfter = 0;
        run([&] {
            ext = getAR(arExtCt);
            setAR(arFrDAC, 22050);
            rate = getAR(arFrDAC);
            bmReset();
            extAfter = getAR(arExtCt);
            rateAfter = getAR(arFrDAC);
        });
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(ext, vra ? 0x0001 : 0x0000) << vra;
        EXPECT_EQ(rate, vra ? 22050 : 48000) << vra;
        EXPECT_EQ(extAfter, 0x0000) << vra;
        EXPECT_EQ(rateAfter, 48000) << vra;
    }
}

TEST_F(Ac97regTest, ColdResetKeepsWhatTheLinkByteHeld) {
    run([&] {
        m->viaAudio()->configWrite(0x41, 0xCF);
        bmReset();
    });
    EXPECT_EQ(m->viaAudio()->peekConfig(0x41), 0xCF);
}

TEST_F(Ac97regTest, DmaRegistersAreReachedOnTheBase) {
    int32_t pointer = 0, count = -1;
    uint16_t base = 0;
    run([&] {
        base = SGD_Alloc;
        setBM32(sgdW_Tabl, 0x00012340);
        pointer = getBM32(sgdW_Tabl);  // not started: the table base
        count = getBM32(sgdR_Curr);
    });
    EXPECT_EQ(base, 0xDC00);
    EXPECT_EQ(m->viaAudio()->channel(1).tableBase(), 0x00012340u);
    EXPECT_EQ(pointer, 0x00012340);
    EXPECT_EQ(count, 0);
}

TEST_F(Ac97regTest, TheBaseFollowsBaseAddressZero) {
    m->viaAudio()->configWrite(0x11, 0xE8);
    uint16_t base = 0;
    run([&] { base = SGD_Alloc; });
    EXPECT_EQ(base, 0xE800);
    EXPECT_TRUE(said("0000E801 - Base Address 0 - SGD Control / Status (256 bytes) || (1)\n")) << out;
}

TEST_F(Ac97regTest, PlugAndPlayByteDecoding) {
    struct Row {
        uint8_t value;
        const char *irq, *dma, *midi, *sb;
    } rows[] = {
        {0x00, "IRQ5", "0", "300h..", "220h.."},
        {0xFF, "IRQ10", "3", "330h..", "280h.."},
        {0x64, "IRQ7", "2", "310h..", "220h.."},
        {0x86, "IRQ9", "0", "310h..", "260h.."},
    };
    for (auto& r : rows) {
        boot();
        m->viaAudio()->configWrite(0x43, r.value);
        run([] {});
        std::string want = std::string("SoundBlaster IRQ Select: ") + r.irq + "\nSoundBlaster DRQ Select: DMA Channel " +
                           r.dma + "\nMIDI Decode Select (MIDIBASE): " + r.midi +
                           "\nSoundBlaster Decode Select (SBBASE): " + r.sb + "\n";
        EXPECT_TRUE(said(want)) << std::hex << int(r.value) << "\n" << out;
    }
}

}  // namespace
