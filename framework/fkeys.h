// fkeys: held keys and lock states from the BIOS keyboard flags.
#pragma once
#include <cstdint>

enum TKeys : uint8_t { RShift = 0, RAlt, RCtrl, Num, Caps, Scroll, Insert, LAlt, LCtrl, LShift };

struct TDescKey {
    int16_t x, y;
    int8_t xl, yl;
    uint16_t lb;  // lock-state bit
    uint16_t pb;  // held bit
};

extern const TDescKey DescKeys[10];

bool TestMKey(TKeys k);
bool TestMLed(TKeys k);
