// The primary ATA channel as the program sees it through the ports.
#include "machine/ata.h"

#include <gtest/gtest.h>

#include "platform/ports.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine::Ata;
using machine::kMs;
using machine::kSec;
using machine::kUs;

struct AtaTest : MachineTest {
    Ata& ata() { return m->ata(); }
    void after(machine::Time t) { m->waitUntil(m->now() + t); }
    // Selects the master and writes a command; returns the time of the command write.
    machine::Time command(uint8_t code) {
        PortWrite8(0x1F6, 0xA0);
        PortWrite8(0x1F7, code);
        return m->now();
    }
};

TEST_F(AtaTest, BusyForTheSetTimeAfterACommandThenReadyInStandby) {
    for (int busyUs : {2000, 50, 1000000}) {
        cfg.ataBusyUs = busyUs;
        boot();
        EXPECT_EQ(PortRead8(0x1F7), 0x50) << busyUs;  // DRDY DSC after power-on
        EXPECT_EQ(ata().power(), Ata::Power::Active);
        machine::Time t0 = command(0xE0);
        EXPECT_EQ(PortRead8(0x1F7), 0x80) << busyUs;
        EXPECT_EQ(PortRead8(0x1F2), 0x80) << "every register reads as the status while busy";
        m->waitUntil(t0 + busyUs * kUs - kUs);
        EXPECT_TRUE(ata().busy()) << busyUs;
        EXPECT_EQ(ata().power(), Ata::Power::Active) << busyUs;
        m->waitUntil(t0 + busyUs * kUs);
        EXPECT_EQ(ata().peekStatus(), 0x50) << busyUs;
        EXPECT_EQ(ata().power(), Ata::Power::Standby) << busyUs;
        EXPECT_EQ(PortRead8(0x1F1), 0x00) << "no error";
        ASSERT_EQ(ata().commands().size(), 1u);
        EXPECT_EQ(ata().commands()[0].code, 0xE0);
        EXPECT_EQ(ata().commands()[0].at, t0);
    }
}

TEST_F(AtaTest, CompletionInterruptIsClearedByTheStatusNotTheAlternateStatus) {
    command(0xE0);
    EXPECT_FALSE(ata().intrq());
    after(10 * kMs);
    EXPECT_TRUE(ata().intrq());
    EXPECT_EQ(PortRead8(0x3F6), 0x50);
    EXPECT_TRUE(ata().intrq());
    PortWrite8(0x3F6, 0x02);  // nIEN masks the line, the interrupt stays pending
    EXPECT_FALSE(ata().intrq());
    PortWrite8(0x3F6, 0x00);
    EXPECT_TRUE(ata().intrq());
    EXPECT_EQ(PortRead8(0x1F7), 0x50);
    EXPECT_FALSE(ata().intrq());
}

TEST_F(AtaTest, PowerModeCommandsAndCheckPowerMode) {
    struct Row {
        uint8_t mode;  // command that sets the mode, 0: none
        uint8_t code;  // what CHECK POWER MODE reports in the sector count
        Ata::Power power;
    } rows[] = {
        {0x00, 0xFF, Ata::Power::Active},
        {0xE0, 0x00, Ata::Power::Standby},
        {0x94, 0x00, Ata::Power::Standby},  // the older code of STANDBY IMMEDIATE
        {0xE1, 0x80, Ata::Power::Idle},
    };
    for (auto& r : rows) {
        boot();
        if (r.mode) {
            command(r.mode);
            after(10 * kMs);
        }
        command(0xE5);
        after(10 * kMs);
        EXPECT_EQ(PortRead8(0x1F7), 0x50) << int(r.mode);
        EXPECT_EQ(PortRead8(0x1F2), r.code) << int(r.mode);
        EXPECT_EQ(ata().power(), r.power) << int(r.mode);
    }
}

TEST_F(AtaTest, UnknownCommandIsAbortedAndPowerModeKept) {
    command(0xEC);  // IDENTIFY DEVICE: no data phase is modelled
    after(10 * kMs);
    EXPECT_EQ(PortRead8(0x1F7), 0x51);
    EXPECT_EQ(PortRead8(0x1F1), Ata::kAbrt);
    EXPECT_EQ(ata().power(), Ata::Power::Active);
}

TEST_F(AtaTest, WritesWhileBusyAreIgnored) {
    machine::Time t0 = command(0xE5);
    PortWrite8(0x1F6, 0xB0);  // would select the absent slave
    PortWrite8(0x1F7, 0xE0);
    m->waitUntil(t0 + 2 * kMs);
    EXPECT_EQ(ata().power(), Ata::Power::Active);
    EXPECT_EQ(ata().commands().size(), 1u);
    EXPECT_EQ(ata().deviceHead(), 0xA0);
    EXPECT_EQ(PortRead8(0x1F2), 0xFF);
    EXPECT_EQ(ata().writes().size(), 4u) << "the log keeps every byte written";
}

TEST_F(AtaTest, AbsentSlaveSelectedReadsZeroAndTakesNoCommand) {
    PortWrite8(0x1F6, 0xB0);
    EXPECT_EQ(PortRead8(0x1F7), 0x00);
    EXPECT_EQ(PortRead8(0x3F6), 0x00);
    PortWrite8(0x1F7, 0xE0);
    after(10 * kMs);
    EXPECT_TRUE(ata().commands().empty());
    EXPECT_EQ(ata().power(), Ata::Power::Active);
}

TEST_F(AtaTest, SoftwareResetHoldsBusyThenRestoresTheSignatureAndKeepsStandby) {
    command(0xE0);
    after(10 * kMs);
    PortRead8(0x1F7);
    PortWrite8(0x1F3, 0x55);
    PortWrite8(0x3F6, 0x04);  // SRST
    after(1 * kSec);
    EXPECT_EQ(PortRead8(0x1F7), 0x80) << "busy for as long as SRST is held";
    PortWrite8(0x3F6, 0x00);
    machine::Time t0 = m->now();
    EXPECT_TRUE(ata().busy());
    m->waitUntil(t0 + 2 * kMs);
    EXPECT_EQ(PortRead8(0x1F7), 0x50);
    EXPECT_EQ(PortRead8(0x1F1), 0x01);  // diagnostic code: no error
    EXPECT_EQ(PortRead8(0x1F2), 0x01);
    EXPECT_EQ(PortRead8(0x1F3), 0x01);
    EXPECT_EQ(PortRead8(0x1F4), 0x00);
    EXPECT_EQ(PortRead8(0x1F5), 0x00);
    EXPECT_EQ(ata().power(), Ata::Power::Standby);
    EXPECT_FALSE(ata().intrq()) << "a software reset raises no interrupt";
}

TEST_F(AtaTest, NoDriveReadsFFhEverywhereAndNeverClearsBusy) {
    cfg.ataMaster = "none";
    boot();
    for (uint16_t p = 0x1F1; p <= 0x1F7; ++p) EXPECT_EQ(PortRead8(p), 0xFF) << std::hex << p;
    EXPECT_EQ(PortRead16(0x1F0), 0xFFFF);
    EXPECT_EQ(PortRead8(0x3F6), 0xFF);
    PortWrite8(0x3F6, 0x04);
    PortWrite8(0x3F6, 0x00);
    command(0xE0);
    after(60 * kSec);
    EXPECT_EQ(PortRead8(0x1F7), 0xFF);
    EXPECT_TRUE(ata().commands().empty());
    EXPECT_EQ(ata().writes().size(), 4u);
}

TEST_F(AtaTest, StuckDriveStaysBusyThroughCommandsAndReset) {
    cfg.ataMaster = "stuck";
    boot();
    EXPECT_EQ(PortRead8(0x1F7), 0x80);
    command(0xE0);
    PortWrite8(0x3F6, 0x04);
    PortWrite8(0x3F6, 0x00);
    after(60 * kSec);
    EXPECT_EQ(PortRead8(0x1F7), 0x80);
    EXPECT_EQ(PortRead8(0x3F6), 0x80);
    EXPECT_EQ(ata().power(), Ata::Power::Active);
    EXPECT_TRUE(ata().commands().empty());
}

}  // namespace
