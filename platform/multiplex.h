// Multiplex interrupt 2Fh: the Windows presence checks the program makes.
#pragma once
#include <cstdint>

// Calls INT 2Fh with AX and returns AX as the handlers leave it (unchanged when none answers).
uint16_t Multiplex(uint16_t ax);
