// The main program.
#pragma once

void ProgramMain();
