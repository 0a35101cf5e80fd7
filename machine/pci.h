// PCI: functions with 256-byte configuration spaces, and the bus that reaches them through
// configuration mechanism #1 (address at CF8h, data at CFCh-CFFh).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>

#include "machine/portbus.h"

namespace machine {

// A register of a configuration space: its reset value, the bits software may write and the
// bits it clears by writing 1 (little-endian over width bytes).
struct PciConfigRow {
    uint8_t reg;
    uint8_t width;  // 1, 2 or 4
    uint32_t reset;
    uint32_t writable = 0;
    uint32_t w1c = 0;
};

class PciFunction {
public:
    explicit PciFunction(std::initializer_list<PciConfigRow> rows = {});
    virtual ~PciFunction() = default;

    // Accesses as the bus makes them.
    uint8_t configRead(uint8_t reg) { return configValue(reg); }
    void configWrite(uint8_t reg, uint8_t value);

    // Without side effects, for tests and inspectors.
    uint8_t peekConfig(uint8_t reg) const { return const_cast<PciFunction*>(this)->configValue(reg); }
    uint32_t peekConfig32(uint8_t reg) const;
    uint8_t writableMask(uint8_t reg) const { return writableBits(reg); }

    // The reset values of every row; what the BIOS writes at power-on goes through configWrite.
    void resetConfig();

protected:
    void addRows(std::initializer_list<PciConfigRow> rows);
    // Device-side store that bypasses the masks (read-only fields the hardware drives).
    void setConfig(uint8_t reg, uint8_t width, uint32_t value);
    uint32_t config32(uint8_t reg) const;
    uint16_t config16(uint8_t reg) const;

    virtual uint8_t configValue(uint8_t reg) { return cfg_[reg]; }
    virtual uint8_t writableBits(uint8_t reg) const { return wmask_[reg]; }
    virtual void configWritten(uint8_t reg, uint8_t old) {}

    uint8_t cfg_[256] = {};

private:
    uint8_t reset_[256] = {};
    uint8_t wmask_[256] = {};
    uint8_t w1c_[256] = {};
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
