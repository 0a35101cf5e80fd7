// Mouse driver (INT 33h): the functions the program calls, by number. Without a driver the
// interrupt returns the registers as they were: the reset reports AX = 0 and the rest do
// nothing. Positions are in units of 1/8 pixel, or in pixels under Windows; the driver keeps
// them inside the ranges of functions 07h and 08h.
#pragma once
#include <cstdint>

// Registers the driver passes to the event handler: AX the events (flags as in the mask),
// BX the buttons held (bit 0 left, 1 right, 2 middle), CX and DX the position, SI and DI the
// horizontal and vertical motion in mickeys.
struct MouseEventRegs {
    uint16_t ax, bx, cx, dx, si, di;
};
using MouseEventProc = void (*)(const MouseEventRegs& r);

// Event mask bits of function 0Ch.
constexpr uint16_t meMoved = 0x01, meLeftDown = 0x02, meLeftUp = 0x04, meRightDown = 0x08, meRightUp = 0x10,
                   meMiddleDown = 0x20, meMiddleUp = 0x40, meAll = 0x7F;

uint16_t MouseReset(uint16_t* buttons = nullptr);                 // 00h: AX FFFFh = present
void MouseHideCursor();                                           // 02h
void MouseSetHorizontalRange(int16_t min, int16_t max);           // 07h
void MouseSetVerticalRange(int16_t min, int16_t max);             // 08h
void MouseSetEventHandler(uint16_t mask, MouseEventProc handler); // 0Ch: mask 0 switches it off
void MouseSetMickeyRatio(uint16_t horizontal, uint16_t vertical); // 0Fh: mickeys per 8 units

// What the driver holds, read without side effects (tests, inspectors).
struct MouseDriverInfo {
    bool loaded;
    uint16_t mask;
    MouseEventProc handler;
    int x, y;  // position in driver units
    int minX, maxX, minY, maxY;
    uint16_t ratioX, ratioY;
    int cursorLevel;       // 0 shown, below 0 hidden
    uint8_t buttons;
    unsigned calls[0x10];  // INT 33h calls by function, made with or without a driver
    uint8_t first[16];     // the functions of the first calls, in order
    unsigned firstCount;
};
MouseDriverInfo MouseDriverPeek();
