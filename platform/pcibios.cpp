#include "platform/pcibios.h"

#include <algorithm>

#include "machine/machine.h"
#include "platform/ports.h"

namespace {

uint32_t address(uint16_t bdf, uint16_t reg) { return 0x80000000u | static_cast<uint32_t>(bdf) << 8 | (reg & 0xFC); }

uint32_t cfgRead(uint16_t bdf, uint16_t reg, int width) {
    PortWrite32(0xCF8, address(bdf, reg));
    uint16_t port = static_cast<uint16_t>(0xCFC + (reg & 3));
    uint32_t v = width == 1 ? PortRead8(port) : width == 2 ? PortRead16(port) : PortRead32(port);
    PortWrite32(0xCF8, 0);
    return v;
}

void cfgWrite(uint16_t bdf, uint16_t reg, uint32_t v, int width) {
    PortWrite32(0xCF8, address(bdf, reg));
    uint16_t port = static_cast<uint16_t>(0xCFC + (reg & 3));
    if (width == 1) PortWrite8(port, static_cast<uint8_t>(v));
    else if (width == 2) PortWrite16(port, static_cast<uint16_t>(v));
    else PortWrite32(port, v);
    PortWrite32(0xCF8, 0);
}

void setAh(PciRegs& r, uint8_t code) {
    r.eax = (r.eax & 0xFFFF00FF) | static_cast<uint32_t>(code) << 8;
    r.carry = code != pcierr::kSuccessful;
}

// The last bus: the highest subordinate bus number of the bridges on bus 0.
uint8_t lastBus() {
    uint8_t last = 0;
    for (uint16_t dev = 0; dev < 32; ++dev)
        for (uint16_t fn = 0; fn < 8; ++fn) {
            auto bdf = static_cast<uint16_t>(dev << 3 | fn);
            if (cfgRead(bdf, 0x00, 4) == 0xFFFFFFFF) {
                if (fn == 0) break;
                continue;
            }
            uint8_t hdr = static_cast<uint8_t>(cfgRead(bdf, 0x0E, 1));
            if ((hdr & 0x7F) == 0x01) last = std::max(last, static_cast<uint8_t>(cfgRead(bdf, 0x1A, 1)));
            if (fn == 0 && !(hdr & 0x80)) break;
        }
    return last;
}

// Every present function in the order the BIOS scans: bus, device, function; functions 1-7
// only behind a multi-function header.
template <typename Match>
bool scan(uint16_t index, Match match, uint16_t& found) {
    uint16_t buses = static_cast<uint16_t>(lastBus() + 1);
    for (uint16_t busDev = 0; busDev < 32 * buses; ++busDev) {
        for (uint16_t fn = 0; fn < 8; ++fn) {
            uint16_t bdf = static_cast<uint16_t>(busDev << 3 | fn);
            uint32_t id = cfgRead(bdf, 0x00, 4);
            if (id == 0xFFFFFFFF) {
                if (fn == 0) break;
                continue;
            }
            if (match(bdf) && index-- == 0) {
                found = bdf;
                return true;
            }
            if (fn == 0 && !(cfgRead(bdf, 0x0E, 1) & 0x80)) break;
        }
    }
    return false;
}

// The SI-th function that matches: BX its bus, device and function, or DEVICE_NOT_FOUND.
template <typename Match>
void answerFind(PciRegs& r, Match match) {
    uint16_t found = 0;
    if (scan(r.si, match, found)) {
        r.ebx = (r.ebx & 0xFFFF0000) | found;
        setAh(r, pcierr::kSuccessful);
    } else {
        setAh(r, pcierr::kDeviceNotFound);
    }
}

}  // namespace

void PciBiosInt(PciRegs& r) {
    auto& mc = machine::current();
    mc.charge(machine::cost::kCall);
    const std::string& bios = mc.config().pciBios;
    uint8_t ah = static_cast<uint8_t>(r.eax >> 8), al = static_cast<uint8_t>(r.eax);
    if (ah != 0xB1 || bios == "absent") {  // a BIOS without PCI support returns as called
        r.carry = true;
        return;
    }
    uint16_t bdf = r.bx();
    uint16_t reg = r.di;
    switch (al) {
    case 0x01:
        // EDX "PCI ", AL mechanism #1, BX version 2.10, CL the last bus.
        r.edx = bios == "bad-signature" ? 0x20495043u : 0x20494350u;  // bad: "CP", the bytes swapped
        r.eax = (r.eax & 0xFFFF0000) | 0x0001;
        r.ebx = (r.ebx & 0xFFFF0000) | 0x0210;
        r.ecx = (r.ecx & 0xFFFFFF00) | lastBus();
        setAh(r, pcierr::kSuccessful);
        return;
    case 0x02: {
        uint16_t vendor = static_cast<uint16_t>(r.edx), device = static_cast<uint16_t>(r.ecx);
        if (vendor == 0xFFFF) {
            setAh(r, pcierr::kBadVendorId);
            return;
        }
        answerFind(r, [&](uint16_t b) { return cfgRead(b, 0, 4) == (static_cast<uint32_t>(device) << 16 | vendor); });
        return;
    }
    case 0x03: {
        uint32_t cls = r.ecx & 0xFFFFFF;
        answerFind(r, [&](uint16_t b) { return (cfgRead(b, 0x08, 4) >> 8) == cls; });
        return;
    }
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
        bool read = al <= 0x0A;
        int width = 1 << (read ? al - 0x08 : al - 0x0B);
        if (reg > 0xFF || (reg & (width - 1))) {
            setAh(r, pcierr::kBadRegisterNumber);
            return;
        }
        if (read) {
            uint32_t v = cfgRead(bdf, reg, width);
            uint32_t keep = width == 4 ? 0 : width == 2 ? 0xFFFF0000 : 0xFFFFFF00;
            r.ecx = (r.ecx & keep) | v;
        } else {
            cfgWrite(bdf, reg, width == 4 ? r.ecx : r.ecx & ((1u << (8 * width)) - 1), width);
        }
        setAh(r, pcierr::kSuccessful);
        return;
    }
    default:
        setAh(r, pcierr::kFuncNotSupported);
        return;
    }
}
