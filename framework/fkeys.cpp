#include "framework/fkeys.h"

#include "platform/bios.h"

const TDescKey DescKeys[10] = {
    {18, 20, 2, 1, 0x0000, 0x0001},  // RShift
    {14, 25, 1, 2, 0x0000, 0x0008},  // RAlt
    {19, 25, 1, 2, 0x0000, 0x0004},  // RCtrl
    {8, 5, 1, 2, 0x0020, 0x2000},    // Num
    {13, 5, 1, 2, 0x0040, 0x4000},   // Caps
    {18, 5, 1, 2, 0x0010, 0x1000},   // Scroll
    {4, 13, 3, 2, 0x0080, 0x8000},   // Insert
    {6, 24, 1, 1, 0x0000, 0x0200},   // LAlt
    {1, 24, 1, 1, 0x0000, 0x0100},   // LCtrl
    {2, 20, 2, 1, 0x0000, 0x0002},   // LShift
};

bool TestMKey(TKeys k) {
    uint16_t f = BiosKbdFlags();
    if (k == RAlt) return (f & DescKeys[LAlt].pb) ? false : (f & DescKeys[RAlt].pb) != 0;
    if (k == RCtrl) return (f & DescKeys[LCtrl].pb) ? false : (f & DescKeys[RCtrl].pb) != 0;
    return (f & DescKeys[k].pb) != 0;
}

bool TestMLed(TKeys k) { return (BiosKbdFlags() & DescKeys[k].lb) != 0; }
