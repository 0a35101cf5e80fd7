// kesminfo: program file names and the framework's settings (section "KesmInfo").
#pragma once
#include <cstdint>

#include "framework/ini.h"
#include "platform/shortstr.h"

using RealType = long double;

extern PString LogName;   // program path without extension + ".log"
extern PString IniName;   // program path without extension + ".ini"
extern PString AllocDir;  // the program's directory, without the trailing "/"

// Section "KesmInfo" of the settings file; a leading "+" in FontName and GrPath stands
// for AllocDir.
extern uint8_t OutWaitState;
extern ini_tStrValue FontName;
extern ini_tStrValue GrPath;
extern ini_tStrValue GrDriver;
extern uint8_t GrMode;

void KesminfoInit();
