// ac97reg of the VIA VT82C686A build: discovery of the audio function through the PCI BIOS,
// AC-link enable, the configuration report, and codec access through the controller's
// command/status register.
#pragma once
#include <cstdint>

#include "hw/shared/ac97reg.h"

// I/O base of the audio register block: Base Address 0 without its I/O-space bit.
extern uint16_t& SGD_Alloc;
