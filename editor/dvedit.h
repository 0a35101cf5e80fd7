// dvedit: the wave editor. A form of five tabs in the lower left of the screen (10,450-710,712):
// ranges of the current file with an insert file between them, format conversion, and the keys
// that start playback, recording and loopback. It holds the program's three file names (source,
// insert, result) and keeps them in the settings section "Editor".
#pragma once
#include <cstdint>

// 1 shows the editor panel, any other value hides it.
void editBlockSelect(uint8_t Mode);

// Unit initialisation, the last of the program: idle and exit procedures, the form's areas,
// the file names from the command line and the settings file, the current file opened
// (wave data, viewer, codec rates, viewer shown), the panel.
void editInit();
