// Configuration mechanism #1 and the configuration spaces behind it.
#include "machine/pci.h"

#include <gtest/gtest.h>

namespace {

using machine::PciBus;
using machine::PciFunction;
using machine::PortBus;

// A function whose hardware-driven bits the test can set.
struct TestFunction : PciFunction {
    using PciFunction::PciFunction;
    using PciFunction::setConfig;
};

struct PciTest : testing::Test {
    PortBus ports;
    PciBus bus{ports};
    TestFunction fn{{
        {0x00, 2, 0x1234},
        {0x02, 2, 0x5678},
        {0x04, 2, 0x0000, 0x0007},
        {0x06, 2, 0x0200, 0, 0xF900},
        {0x3C, 1, 0x00, 0xFF},
        {0x40, 4, 0xA5A55A5A, 0x00FF0F00},
    }};
    void SetUp() override { bus.attach(0, 3, 1, &fn); }
    void select(uint8_t dev, uint8_t f, uint8_t reg, bool enable = true) {
        ports.write(0xCF8, (enable ? 0x80000000u : 0) | dev << 11 | f << 8 | reg, 4);
    }
};

TEST_F(PciTest, DataPortLanesFollowTheRegisterOffset) {
    select(3, 1, 0x00);
    EXPECT_EQ(ports.read(0xCFC, 4), 0x56781234u);
    EXPECT_EQ(ports.read(0xCFE, 2), 0x5678u);
    EXPECT_EQ(ports.read(0xCFD, 1), 0x12u);
    select(3, 1, 0x42);  // the low two address bits are not part of the register number
    EXPECT_EQ(ports.read(0xCFC, 4), 0xA5A55A5Au);
    EXPECT_EQ(ports.read(0xCFF, 1), 0xA5u);
}

TEST_F(PciTest, AbsentFunctionsAndDisabledCyclesReadAllOnes) {
    select(3, 2, 0x00);
    EXPECT_EQ(ports.read(0xCFC, 4), 0xFFFFFFFFu);
    EXPECT_EQ(ports.read(0xCFC, 2), 0xFFFFu);
    select(3, 1, 0x00, false);  // enable bit clear: no configuration cycle
    EXPECT_EQ(ports.read(0xCFC, 4), 0xFFFFFFFFu);
    ports.write(0xCFC, 0, 4);
    EXPECT_EQ(fn.peekConfig32(0x00), 0x56781234u);
}

TEST_F(PciTest, OnlyDwordAccessesReachTheAddressRegister) {
    select(3, 1, 0x00);
    ports.write(0xCF8, 0x00, 1);
    ports.write(0xCFA, 0x0000, 2);
    EXPECT_EQ(bus.addressRegister(), 0x80001900u);
    EXPECT_EQ(ports.read(0xCF8, 4), 0x80001900u);
}

TEST_F(PciTest, WritesMergeThroughTheMasks) {
    struct Row {
        uint8_t reg;
        int width;
        uint32_t write, expect;
    } rows[] = {
        {0x00, 2, 0xFFFF, 0x1234},          // read-only identifiers
        {0x04, 2, 0xFFFF, 0x0007},          // only the writable bits take
        {0x3C, 1, 0xAB, 0xAB},
        {0x40, 4, 0xFFFFFFFF, 0xA5FF5F5A},  // a partly writable dword
        {0x40, 4, 0x00000000, 0xA500505A},
    };
    for (auto& r : rows) {
        select(3, 1, r.reg);
        ports.write(static_cast<uint16_t>(0xCFC + (r.reg & 3)), r.write, r.width);
        uint32_t got = ports.read(static_cast<uint16_t>(0xCFC + (r.reg & 3)), r.width);
        EXPECT_EQ(got, r.expect) << std::hex << int(r.reg);
    }
}

TEST_F(PciTest, StatusErrorBitsClearByWritingOne) {
    fn.setConfig(0x06, 2, 0xA200);  // master abort and parity error, as the hardware sets them
    select(3, 1, 0x04);
    ports.write(0xCFE, 0x2000, 2);  // clear master abort only
    EXPECT_EQ(ports.read(0xCFE, 2), 0x8200u);
    ports.write(0xCFE, 0x0000, 2);
    EXPECT_EQ(ports.read(0xCFE, 2), 0x8200u);
    ports.write(0xCFE, 0xFFFF, 2);
    EXPECT_EQ(ports.read(0xCFE, 2), 0x0200u);  // the capability bit is read-only
}

}  // namespace
