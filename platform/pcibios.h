// PCI BIOS (INT 1Ah, AH = B1h), written on configuration mechanism #1 (ports CF8h/CFCh).
// Results as the BIOS gives them: AH the return code (0 successful), carry set on failure.
#pragma once
#include <cstdint>

struct PciRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    uint16_t si = 0, di = 0;
    bool carry = false;
    uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
    uint16_t bx() const { return static_cast<uint16_t>(ebx); }
};

// Return codes in AH.
namespace pcierr {
constexpr uint8_t kSuccessful = 0x00, kFuncNotSupported = 0x81, kBadVendorId = 0x83, kDeviceNotFound = 0x86,
                  kBadRegisterNumber = 0x87;
}

// Functions by AL: 01h installation check (EDX "PCI ", AL mechanisms, BX version, CL last bus),
// 02h find device (CX device, DX vendor, SI index), 03h find class code (ECX class, SI index),
// 08h/09h/0Ah read byte/word/dword into CL/CX/ECX, 0Bh/0Ch/0Dh write them; BX bus, device and
// function, DI the register.
void PciBiosInt(PciRegs& r);
