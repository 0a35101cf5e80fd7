// MC146818-style real-time clock behind ports 70h/71h, counting from the machine's clock.
#pragma once
#include <cstdint>

#include "machine/clock.h"

namespace machine {

struct DateTime {
    int year, month, day, hour, minute, second;
    int weekday;  // 1 = Sunday
};

class Cmos {
public:
    // start: seconds since 1970-01-01 00:00 of the wall-clock time at power-on (local time).
    Cmos(const Clock& clock, int64_t startEpochNs);
    DateTime now() const;
    // Ticks since midnight as the BIOS counts them, 0..1573039.
    uint32_t biosTicks() const;
    // When the tick count next moves on.
    Time nextTickAt() const;
    void writeIndex(uint8_t v) { index_ = v & 0x7F; }
    uint8_t readData() const;
    void writeData(uint8_t v);
    uint8_t peek(uint8_t reg) const;

private:
    int64_t wallNs() const;
    const Clock& clock_;
    int64_t startNs_;
    uint8_t index_ = 0x0D;
    uint8_t ram_[128] = {};
};

int64_t epochNsFromText(const char* text);  // "host" or "YYYY-MM-DD HH:MM:SS[.fff]"

}  // namespace machine
