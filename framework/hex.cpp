#include "framework/hex.h"

#include "platform/dos.h"

void outcif(uint8_t d) {
    PString s;
    s += static_cast<char>(d < 10 ? '0' + d : d + 55);
    OutWrite(s);
}

void hexout(uint8_t b) {
    outcif(static_cast<uint8_t>(b >> 4));
    outcif(static_cast<uint8_t>(b & 0x0F));
}

void wordout(uint16_t w) {
    hexout(static_cast<uint8_t>(w >> 8));
    hexout(static_cast<uint8_t>(w & 0xFF));
}

void dwordout(int32_t d) {
    auto u = static_cast<uint32_t>(d);
    wordout(static_cast<uint16_t>(u >> 16));
    wordout(static_cast<uint16_t>(u & 0xFFFF));
}
