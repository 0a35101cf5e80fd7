// Port I/O and the processor's interrupt flag.
#pragma once
#include <cstdint>

uint8_t PortRead8(uint16_t port);
uint16_t PortRead16(uint16_t port);
uint32_t PortRead32(uint16_t port);
void PortWrite8(uint16_t port, uint8_t v);
void PortWrite16(uint16_t port, uint16_t v);
void PortWrite32(uint16_t port, uint32_t v);
void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI
// WBINVD: the processor's cache is written back to memory and emptied, so bus masters read
// what the program wrote.
void WriteBackInvalidateCache();
