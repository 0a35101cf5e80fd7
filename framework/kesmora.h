// Kesmora: the log with its fatal-error convention, the idle chain and the keyboard mailbox.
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

void AddLog(const PString& s);
uint8_t GetCMOS(uint8_t index);
void KesmoraBG();
void KeyIn();
void SetKeyBoardLight(uint8_t andMask, uint8_t orMask, uint8_t xorMask);

// Number formatting. W >= 80h: scientific in width W and 7Fh; (W and C0h) = 40h: fixed,
// (W shr 3) and 7 integer places and W and 7 decimals; W < 40h: best fit in W characters.
PString ValToStr(RealType x, uint8_t w);
