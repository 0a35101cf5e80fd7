// The controller interrupt of the VIA build: the hook at the end of ac97regInit, sgdInterrupt
// and the exit procedure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "hw/via686a/ac97reg.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "tests/support/backend_fixture.h"

namespace {

using machine::kMs;
using machine::VectorOwner;

struct SgdInterruptTest : BackendTest {
    SgdInterruptTest() { program = "duvo686"; }
    uint8_t stat(uint8_t ch) { return PortRead8(static_cast<uint16_t>(SGD_Alloc + ch)); }
    // Both channels prepared as the program does, on a table whose entry 0 holds 8 frames with
    // the given flags and entry 1 8 frames with EOL.
    void prepare(uint32_t flags0) {
        auto* table = static_cast<uint8_t*>(GetMem(16));
        auto* block = static_cast<uint8_t*>(GetMem(64));
        uint32_t d[4] = {PhysAddr(block), 32 | flags0, PhysAddr(block), 32 | 0x80000000u};
        std::memcpy(table, d, 16);
        for (uint8_t ch : {sgdR_Stat, sgdW_Stat}) {
            PortWrite8(static_cast<uint16_t>(SGD_Alloc + ch + 1), 0x40);
            PortWrite8(static_cast<uint16_t>(SGD_Alloc + ch), 0x07);
            PortWrite8(static_cast<uint16_t>(SGD_Alloc + ch + 2), 0x35);
            setBM32(static_cast<uint8_t>(ch + 4), static_cast<int32_t>(PhysAddr(table)));
        }
        WriteBackInvalidateCache();
    }
    void startBoth() {
        PortWrite8(static_cast<uint16_t>(SGD_Alloc + sgdR_Ctrl), 0x80);
        PortWrite8(static_cast<uint16_t>(SGD_Alloc + sgdW_Ctrl), 0x80);
    }
    void runFor(machine::Time d) { m->waitUntil(m->now() + d); }
};

TEST_F(SgdInterruptTest, TheHookTakesTheLinesVectorAndOpensItAtTheSlaveOnly) {
    cfg.irqLine = 11;
    cfg.picSlaveMask = 0x9F;
    boot();
    machine::InterruptVector inBody;
    uint8_t maskInBody = 0, masterInBody = 0;
    run([&] {
        inBody = m->interrupts().vectors[0x73];
        maskInBody = m->pic().slave().imr();
        masterInBody = m->pic().master().imr();
    });
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(inBody.handler, nullptr);
    EXPECT_EQ(inBody.owner, VectorOwner::Program);
    EXPECT_EQ(maskInBody, 0x97);  // bit 3 cleared, every other bit as read
    EXPECT_EQ(masterInBody, 0xB8);
    // Undone at the end.
    EXPECT_EQ(m->interrupts().vectors[0x73], machine::InterruptVector{});
    EXPECT_EQ(m->pic().slave().imr(), 0x9F);
}

TEST_F(SgdInterruptTest, ALineOutsideEightToFifteenStopsBeforeAnythingIsHooked) {
    for (int line : {0, 7, 16, 255}) {
        cfg.irqLine = static_cast<uint8_t>(line);
        boot();
        bool bodyRan = false;
        run([&] { bodyRan = true; });
        EXPECT_FALSE(bodyRan) << line;
        EXPECT_EQ(code, 0) << line;
        EXPECT_NE(out.find("AddLog: Косой номер прерывания."), std::string::npos) << line << out;
        for (int v = 0x60; v <= 0x77; ++v) EXPECT_EQ(m->interrupts().vectors[v], machine::InterruptVector{}) << line << " " << v;
        EXPECT_EQ(m->pic().slave().imr(), 0x9F) << line;
    }
}

// Each row: how the channels stand when an interrupt comes, and how they stand after it.
TEST_F(SgdInterruptTest, TheHandlerRestartsOnlyChannelsShowingFlagOrStop) {
    struct Row {
        const char* what;
        uint32_t flags0;  // of entry 0
        bool spurious;    // the interrupt comes from nobody (the channels' own stays off)
        machine::Time wait;
        uint8_t before, after;
    } rows[] = {
        {"neither shows flag or stop", 0, true, 100 * machine::kUs, 0x80, 0x80},
        {"only EOL: not restarted", 0, true, 2 * kMs, 0x02, 0x02},
        {"both at a FLAG and STOP entry: both restarted", 0x60000000, false, 2 * kMs, 0x85, 0x80},
    };
    for (auto& r : rows) {
        boot();
        uint8_t beforeR = 0, beforeW = 0, afterR = 0, afterW = 0, inService = 0xFF;
        run([&] {
            prepare(r.flags0);
            DisableInterrupts();
            startBoth();
            runFor(r.wait);  // 2 ms: 96 frames at 48 kHz, past both entries
            beforeR = stat(sgdR_Stat);
            beforeW = stat(sgdW_Stat);
            if (r.spurious) m->interrupts().requestIrq(10);
            EnableInterrupts();
            afterR = stat(sgdR_Stat);
            afterW = stat(sgdW_Stat);
            inService = m->pic().slave().isr() | m->pic().master().isr();
        });
        EXPECT_EQ(code, 0) << r.what << out;
        EXPECT_EQ(beforeR, r.before) << r.what;
        EXPECT_EQ(beforeW, r.before) << r.what;
        EXPECT_EQ(afterR, r.after) << r.what;
        EXPECT_EQ(afterW, r.after) << r.what;
        EXPECT_EQ(inService, 0) << r.what;  // both end-of-interrupt commands were sent
    }
}

TEST_F(SgdInterruptTest, AtTheEndTheMaskReadAtTheHookComesBackWholeAndTheChannelsAreStopped) {
    uint8_t during = 0;
    run([&] {
        prepare(0x60000000);
        startBoth();
        runFor(5 * kMs);  // wrapping through the handler, again and again
        PortWrite8(0xA1, 0x01);  // other lines opened and closed after the hook
        during = stat(sgdW_Stat);
    });
    EXPECT_EQ(during & 0x80, 0x80);
    EXPECT_EQ(m->pic().slave().imr(), 0x9F);
    EXPECT_EQ(m->interrupts().vectors[0x72], machine::InterruptVector{});
    EXPECT_EQ(m->viaAudio()->channel(0).status() & 0x85, 0);
    EXPECT_EQ(m->viaAudio()->channel(1).status() & 0x85, 0);
}

}  // namespace
