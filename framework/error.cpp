#include "framework/error.h"

#include <string>

namespace {

struct ErrText {
    uint8_t code;
    const char* text;
};

constexpr ErrText kTexts[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drivers"},
    {18, "No more files"},
    {100, "Disk read error"},
    {101, "Disk write error. Maybe, no free space"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive reguest structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Divizion by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point operation"},
    {206, "Floatiog point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Objects error"},
    {211, "Objects error"},
    {212, "Objects error"},
    {213, "Objects error"},
    {214, "Objects error"},
    {215, "Arithmetic overflow"},
    {216, "General protection fault"},
};

// The code right-aligned in three characters.
PString num3(uint8_t code) {
    std::string s = std::to_string(code);
    return PString::fromBytes(std::string(3 - s.size(), ' ') + s);
}

PString inGroup(const char* group, uint8_t code) {
    for (const auto& t : kTexts)
        if (t.code == code) return PString::fromBytes(group) + PString::fromBytes(t.text);
    return PString::fromBytes(group) + "unknown # " + num3(code);
}

}  // namespace

PString ErrMsg(uint8_t code) {
    if (code == 0) return "Your program correct halted";
    if (code <= 79) return inGroup("DOS error: ", code);
    if (code >= 100 && code <= 139) return inGroup("I/O error: ", code);
    if (code >= 150 && code <= 199) return inGroup("Crytical system error: ", code);
    if (code >= 200 && code <= 239) return inGroup("Fatal program error: ", code);
    return "Unknow # " + num3(code);
}
