// hex: numbers as upper-case hexadecimal digits on standard output, no prefix or line end.
#pragma once
#include <cstdint>

void outcif(uint8_t d);   // one digit, d 0..15
void hexout(uint8_t b);   // 2 digits
void wordout(uint16_t w); // 4 digits
void dwordout(int32_t d); // 8 digits of the 32-bit pattern
