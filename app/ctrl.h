// The control panel: a column of eight buttons at the right edge (x 990-1017, y 10-433) that
// switches the mixer (off, volumes, switches, others), the viewer (off, on) and the editor (off,
// on). The buttons of one area are a radio group; a button acts on a left click or its hot key.
#pragma once
#include <cstdint>

#include "framework/areas.h"
#include "framework/kesmora.h"
#include "platform/shortstr.h"

enum tUnitsModes : uint8_t { umMixrOff, umMixrVol, umMixrSwc, umMixrOth, umWvvwOff, umWvvwOn, umEditOff, umEditOn };

struct tCtrlButton {
    ShortString<4> Name;  // the first character is the hot key; "\" starts the second line
    tUn Un;
    uint8_t Mode;     // handed to the area's selection operation
    bool Active;      // the pressed button of its group
    int16_t msEvent;  // its mouse area, set whenever it is drawn
};
extern tCtrlButton UnitsModes[8];

// Each area's selection operation is in CtrlSelect (framework/areas.h). Until a unit has handed
// its own over, its group switches only its own buttons.

extern FullingTimeType OldFullingTime;  // the chain head BG replaced

// Draws the eight buttons, each group with its pressed button as the areas start.
void BuildCtrl();
// The panel's idle procedure, the last link of the idle chain.
void BG();
// The buttons' hover cursor.
void ModeCurs();
