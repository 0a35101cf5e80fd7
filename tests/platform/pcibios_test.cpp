// INT 1Ah PCI BIOS functions over the simulated board.
#include "platform/pcibios.h"

#include <gtest/gtest.h>

#include "tests/support/machine_fixture.h"

namespace {

struct PciBiosTest : MachineTest {
    PciRegs call(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint16_t di = 0, uint16_t si = 0,
                 uint32_t edx = 0) {
        PciRegs r;
        r.eax = eax;
        r.ebx = ebx;
        r.ecx = ecx;
        r.edx = edx;
        r.di = di;
        r.si = si;
        PciBiosInt(r);
        return r;
    }
    static constexpr uint16_t kVia = 7 << 3 | 5;
};

TEST_F(PciBiosTest, InstallationCheck) {
    PciRegs r = call(0xB101);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.edx, 0x20494350u);  // "PCI "
    EXPECT_EQ(r.eax & 0xFF, 0x01u);  // configuration mechanism #1
    EXPECT_EQ(r.bx(), 0x0210);
}

TEST_F(PciBiosTest, MissingBiosAndBadSignature) {
    cfg.pciBios = "absent";
    boot();
    PciRegs r = call(0xB101, 0, 0, 0, 0, 0x1234);
    EXPECT_EQ(r.eax, 0xB101u);  // returns as called
    EXPECT_EQ(r.edx, 0x1234u);
    EXPECT_TRUE(r.carry);
    cfg.pciBios = "bad-signature";
    boot();
    r = call(0xB101);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_NE(r.edx & 0xFFFF, 0x4350u);
}

TEST_F(PciBiosTest, FindByClassCodeCountsMatchesInScanOrder) {
    struct Row {
        const char* audio;
        const char* extra;
        uint16_t si;
        uint8_t ah;
        uint16_t bx;
    } rows[] = {
        {"via686a", "none", 0, 0x00, kVia},
        {"via686a", "none", 1, 0x86, 0},
        {"none", "none", 0, 0x86, 0},
        {"via686a", "before", 0, 0x00, 6 << 3},  // the card's slot is scanned first
        {"via686a", "before", 1, 0x00, kVia},
        {"via686a", "after", 0, 0x00, kVia},
        {"via686a", "after", 1, 0x00, 10 << 3},
        {"via686a", "after", 2, 0x86, 0},
        {"none", "after", 0, 0x00, 10 << 3},
    };
    for (auto& row : rows) {
        cfg.audio = row.audio;
        cfg.extraAudio = row.extra;
        boot();
        PciRegs r = call(0xB103, 0, 0x00040100, 0, row.si);
        EXPECT_EQ(r.ah(), row.ah) << row.audio << " " << row.extra << " " << row.si;
        EXPECT_EQ(r.carry, row.ah != 0);
        if (row.ah == 0) {
            EXPECT_EQ(r.bx(), row.bx) << row.audio << " " << row.extra << " " << row.si;
        }
    }
    // The functions of the south bridge behind its multi-function header are found too.
    EXPECT_EQ(call(0xB103, 0, 0x000C0300, 0, 1).bx(), 7 << 3 | 3);
}

TEST_F(PciBiosTest, FindDeviceById) {
    PciRegs r = call(0xB102, 0, 0x3058, 0, 0, 0x1106);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_EQ(r.bx(), kVia);
    EXPECT_EQ(call(0xB102, 0, 0x3058, 0, 0, 0xFFFF).ah(), 0x83);
    EXPECT_EQ(call(0xB102, 0, 0x1234, 0, 0, 0x1106).ah(), 0x86);
}

TEST_F(PciBiosTest, ReadAndWriteConfigurationRegisters) {
    EXPECT_EQ(call(0xB108, kVia, 0xFFFFFFFF, 0x41).ecx, 0xFFFFFFCCu);  // CL only
    EXPECT_EQ(call(0xB109, kVia, 0xFFFFFFFF, 0x02).ecx, 0xFFFF3058u);
    EXPECT_EQ(call(0xB10A, kVia, 0, 0x00).ecx, 0x30581106u);
    EXPECT_EQ(call(0xB10B, kVia, 0xFF8C, 0x41).ah(), 0);
    EXPECT_EQ(m->viaAudio()->peekConfig(0x41), 0x8C);
    call(0xB10C, kVia, 0xFFFF0400, 0x4A);
    EXPECT_EQ(m->viaAudio()->peekConfig32(0x48) >> 16, 0x0400u);
    call(0xB10D, kVia, 0x0000E801, 0x10);
    EXPECT_EQ(m->viaAudio()->ioBase(), 0xE800);
    EXPECT_EQ(m->pci().addressRegister() & 0x80000000, 0u);  // the BIOS closes the window after itself
}

TEST_F(PciBiosTest, MisalignedRegistersAndUnknownFunctions) {
    EXPECT_EQ(call(0xB109, kVia, 0, 0x03).ah(), 0x87);
    EXPECT_EQ(call(0xB10D, kVia, 0, 0x42).ah(), 0x87);
    EXPECT_EQ(call(0xB108, kVia, 0, 0x100).ah(), 0x87);
    PciRegs r = call(0xB1FE);
    EXPECT_EQ(r.ah(), 0x81);
    EXPECT_TRUE(r.carry);
}

TEST_F(PciBiosTest, AbsentFunctionReadsAllOnes) {
    EXPECT_EQ(call(0xB10A, 0x0100, 0, 0x00).ecx, 0xFFFFFFFFu);  // bus 1, device 0
}

}  // namespace
