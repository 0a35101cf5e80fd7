#include "machine/register_bytes.h"

namespace machine {

void RegisterBytes::addRows(std::initializer_list<RegisterRow> rows) {
    for (auto& r : rows)
        for (size_t i = 0; i < r.width && r.offset + i < v_.size(); ++i) {
            size_t b = r.offset + i;
            reset_[b] = static_cast<uint8_t>(r.reset >> (8 * i));
            wmask_[b] = static_cast<uint8_t>(r.writable >> (8 * i));
            w1c_[b] = static_cast<uint8_t>(r.w1c >> (8 * i));
            v_[b] = reset_[b];
        }
}

void RegisterBytes::reset(size_t offset, size_t count) {
    for (size_t i = offset; i < offset + count && i < v_.size(); ++i) v_[i] = reset_[i];
}

uint32_t RegisterBytes::get(size_t offset, int width) const {
    uint32_t v = 0;
    for (int i = 0; i < width && offset + i < v_.size(); ++i) v |= static_cast<uint32_t>(v_[offset + i]) << (8 * i);
    return v;
}

void RegisterBytes::set(size_t offset, int width, uint32_t value) {
    for (int i = 0; i < width && offset + i < v_.size(); ++i) v_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint8_t RegisterBytes::write(size_t offset, uint8_t value, uint8_t writable) {
    uint8_t old = v_[offset];
    auto v = static_cast<uint8_t>((old & ~writable) | (value & writable));
    v_[offset] = static_cast<uint8_t>(v & ~(value & w1c_[offset]));
    return old;
}

}  // namespace machine
