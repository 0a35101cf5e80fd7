// PCI: functions with 256-byte configuration spaces, and the bus that reaches them through
// configuration mechanism #1 (address at CF8h, data at CFCh-CFFh).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

#include "machine/portbus.h"
#include "machine/register_bytes.h"

namespace machine {

// A register of a configuration space: its reset value, the bits software may write and the
// bits it clears by writing 1 (little-endian over width bytes).
using PciConfigRow = RegisterRow;

class PciFunction {
public:
    explicit PciFunction(std::initializer_list<PciConfigRow> rows = {});
    virtual ~PciFunction() = default;
    PciFunction(const PciFunction&) = delete;
    PciFunction& operator=(const PciFunction&) = delete;

    // Accesses as the bus makes them.
    uint8_t configRead(uint8_t reg) { return configValue(reg); }
    void configWrite(uint8_t reg, uint8_t value);
    // A write of width bytes from reg, lowest byte first, as a configuration cycle makes it.
    void configWriteWide(uint8_t reg, int width, uint32_t value);

    // The writes configuration cycles brought (what the BIOS set up at power-on is not among them).
    struct BusWrite {
        uint8_t reg;
        uint8_t width;
        uint32_t value;
    };
    void noteBusWrite(const BusWrite& w) { busWrites_.push_back(w); }
    const std::vector<BusWrite>& busWrites() const { return busWrites_; }

    // Without side effects, for tests and inspectors.
    uint8_t peekConfig(uint8_t reg) const { return const_cast<PciFunction*>(this)->configValue(reg); }
    uint32_t peekConfig32(uint8_t reg) const;
    uint8_t writableMask(uint8_t reg) const { return writableBits(reg); }

    // The reset values of every row; what the BIOS writes at power-on goes through configWrite.
    void resetConfig();
    // PCI-to-PCI bridge: primary bus 0, the secondary and subordinate bus as the BIOS numbered them.
    void addBridgeBuses(uint8_t secondary) {
        addRows({{0x18, 1, 0x00, 0xFF}, {0x19, 1, secondary, 0xFF}, {0x1A, 1, secondary, 0xFF}});
    }

protected:
    void addRows(std::initializer_list<PciConfigRow> rows);
    // Device-side store that bypasses the masks (read-only fields the hardware drives).
    void setConfig(uint8_t reg, uint8_t width, uint32_t value);
    uint32_t config32(uint8_t reg) const;
    uint16_t config16(uint8_t reg) const;

    virtual uint8_t configValue(uint8_t reg) { return cfg_[reg]; }
    virtual uint8_t writableBits(uint8_t reg) const { return cfgRegs_.writableBits(reg); }
    virtual void configWritten(uint8_t /*reg*/, uint8_t /*old*/) {}

    RegisterBytes cfgRegs_{256};
    uint8_t* const cfg_ = cfgRegs_.data();

private:
    std::vector<BusWrite> busWrites_;
};

// An I/O range behind a base address register: decoded at the BAR's base while the command
// register's I/O enable is set. The handler's base is ignored; offsets are BAR-relative.
class PciIoBar {
public:
    PciIoBar(PortBus& ports, uint16_t size, PortHandler handler);
    ~PciIoBar();
    PciIoBar(const PciIoBar&) = delete;
    PciIoBar& operator=(const PciIoBar&) = delete;
    void update(bool ioEnabled, uint16_t base);
    bool decoded() const { return handle_ != 0; }

private:
    PortBus& ports_;
    PortHandler handler_;
    PortBus::Handle handle_ = 0;
};

class PciBus {
public:
    explicit PciBus(PortBus& ports);
    ~PciBus();
    PciBus(const PciBus&) = delete;
    PciBus& operator=(const PciBus&) = delete;

    // The function is not owned; it must outlive the bus.
    void attach(uint8_t bus, uint8_t device, uint8_t function, PciFunction* f);
    PciFunction* at(uint8_t bus, uint8_t device, uint8_t function) const;
    uint32_t addressRegister() const { return address_; }

private:
    uint32_t readData(uint16_t offset, int width);
    void writeData(uint16_t offset, uint32_t value, int width);
    PciFunction* selected() const;

    PortBus& ports_;
    PortBus::Handle addrHandle_ = 0, dataHandle_ = 0;
    uint32_t address_ = 0;
    std::map<uint16_t, PciFunction*> functions_;  // bus << 8 | device << 3 | function
};

}  // namespace machine
