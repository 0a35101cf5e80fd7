// Graphics library: the BGI-style routines the program calls. Coordinates are relative to the
// current viewport; drawing is clipped to it when clipping is on. Colours are palette indices
// (masked to the mode's colour count). Pixels land in the machine's VGA framebuffer.
//
// Display driver: InstallUserDriver("bgi256", nullptr) registers the name; InitGraph then reads
// the driver file NAME.bgi (tried as given, then lower case, then upper case) from path (empty:
// the current directory). The build writes build/bgi256.bgi with these modes:
//   2 = 1024 x 768, 256 colours (GetMaxColor 255)   3 = 1024 x 768, 16 colours (GetMaxColor 15)
// The file is text: a first line "DUVO display driver 1", then lines "mode N WIDTH HEIGHT COLOURS"
// (COLOURS 16 or 256); "#" starts a comment line.
//
// Cost under the virtual clock: machine::cost::kCall per routine plus machine::cost::kPixel per
// pixel written or read by it.
#pragma once
#include <cstdint>

#include "platform/shortstr.h"

// GraphResult codes.
constexpr int grOk = 0, grNoInitGraph = -1, grNotDetected = -2, grFileNotFound = -3, grInvalidDriver = -4,
              grNoLoadMem = -5, grNoScanMem = -6, grNoFloodMem = -7, grFontNotFound = -8, grNoFontMem = -9,
              grInvalidMode = -10, grError = -11, grIOerror = -12, grInvalidFont = -13, grInvalidFontNum = -14,
              grInvalidDeviceNum = -15, grInvalidVersion = -18;

// Line styles and widths.
constexpr uint16_t SolidLn = 0, DottedLn = 1, CenterLn = 2, DashedLn = 3, UserBitLn = 4;
constexpr uint16_t NormWidth = 1, ThickWidth = 3;
// Fill patterns.
constexpr uint16_t EmptyFill = 0, SolidFill = 1, LineFill = 2, LtSlashFill = 3, SlashFill = 4, BkSlashFill = 5,
                   LtBkSlashFill = 6, HatchFill = 7, XHatchFill = 8, InterleaveFill = 9, WideDotFill = 10,
                   CloseDotFill = 11, UserFill = 12;
// Text.
constexpr uint16_t DefaultFont = 0, HorizDir = 0, VertDir = 1;
constexpr uint16_t LeftText = 0, CenterText = 1, RightText = 2, BottomText = 0, TopText = 2;
// PutImage operations.
constexpr uint16_t NormalPut = 0, CopyPut = 0, XORPut = 1, OrPut = 2, AndPut = 3, NotPut = 4;
constexpr bool ClipOn = true, ClipOff = false;

// Installs a driver by name; returns its driver number, or a negative GraphResult code.
int InstallUserDriver(const PString& name, void* autoDetect);
// Loads the driver file (found in path) and enters the mode. Sets GraphResult.
void InitGraph(int& driver, int& mode, const PString& path);
// Leaves graphics mode; calling it when graphics mode is not on does nothing.
void CloseGraph();
int GraphResult();  // the last error code; reading it resets it to grOk
// The driver file (directory and name) the last InitGraph did not find; empty once one was
// found. A look that costs no machine time, for the host.
PString GraphMissingDriverFile();
PString GraphErrorMsg(int code);

int GetMaxX();
int GetMaxY();
uint16_t GetMaxColor();
void SetColor(uint16_t color);
uint16_t GetColor();
void SetBkColor(uint16_t color);  // the index ClearDevice and the 0 bits of fill patterns use
uint16_t GetBkColor();
void ClearDevice();

void PutPixel(int x, int y, uint16_t color);  // inline below: the short path of a drawn pixel
uint16_t GetPixel(int x, int y);
void Line(int x1, int y1, int x2, int y2);
void Rectangle(int x1, int y1, int x2, int y2);
void Bar(int x1, int y1, int x2, int y2);
void Bar3D(int x1, int y1, int x2, int y2, uint16_t depth, bool top);
void Circle(int x, int y, uint16_t radius);
void FloodFill(int x, int y, uint16_t border);
void SetLineStyle(uint16_t style, uint16_t pattern, uint16_t thickness);
void SetFillStyle(uint16_t pattern, uint16_t color);
void SetViewPort(int x1, int y1, int x2, int y2, bool clip);

void SetTextStyle(uint16_t font, uint16_t direction, uint16_t charSize);
void SetTextJustify(uint16_t horiz, uint16_t vert);
void OutTextXY(int x, int y, const PString& text);
int TextWidth(const PString& text);
// The 8 rows of a character of the built-in 8 x 8 font (code page 866), MSB leftmost; a plain
// look-up that costs no machine time.
const uint8_t* DefaultFontGlyph(uint8_t ch);
int TextHeight(const PString& text);

// Bytes needed to save a rectangle; 0 when the classic library could not hold it (64 KB).
uint32_t ImageSize(int x1, int y1, int x2, int y2);
void GetImage(int x1, int y1, int x2, int y2, void* bitmap);
void PutImage(int x, int y, const void* bitmap, uint16_t op);

// PutPixel's short path, inline where the font and the wave window call it by the hundred
// thousand: a pixel inside the drawable area, while nothing falls due, costs no call. The
// library fills this in after a pixel drawn the long way and owns its one disarm (width 0),
// which it calls at its other routines and the machine calls at every change of what the path
// does not check itself (machine/short_path.h). The charge is the one the long path makes.
namespace graph_short {
struct Pixel {
    // Inside the drawable area: x + offX below width and y + offY below height.
    int64_t offX = 0, offY = 0;
    uint64_t width = 0, height = 0;
    int64_t cornerX = 0, cornerY = 0;  // the drawable area's corner on the screen
    uint8_t* frame = nullptr;
    uint8_t* tiles = nullptr;  // the VGA's written tiles (armed only after a pixel marked one)
    int64_t stride = 0, across = 0;
    // The machine's charge, as its hot path takes it: the sum before the next event.
    int64_t* now = nullptr;
    const int64_t* next = nullptr;
    uint8_t mask = 0;
};
constexpr int kTileXShift = 5, kTileYShift = 4;
constexpr int64_t kCost = 1005;  // the call and its pixel, ns
extern Pixel gPixel;
inline void disarm() { gPixel.width = 0; }
void putPixelLong(int x, int y, uint16_t color);
}  // namespace graph_short

inline void PutPixel(int x, int y, uint16_t color) {
    const graph_short::Pixel& p = graph_short::gPixel;
    const uint64_t dx = static_cast<uint64_t>(int64_t(x) + p.offX), dy = static_cast<uint64_t>(int64_t(y) + p.offY);
    if (dx < p.width && dy < p.height) {
        int64_t* const now = p.now;
        const int64_t t = *now + graph_short::kCost;
        if (t < *p.next) {
            using namespace graph_short;
            // Everything read before the first store (a byte store may alias any of it).
            const int64_t px = int64_t(dx) + p.cornerX, py = int64_t(dy) + p.cornerY;
            uint8_t* const at = p.frame + (py * p.stride + px);
            uint8_t* const tile = p.tiles + ((py >> kTileYShift) * p.across + (px >> kTileXShift));
            const auto v = static_cast<uint8_t>(color & p.mask);
            *now = t;
            *at = v;
            *tile = 1;
            return;
        }
    }
    graph_short::putPixelLong(x, y, color);
}
