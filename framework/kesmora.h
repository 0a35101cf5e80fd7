// Kesmora: the log with its fatal-error convention, the idle chain and the keyboard mailbox,
// graphics start-up with the screen frame, information bar and colour scheme, and the exit
// procedure with the error screen.
#pragma once
#include <cstdint>

#include "framework/kesminfo.h"
#include "platform/shortstr.h"

using FullingTimeType = void (*)();

// Head of the idle chain; an installer keeps the old value, stores its own procedure, and
// its procedure calls the kept one first.
extern FullingTimeType FullingTime;

// The keyboard mailbox: scan code in the high byte, character in the low byte.
// KeyInRes[0] is the character, KeyInRes[1] the scan code.
extern uint16_t& KeyInResult;
extern uint8_t (&KeyInRes)[2];

extern bool WinMode;  // the program runs under Windows

extern int16_t PhysicMaxX;  // GetMaxX of the graphics mode
extern int16_t PhysicMaxY;  // GetMaxY of the graphics mode
extern int16_t LibBarY;     // top of the information bar: GetMaxY - 40
extern int16_t LibBarX;     // left of its free part; a unit that adds a field draws it here and advances it

void AddLog(const PString& s);
uint8_t GetCMOS(uint8_t index);
void KesmoraBG();
void KeyIn();
void SetKeyBoardLight(uint8_t andMask, uint8_t orMask, uint8_t xorMask);

// Number formatting. W >= 80h: scientific in width W and 7Fh; (W and C0h) = 40h: fixed,
// (W shr 3) and 7 integer places and W and 7 decimals; W < 40h: best fit in W characters.
PString ValToStr(RealType x, uint8_t w);

// The unit's initialisation: exit procedure, Windows detection, driver and graphics mode,
// screen frame, information bar, colour scheme and the start-up log lines.
void KesmoraInit();
// Loads the colour scheme into the DAC and the attribute controller and draws the palette strip.
void KesmoraSetPalette();
// Attribute controller palette register index := value.
void SetPalette(uint8_t index, uint8_t value);
// Virtual-screen hooks the mouse unit calls at the screen edges; they do nothing.
void VirtualTopLf(int16_t n);
void VirtualTopRg(int16_t n);
void VirtualTopUp(int16_t n);
void VirtualTopDn(int16_t n);
