// BIOS services: keyboard (INT 16h), the data area words the program reads, wait (INT 15h/86h).
#pragma once
#include <cstdint>

// INT 16h 11h / 01h: a keystroke is waiting (it stays in the buffer). Enhanced: 101-key codes.
bool BiosKeyCheck(bool enhanced, uint16_t* key = nullptr);
// INT 16h 10h / 00h: takes the next keystroke, waiting for one.
uint16_t BiosKeyRead(bool enhanced);
// 0040:0017h, the keyboard flags word, read fresh; and a write of its low byte.
uint16_t BiosKbdFlags();
void BiosSetKbdFlagsLow(uint8_t v);
// 0040:006Ch, timer ticks since midnight.
uint32_t BiosTicks();
// INT 15h function 86h: waits CX:DX microseconds.
void BiosWait(uint16_t cx, uint16_t dx);
