// A block of byte-addressed registers built from rows: each row's reset value, the bits
// software may write and the bits it clears by writing 1, little-endian over width bytes.
// Configuration spaces and I/O register blocks are made of these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace machine {

struct RegisterRow {
    uint16_t offset;
    uint8_t width;  // 1, 2 or 4
    uint32_t reset;
    uint32_t writable = 0;
    uint32_t w1c = 0;
};

class RegisterBytes {
public:
    explicit RegisterBytes(size_t size) : v_(size), reset_(size), wmask_(size), w1c_(size) {}

    void addRows(std::initializer_list<RegisterRow> rows);
    void reset() { v_ = reset_; }
    void reset(size_t offset, size_t count);

    size_t size() const { return v_.size(); }
    uint8_t* data() { return v_.data(); }
    uint8_t operator[](size_t i) const { return v_[i]; }
    uint8_t writableBits(size_t i) const { return wmask_[i]; }
    uint32_t get(size_t offset, int width) const;
    // Device side: stores bypassing the masks (read-only fields the hardware drives).
    void set(size_t offset, int width, uint32_t value);
    // A software write of one byte: the writable bits (the row's, unless given) take the value,
    // then the write-1-to-clear bits written 1 clear. Returns the byte before.
    uint8_t write(size_t offset, uint8_t value) { return write(offset, value, wmask_[offset]); }
    uint8_t write(size_t offset, uint8_t value, uint8_t writable);

private:
    std::vector<uint8_t> v_, reset_, wmask_, w1c_;
};

}  // namespace machine
