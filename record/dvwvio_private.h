// dvwvio's state shared by its own files.
#pragma once
#include "platform/dos.h"

// The recording's output file, and whether a recording has it open (the unit's exit procedure
// then gives it its header).
extern File ioRecFile;
extern bool ioRecording;
