// kesminfo: program file names and the framework's settings.
#pragma once
#include "platform/shortstr.h"

using RealType = long double;

extern PString LogName;   // program path without extension + ".log"
extern PString IniName;   // program path without extension + ".ini"
extern PString AllocDir;  // the program's directory

void KesminfoInit();
