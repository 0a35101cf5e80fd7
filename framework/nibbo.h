// nibbo: the mouse driver interface, the software cursor, the table of clickable areas and
// drawn buttons. Screens hide the cursor with MouseOff before they draw and show it again
// with MouseOn; idle procedures poll MouseEvent of their areas together with TestButton.
#pragma once
#include <cstdint>

#include "platform/shortstr.h"

// Draws a cursor shape with its top-left corner at (MouseX, MouseY), inside the 17 x 17 box.
using MouseCursorType = void (*)();

constexpr int16_t MouseSizeX = 16, MouseSizeY = 16;  // the box's extent beyond its corner

extern uint16_t MouseX, MouseY;       // top-left corner of the cursor box
extern bool NoMouse;                  // the cursor is drawn (the screen under it is saved)
extern MouseCursorType MouseCursor;   // shape where no active area lies under the cursor

enum TMouseState : uint8_t { sFree = 0, sActive = 1, sUnActive = 2 };

struct TMouseAreaRec {
    TMouseState Status;
    int16_t x1, y1, x2, y2;  // edges, inclusive
    MouseCursorType curs;    // shape while the cursor hovers over the area
};

constexpr int16_t MaxMouseEvent = 400;
using TMouseArea = TMouseAreaRec[MaxMouseEvent + 1];
extern TMouseArea MouseAreas;

void MouseOn();
void MouseOff();
void NibboSetRange();
void StandartMouseCursor();

// Takes the lowest free area: active, standard shape, rectangle as it was.
void NewMouseEvent(int16_t& n);
void ChangeMouseEvent(int16_t n, TMouseState Status, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                      MouseCursorType curs);
// The cursor's inner 13 x 13 square meets active area n.
bool MouseEvent(int16_t n);
// A driver is present and a button of the mask (1 left, 2 right, 4 middle) is held.
bool TestButton(uint8_t mask);
// Takes an area for the rectangle and draws a framed button with its label centred.
void SetMouseButton(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t& n, uint8_t colour,
                    const PString& text, MouseCursorType curs);

// Unit initialisation: driver reset; with a driver the exit procedure, event handler, range,
// cursor buffer, cursor and idle procedure; in any case the empty area table.
void MouseInit();
