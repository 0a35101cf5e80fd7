#include "framework/nibbo.h"

#include "framework/kesmora.h"
#include "framework/qor.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "platform/runtime.h"

uint16_t MouseX = 100, MouseY = 100;
bool NoMouse = false;
MouseCursorType MouseCursor = StandartMouseCursor;
TMouseArea MouseAreas;

namespace {

constexpr uint16_t kNoDriver = 0xFFFF;

struct Nibbo {
    uint16_t MouseButtons = 0;  // last event's buttons; FFFFh: no driver
    uint16_t MouseRawX = 0, MouseRawY = 0;
    int16_t MouseMickeyX = 0, MouseMickeyY = 0;
    uint16_t MouseOldX = 0, MouseOldY = 0;
    void* MouseBackground = nullptr;
    FullingTimeType MouseOldFullingTime = nullptr;
    ExitProcType MouseOldExit = nullptr;
};
Nibbo g;

bool driver() { return g.MouseButtons != kNoDriver; }

// Driver callback: only stores the event.
void MouseHandler(const MouseEventRegs& r) {
    g.MouseButtons = r.bx;
    g.MouseRawX = r.cx;
    g.MouseRawY = r.dx;
    g.MouseMickeyX = static_cast<int16_t>(r.si);
    g.MouseMickeyY = static_cast<int16_t>(r.di);
}

void MouseGetPos(uint16_t& x, uint16_t& y) {
    x = g.MouseRawX;
    y = g.MouseRawY;
    if (!WinMode) {
        x = static_cast<uint16_t>(x >> 3);
        y = static_cast<uint16_t>(y >> 3);
    }
    if (x == 0) VirtualTopLf(static_cast<int16_t>(-g.MouseMickeyX));
    if (x == PhysicMaxX - MouseSizeX) VirtualTopRg(g.MouseMickeyX);
    if (y == 0) VirtualTopUp(static_cast<int16_t>(-g.MouseMickeyY));
    if (y == PhysicMaxY - MouseSizeY) VirtualTopDn(g.MouseMickeyY);
}

void MouseDraw() {
    if (NoMouse) return;
    MouseCursorType shape = MouseCursor;
    for (int16_t n = 0; n <= MaxMouseEvent; ++n)
        if (MouseEvent(n)) {
            if (MouseAreas[n].curs) shape = MouseAreas[n].curs;  // without one: the standard shape
            break;
        }
    GetImage(MouseX, MouseY, MouseX + MouseSizeX, MouseY + MouseSizeY, g.MouseBackground);
    shape();
    NoMouse = true;
}

void MouseIdle() {
    g.MouseOldFullingTime();
    if (!driver() || !NoMouse) return;
    uint16_t nx, ny;
    MouseGetPos(nx, ny);
    if (nx == MouseX && ny == MouseY) return;
    MouseOff();
    if (ParamStr(2) == PString("P") && g.MouseButtons == 1) Line(g.MouseOldX, g.MouseOldY, MouseX, MouseY);
    g.MouseOldX = MouseX;
    g.MouseOldY = MouseY;
    MouseX = nx;
    MouseY = ny;
    MouseDraw();
}

void MouseExitProc() {
    ExitProc = g.MouseOldExit;
    MouseSetEventHandler(0, MouseHandler);
}

void checkIndex(int16_t n) {
    if (n < 0 || n > MaxMouseEvent) RunError(201);
}

}  // namespace

void MouseOn() {
    if (NoMouse || !driver()) return;
    MouseGetPos(MouseX, MouseY);
    MouseDraw();
}

void MouseOff() {
    if (!driver() || !NoMouse) return;
    PutImage(MouseX, MouseY, g.MouseBackground, CopyPut);
    NoMouse = false;
}

void NibboSetRange() {
    int16_t max = static_cast<int16_t>(PhysicMaxX - MouseSizeX);
    if (!WinMode) max = static_cast<int16_t>(max * 8);
    MouseSetHorizontalRange(0, max);
    MouseSetMickeyRatio(1, 1);
    max = static_cast<int16_t>(PhysicMaxY - MouseSizeY);
    if (!WinMode) max = static_cast<int16_t>(max * 8);
    MouseSetVerticalRange(0, max);
}

void StandartMouseCursor() {
    int X = MouseX, Y = MouseY;
    uint16_t max = GetMaxColor();
    SetColor(WinMode ? max - 2 : max - 4);
    SetLineStyle(SolidLn, 0, ThickWidth);
    Line(X + 1, Y + 1, X + 14, Y + 14);
    Line(X + 1, Y + 1, X + 6, Y + 1);
    Line(X + 1, Y + 1, X + 1, Y + 6);
    PutPixel(X + 7, Y, max - 1);
    PutPixel(X + 8, Y, max - 1);
    PutPixel(X + 7, Y + 1, max - 1);
    PutPixel(X, Y + 7, max - 3);
    PutPixel(X, Y + 8, max - 3);
    PutPixel(X + 1, Y + 7, max - 3);
    SetLineStyle(SolidLn, 0, NormWidth);
}

void NewMouseEvent(int16_t& n) {
    for (int16_t i = 0; i <= MaxMouseEvent; ++i)
        if (MouseAreas[i].Status == sFree) {
            MouseAreas[i].Status = sActive;
            MouseAreas[i].curs = StandartMouseCursor;
            n = i;
            return;
        }
    AddLog("Kesmora: NewMouseEvent: нет свободных строк для нового события мыши.");
    n = -1;  // only reached while the program is already ending
}

void ChangeMouseEvent(int16_t n, TMouseState Status, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                      MouseCursorType curs) {
    checkIndex(n);
    if (Status > sUnActive) RunError(201);
    MouseAreas[n] = {Status, x1, y1, x2, y2, curs};
}

bool MouseEvent(int16_t n) {
    checkIndex(n);
    const TMouseAreaRec& a = MouseAreas[n];
    // Unsigned cursor against signed edges, in a type that holds both.
    int32_t X = MouseX, Y = MouseY;
    return a.Status == sActive && a.x1 <= X + MouseSizeX - 2 && X + 2 <= a.x2 && a.y1 <= Y + MouseSizeY - 2 &&
           Y + 2 <= a.y2;
}

bool TestButton(uint8_t mask) {
    if (g.MouseButtons == kNoDriver) return false;
    return (mask & (g.MouseButtons & 0xFF)) != 0;
}

void SetMouseButton(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t& n, uint8_t colour,
                    const PString& text, MouseCursorType curs) {
    NewMouseEvent(n);
    ChangeMouseEvent(n, sActive, x1, y1, x2, y2, curs);
    SetFillStyle(InterleaveFill, GetMaxColor() / 2);
    Bar(x1, y1, x2, y2);
    SetColor(colour);
    Rectangle(x1, y1, x2, y2);
    MessageMode = true;
    TextOutIntroFontXYPS(x1, x2, y1 + 2, text);
    MessageMode = false;
}

void MouseInit() {
    g = Nibbo{};
    MouseX = MouseY = 100;
    NoMouse = false;
    MouseCursor = StandartMouseCursor;
    g.MouseButtons = static_cast<uint16_t>(~MouseReset());
    if (driver()) {
        g.MouseOldExit = ExitProc;
        ExitProc = MouseExitProc;
        MouseSetEventHandler(meAll, MouseHandler);
        NibboSetRange();
        MouseHideCursor();
        g.MouseBackground = GetMem(ImageSize(0, 0, MouseSizeX, MouseSizeY));
        MouseOn();
        g.MouseOldFullingTime = FullingTime;
        FullingTime = MouseIdle;
    }
    for (auto& a : MouseAreas) a.Status = sFree;
}
