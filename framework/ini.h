// ini: the settings file. One section at a time is read into a buffer of 22 lines, read and
// changed there, and written back by rewriting the whole file (IniName).
// Order of use: openI, any of getS/getL/putS/putL, closeI.
#pragma once
#include <cstdint>

#include "platform/shortstr.h"

using ini_tBlkName = ShortString<30>;   // a section name
using ini_tPrmName = ShortString<20>;   // a key
using ini_tStrValue = ShortString<60>;  // a value, and one buffered line

constexpr int iniMaxLines = 22;  // lines held of the open section

// Opens Section (its first 30 characters); a missing settings file is created empty.
void openI(const PString& Section);
// Rewrites the settings file with the open section's lines; no section is open afterwards.
void closeI();
// False when Key was found; Value is then the rest of its line.
bool getS(const ini_tPrmName& Key, ini_tStrValue& Value);
void putS(const ini_tPrmName& Key, const ini_tStrValue& Value);
// False when Key was found and its value is a number; otherwise Value means nothing.
bool getL(const ini_tPrmName& Key, int32_t& Value);
void putL(const ini_tPrmName& Key, int32_t Value);

// Side-effect-free look at the buffer (for tests): lines held, and line i (0-based).
int iniHeld();
ini_tStrValue iniHeldLine(int i);
