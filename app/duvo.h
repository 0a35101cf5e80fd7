// The main program: the start-up of the units in their fixed order, then the main loop until
// Esc. ProgramMain is the deliverable's entry; its two halves are public so that in-process
// tests (tests/program/, linked with app/ and one back-end) can run the real start-up on a
// machine of their own, act on the units as the program would, and drive the loop pass by pass.
#pragma once

void ProgramStartup();
// One pass of the main loop; false when it read Esc (the loop ends).
bool ProgramPass();
void ProgramLoop();
void ProgramMain();
