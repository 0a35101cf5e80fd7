#include "machine/cmos.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace machine {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
static int64_t daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int64_t epochNsFromText(const char* text) {
    if (std::strcmp(text, "host") == 0) {
        std::time_t t = std::time(nullptr);
        std::tm lt{};
        localtime_r(&t, &lt);
        return (daysFromCivil(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday) * 86400 + lt.tm_hour * 3600 +
                lt.tm_min * 60 + lt.tm_sec) * kSec;
    }
    int Y = 2000, M = 1, D = 1, h = 0, m = 0;
    double s = 0;
    std::sscanf(text, "%d-%d-%d %d:%d:%lf", &Y, &M, &D, &h, &m, &s);
    return (daysFromCivil(Y, M, D) * 86400 + h * 3600 + m * 60) * kSec + static_cast<int64_t>(s * 1e9 + 0.5);
}

Cmos::Cmos(const Clock& clock, int64_t startEpochNs) : clock_(clock), startNs_(startEpochNs) {
    ram_[0x0A] = 0x26;  // 32.768 kHz base, 1024 Hz rate
    ram_[0x0B] = 0x02;  // 24-hour, BCD
    ram_[0x0D] = 0x80;  // battery good
}

int64_t Cmos::wallNs() const { return startNs_ + clock_.now(); }

DateTime Cmos::now() const {
    int64_t ns = wallNs();
    int64_t days = ns / (86400 * kSec);
    int64_t sod = (ns % (86400 * kSec)) / kSec;
    DateTime t{};
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(sod / 3600);
    t.minute = static_cast<int>(sod / 60 % 60);
    t.second = static_cast<int>(sod % 60);
    t.weekday = static_cast<int>((days + 4) % 7) + 1;  // 1970-01-01 was a Thursday
    return t;
}

// At power-on the BIOS sets the count from the time of day (1573040 ticks a day); then the
// timer adds one every 65536 periods of 1193182 Hz and restarts at 1573040, so the count runs a
// little ahead of the clock and restarts just before its midnight. In units of 1 / (day * 65536)
// ticks: the count at power-on, and what a nanosecond adds.
namespace {
constexpr __int128 kTickUnits = static_cast<__int128>(86400) * kSec * 65536;
constexpr __int128 kUnitsPerNs = static_cast<__int128>(1193182) * 86400;
}  // namespace

uint32_t Cmos::biosTicks() const {
    __int128 boot = static_cast<__int128>(startNs_ % (86400 * kSec)) * 1573040 * 65536;
    __int128 run = static_cast<__int128>(clock_.now()) * kUnitsPerNs;
    return static_cast<uint32_t>((boot + run) / kTickUnits % 1573040);
}

Time Cmos::nextTickAt() const {
    __int128 boot = static_cast<__int128>(startNs_ % (86400 * kSec)) * 1573040 * 65536;
    __int128 next = ((boot + static_cast<__int128>(clock_.now()) * kUnitsPerNs) / kTickUnits + 1) * kTickUnits;
    return static_cast<Time>((next - boot + kUnitsPerNs - 1) / kUnitsPerNs);
}

static uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

uint8_t Cmos::peek(uint8_t reg) const {
    DateTime t = now();
    switch (reg) {
        case 0x00: return bcd(t.second);
        case 0x02: return bcd(t.minute);
        case 0x04: return bcd(t.hour);
        case 0x06: return bcd(t.weekday);
        case 0x07: return bcd(t.day);
        case 0x08: return bcd(t.month);
        case 0x09: return bcd(t.year % 100);
        case 0x32: return bcd(t.year / 100);
        default: return ram_[reg & 0x7F];
    }
}

uint8_t Cmos::readData() const { return peek(index_); }

void Cmos::writeData(uint8_t v) {
    // The time registers follow the machine clock; writes to them are not kept.
    switch (index_) {
        case 0x00: case 0x02: case 0x04: case 0x06: case 0x07: case 0x08: case 0x09: case 0x32: case 0x0D: return;
        default: ram_[index_] = v;
    }
}

}  // namespace machine
