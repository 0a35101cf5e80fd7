// StopHDD: STANDBY IMMEDIATE to the master drive of the primary ATA channel.
#pragma once

// Sends the command when the third parameter is exactly "H"; otherwise does nothing.
void SH_stop();
