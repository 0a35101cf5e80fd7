// The screen areas that the control panel switches (the mixer, the viewer, the editor) and
// each area's selection operation: mode 0 clears the area, the others build it. Each area's
// unit hands its operation over when it initialises; the control panel calls it.
#pragma once
#include <cstdint>

enum tUn : uint8_t { unMixr = 0, unWvvw = 1, unEdit = 2 };

using tCtrlSelect = void (*)(uint8_t mode);
extern tCtrlSelect CtrlSelect[3];
