#include "machine/portbus.h"

#include <gtest/gtest.h>

using machine::PortBus;
using machine::PortHandler;

namespace {
PortHandler reads(uint16_t base, uint16_t size, uint32_t v) {
    return {base, size, [v](uint16_t, int) { return v; }, [](uint16_t, uint32_t, int) {}};
}
}  // namespace

TEST(PortBusTest, AReadAfterAClaimAReleaseOrAMoveReachesTheHandlerNowThere) {
    PortBus bus;
    auto a = bus.claim(reads(0x300, 8, 0xA1));
    EXPECT_EQ(bus.read(0x304, 1), 0xA1u);
    auto b = bus.claim(reads(0x304, 1, 0xB2));  // the later claim wins
    EXPECT_EQ(bus.read(0x304, 1), 0xB2u);
    EXPECT_EQ(bus.read(0x303, 1), 0xA1u);
    bus.release(b);
    EXPECT_EQ(bus.read(0x304, 1), 0xA1u);
    bus.move(a, 0x310);
    EXPECT_EQ(bus.read(0x304, 1), 0xFFu);  // unclaimed
    EXPECT_EQ(bus.read(0x314, 1), 0xA1u);  // same low bits as 0x304
    EXPECT_EQ(bus.read(0x304, 1), 0xFFu);
    bus.claim(reads(0x304, 1, 0xC3));
    EXPECT_EQ(bus.read(0x304, 1), 0xC3u);
    EXPECT_EQ(bus.read(0x314, 1), 0xA1u);
}
