#include "machine/vga.h"

#include <gtest/gtest.h>

#include "platform/ports.h"
#include "tests/support/machine_fixture.h"

namespace {

using VgaTest = MachineTest;

TEST_F(VgaTest, DacWriteAndReadAutoIncrement) {
    PortWrite8(0x3C8, 0xFE);
    for (uint8_t v : {1, 2, 3, 0x44, 0x55, 0xFF, 7, 8, 9}) PortWrite8(0x3C9, v);  // wraps to entry 0
    EXPECT_EQ(PortRead8(0x3C8), 1) << "write index after three entries";
    EXPECT_EQ(PortRead8(0x3C7) & 3, 0) << "write state";
    PortWrite8(0x3C7, 0xFE);
    EXPECT_EQ(PortRead8(0x3C7) & 3, 3) << "read state";
    uint8_t want[] = {1, 2, 3, 0x04, 0x15, 0x3F, 7, 8, 9};  // six bits a component
    for (uint8_t w : want) EXPECT_EQ(PortRead8(0x3C9), w);
    // A new write index restarts the component count.
    PortWrite8(0x3C8, 5);
    PortWrite8(0x3C9, 10);
    PortWrite8(0x3C8, 5);
    PortWrite8(0x3C9, 20), PortWrite8(0x3C9, 21), PortWrite8(0x3C9, 22);
    EXPECT_EQ(m->vga().dacEntry(5), (std::array<uint8_t, 3>{20, 21, 22}));
}

TEST_F(VgaTest, AttributeFlipFlopAndPaletteAccess) {
    auto& v = m->vga();
    m->vga().setGraphicsMode(8, 2, 16);
    PortRead8(0x3DA);
    PortWrite8(0x3C0, 0x03);  // index 3, display off
    EXPECT_FALSE(v.videoEnabled());
    PortWrite8(0x3C0, 0x3F);  // data
    PortWrite8(0x3C0, 0x20);  // index with the display back on
    EXPECT_TRUE(v.videoEnabled());
    EXPECT_EQ(v.attrReg(3), 0x3F);
    EXPECT_EQ(PortRead8(0x3C0), 0x20);
    PortWrite8(0x3C0, 0x11);  // a data write while the display reads the palette is ignored
    EXPECT_EQ(v.attrReg(0), 0x00);
    PortWrite8(0x3C0, 0x14);  // flip-flop is back at index: colour select, open while on
    PortWrite8(0x3C0, 0xFF);
    EXPECT_EQ(v.attrReg(0x14), 0x0F);
    PortWrite8(0x3C0, 0x02);  // index, display off
    EXPECT_TRUE(v.attrFlipFlop());
    PortRead8(0x3DA);         // resets it: the next write is an index again
    EXPECT_FALSE(v.attrFlipFlop());
    PortWrite8(0x3C0, 0x05);
    PortWrite8(0x3C0, 0x2A);
    EXPECT_EQ(v.attrReg(5), 0x2A);
    EXPECT_EQ(PortRead8(0x3C1), 0x2A);
}

TEST_F(VgaTest, ColourPathsToTheScreen) {
    auto& v = m->vga();
    // 256 colours: index -> PEL mask -> DAC.
    v.setGraphicsMode(4, 1, 256);
    EXPECT_EQ(v.indexToRgb(15), 0xFFFFFFu);
    EXPECT_EQ(v.indexToRgb(1), 0x0000AAu) << "BIOS default: blue";
    EXPECT_EQ(v.indexToRgb(0x20), 0x0000FFu) << "first of the hue rings";
    PortWrite8(0x3C8, 0x81);
    PortWrite8(0x3C9, 63), PortWrite8(0x3C9, 32), PortWrite8(0x3C9, 0);
    v.frame()[2] = 0x81;
    EXPECT_EQ(v.rgbAt(2, 0), 0xFF8200u);
    PortWrite8(0x3C6, 0x0F);  // PEL mask: 81h shows DAC entry 1
    EXPECT_EQ(v.rgbAt(2, 0), 0x0000AAu);
    // 16 colours: index -> attribute palette -> DAC.
    v.setGraphicsMode(4, 1, 16);
    EXPECT_EQ(v.indexToRgb(6), 0xAA5500u) << "brown through palette 14h";
    EXPECT_EQ(v.indexToRgb(14), 0xFFFF55u);
    PortRead8(0x3DA);
    PortWrite8(0x3C0, 0x06), PortWrite8(0x3C0, 0x06), PortWrite8(0x3C0, 0x20);
    PortWrite8(0x3C8, 6);
    PortWrite8(0x3C9, 1), PortWrite8(0x3C9, 2), PortWrite8(0x3C9, 3);
    EXPECT_EQ(v.indexToRgb(6), 0x04080Cu);
    std::vector<uint32_t> rgb;
    v.frame()[1] = 6;
    v.renderRgb(rgb);
    EXPECT_EQ(rgb, (std::vector<uint32_t>{0, 0x04080C, 0, 0}));
    PortRead8(0x3DA);
    PortWrite8(0x3C0, 0x00);  // display off
    v.renderRgb(rgb);
    EXPECT_EQ(rgb[1], 0x04080Cu) << "a moment off does not blank the frame";
    m->waitUntil(m->now() + machine::Vga::kFrame);
    v.renderRgb(rgb);
    EXPECT_EQ(rgb[1], 0u) << "off for a frame: black";
}

}  // namespace
