// Graphics library (BGI-style routines the program calls).
#pragma once

// Leaves graphics mode; calling it when graphics mode is not on does nothing.
void CloseGraph();
