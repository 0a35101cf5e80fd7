// An I/O register block as rows, like a configuration space: each register has its offset,
// width, reset value, the bits software may write and the bits it clears by writing 1. A write
// merges through those masks, then the register's write hook (if any) runs for its side effects;
// a read first runs the register's read hook, so a device can bring what it shows up to date.
// Bytes no row covers read 0 and ignore writes. Accesses are little-endian byte lanes, so any
// width at any offset works; each register's hook runs once per access, lowest register first.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace machine {

struct IoRegRow {
    uint16_t offset;
    uint8_t width;  // 1, 2 or 4
    uint32_t reset = 0;
    uint32_t writable = 0;
    uint32_t w1c = 0;
};

class IoRegs {
public:
    // Before a read touches the register.
    using ReadHook = std::function<void()>;
    // After a write touched it: the bytes written (bytes: which of the register's bytes the access
    // covered, bit per byte), and the register's value before the write.
    using WriteHook = std::function<void(uint32_t written, uint8_t bytes, uint32_t old)>;

    IoRegs(uint16_t size, std::initializer_list<IoRegRow> rows);
    void addRows(std::initializer_list<IoRegRow> rows);
    void onRead(uint16_t offset, ReadHook h);
    void onWrite(uint16_t offset, WriteHook h);

    uint32_t read(uint16_t offset, int width);
    void write(uint16_t offset, uint32_t value, int width);
    // The stored bytes, without hooks (tests, inspectors).
    uint32_t peek(uint16_t offset, int width) const;
    // Device side: the whole register at its offset, bypassing the masks.
    uint32_t get(uint16_t offset) const;
    void set(uint16_t offset, uint32_t value);
    void reset();
    uint16_t size() const { return static_cast<uint16_t>(bytes_.size()); }

private:
    struct Reg {
        IoRegRow row;
        ReadHook read;
        WriteHook write;
    };
    Reg* regAt(uint16_t offset);
    std::vector<Reg> regs_;
    std::vector<int16_t> owner_;  // register index of each byte, -1 for none
    std::vector<uint8_t> bytes_;
};

}  // namespace machine
