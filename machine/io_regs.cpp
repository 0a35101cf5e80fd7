/*
 * Keeps a register block as plain bytes plus owner_, a map from each byte to its row, so an access
 * of any width finds the registers it crosses. read runs the hooks and then gathers the bytes;
 * write merges byte by byte and runs the hooks afterwards. get, set and reset work on whole
 * registers and run no hook.
 */
#include "machine/io_regs.h"

#include <stdexcept>

namespace machine {

IoRegs::IoRegs(uint16_t size, std::initializer_list<IoRegRow> rows) : owner_(size, -1), bytes_(size, 0) {
    addRows(rows);
}

void IoRegs::addRows(std::initializer_list<IoRegRow> rows) {
    for (auto& r : rows) {
        if (r.offset + r.width > size()) throw std::logic_error("register row outside its block");
        regs_.push_back({r, nullptr, nullptr});
        for (int i = 0; i < r.width; ++i) owner_[r.offset + i] = static_cast<int16_t>(regs_.size() - 1);
        set(r.offset, r.reset);
    }
}

IoRegs::Reg* IoRegs::regAt(uint16_t offset) {
    // Hooks attach at a register's first byte only; an offset inside a wider register throws.
    if (offset >= size() || owner_[offset] < 0 || regs_[owner_[offset]].row.offset != offset)
        throw std::logic_error("no register row at this offset");
    return &regs_[owner_[offset]];
}

void IoRegs::onRead(uint16_t offset, ReadHook h) { regAt(offset)->read = std::move(h); }
void IoRegs::onWrite(uint16_t offset, WriteHook h) { regAt(offset)->write = std::move(h); }

uint32_t IoRegs::read(uint16_t offset, int width) {
    int last = -1;
    for (int i = 0; i < width && offset + i < size(); ++i) {
        int o = owner_[offset + i];
        // Comparing with the previous byte's owner keeps a 4-byte register from running its hook
        // four times.
        if (o >= 0 && o != last && regs_[o].read) regs_[o].read();
        last = o;
    }
    return peek(offset, width);
}

void IoRegs::write(uint16_t offset, uint32_t value, int width) {
    struct Touch {
        int reg;
        uint32_t written, old;
        uint8_t bytes;
    };
    Touch touched[4];
    int n = 0;
    for (int i = 0; i < width && offset + i < size(); ++i) {
        int o = owner_[offset + i];
        if (o < 0) continue;
        const IoRegRow& r = regs_[o].row;
        int lane = offset + i - r.offset;
        // The old value is taken before this access changes any of the register's bytes.
        if (n == 0 || touched[n - 1].reg != o) touched[n++] = {o, 0, get(r.offset), 0};
        auto b = static_cast<uint8_t>(value >> (8 * i));
        auto w = static_cast<uint8_t>(r.writable >> (8 * lane)), c = static_cast<uint8_t>(r.w1c >> (8 * lane));
        uint8_t& cell = bytes_[offset + i];
        // With 1Fh stored, no writable bits and w1c 1Ch, writing 04h leaves 1Bh.
        cell = static_cast<uint8_t>(((cell & ~w) | (b & w)) & ~(b & c));
        touched[n - 1].written |= static_cast<uint32_t>(b) << (8 * lane);
        touched[n - 1].bytes |= static_cast<uint8_t>(1 << lane);
    }
    // Hooks wait until all bytes are stored, so each sees the result of the whole access.
    for (int k = 0; k < n; ++k)
        if (auto& h = regs_[touched[k].reg].write) h(touched[k].written, touched[k].bytes, touched[k].old);
}

uint32_t IoRegs::peek(uint16_t offset, int width) const {
    uint32_t v = 0;
    for (int i = 0; i < width && offset + i < size(); ++i) v |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
    return v;
}

uint32_t IoRegs::get(uint16_t offset) const {
    const Reg& r = regs_[owner_.at(offset)];
    return peek(r.row.offset, r.row.width);
}

// offset may be any byte of the register; the whole register is replaced.
void IoRegs::set(uint16_t offset, uint32_t value) {
    const IoRegRow& r = regs_[owner_.at(offset)].row;
    for (int i = 0; i < r.width; ++i) bytes_[r.offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void IoRegs::reset() {
    for (auto& r : regs_) set(r.row.offset, r.row.reset);
}

}  // namespace machine
