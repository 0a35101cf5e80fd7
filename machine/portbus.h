// I/O port space: devices claim ranges and get range-relative offsets with the access width.
#pragma once
#include <cstdint>
#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "machine/clock.h"

namespace machine {

struct PortHandler {
    uint16_t base = 0, size = 0;
    // width is 1, 2 or 4; offset is relative to base.
    std::function<uint32_t(uint16_t offset, int width)> read;
    std::function<void(uint16_t offset, uint32_t value, int width)> write;
    // For a device whose registers change with time alone (no event marks the change): when
    // what a read at offset gives may next change. Left empty: only at events and writes.
    std::function<Time(uint16_t offset, int width)> changesAt = {};
};

// A width-byte access made of byte accesses, lowest byte first: readByte(i) and
// writeByte(i, byte) take byte i of the access.
template <class ReadByte>
uint32_t readBytes(int width, ReadByte readByte) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= (static_cast<uint32_t>(readByte(i)) & 0xFF) << (8 * i);
    return v;
}
template <class WriteByte>
void writeBytes(uint32_t value, int width, WriteByte writeByte) {
    for (int i = 0; i < width; ++i) writeByte(i, static_cast<uint8_t>(value >> (8 * i)));
}

class PortBus {
public:
    using Handle = int;
    Handle claim(PortHandler h);  // later claims win over earlier ones
    void release(Handle h);
    void move(Handle h, uint16_t newBase);
    uint32_t read(uint16_t port, int width);
    void write(uint16_t port, uint32_t value, int width);
    // When a read of port may next give something else by itself (kNever: only through an
    // event or a write).
    Time changesAt(uint16_t port, int width);
    // A device that holds the bus (a read that waits for its data) says until when; whoever
    // made the access lets machine time run to then. takeStall returns it once, 0 for none.
    void stall(Time until) { stall_ = std::max(stall_, until); }
    Time takeStall() { return std::exchange(stall_, 0); }

private:
    PortHandler* find(uint16_t port);
    std::vector<std::pair<Handle, PortHandler>> handlers_;
    // Ports found lately and their handlers, by the port's low bits (loops read a few ports
    // over and over); forgotten whenever the ranges change.
    struct Found {
        int port = -1;
        PortHandler* handler = nullptr;
    };
    std::array<Found, 16> found_{};
    void forget() { found_.fill({}); }
    Handle next_ = 1;
    Time stall_ = 0;
};

}  // namespace machine
