// dvwvvw: the wave viewer. The current WAVE file drawn in the middle of the screen (x 405-980,
// y 10-440) with zoom, scrolling that follows the position, four markers, the overview bar
// and the information texts; the view settings of each file kept in the settings file.
#pragma once
#include <cstdint>

#include "framework/kesminfo.h"
#include "platform/shortstr.h"

// True asks a wave build that was not asked to be complete to stop.
using wvvwtBreakBuild = bool (*)();

// Position and markers 1, 2, A and B, in frames: 0 is the start of the file, wvRlen its end.
extern int32_t wvvwPos;
extern int32_t wvvwT1, wvvwT2;
extern int32_t wvvwM1, wvvwM2;
// Polled by the wave build after every frame; playback swaps in its own while it plays.
extern wvvwtBreakBuild wvvwBreakBuild;
// Set at the end of every redraw that draws; the viewer never clears it.
extern bool wvvwWaveWasReBuild;

// The default break test: never breaks.
bool wvvwNoBreak();

// Seconds as a time text behind the colour escape "\xFF1": "mmmmm:ss" (rounded to whole
// seconds), or with Scroll Lock on the seconds with three decimals.
PString wvvwSec2Str(RealType seconds);

// Makes the file the wave data has just opened (wvfmNewFile) the shown one: saves the
// settings of the file shown so far, loads the new file's and draws it recentred.
void wvvwNewFile(const PString& name);
// Sets the position as given (no limits; the caller keeps it within 0..wvRlen) and redraws
// without recentring; complete False lets wvvwBreakBuild cut the wave build short.
void wvvwNewPos(int32_t position, bool complete);
// 1 shows the viewer area, any other value hides it.
void wvvwBlockSelect(uint8_t mode);

// Unit initialisation: idle procedure, exit procedure (saves the shown file's settings), and
// the panel's frames and buttons.
void wvvwInit();
