// kesminfo: program file names and the framework's settings.
#pragma once
#include <cstdint>

#include "platform/shortstr.h"

using RealType = long double;

extern PString LogName;   // program path without extension + ".log"
extern PString IniName;   // program path without extension + ".ini"
extern PString AllocDir;  // the program's directory

// Section "KesmInfo" of the settings file.
extern uint8_t OutWaitState;
extern ShortString<60> FontName;
extern ShortString<60> GrPath;
extern ShortString<60> GrDriver;
extern uint8_t GrMode;

void KesminfoInit();
