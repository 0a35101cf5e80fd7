// qor: text in the program's 8x16 bitmap font, and the one-line text and number input boxes.
// Inside a string, FFh s selects colour GetMaxColor + 48 - s ("\xFF2" light red), 08h moves one
// cell back; TextOutIntroFontXYPS also breaks lines at "\".
#pragma once
#include <cstdint>

#include "framework/kesminfo.h"
#include "platform/shortstr.h"

constexpr int XSizeIntroFont = 7;   // last column of a glyph
constexpr int YSizeIntroFont = 15;  // last row of a glyph

extern uint8_t IntroFontGlyphs[4096];  // row r of code c is byte c * 16 + r
extern int16_t XCoordIntroFont;        // left column of the next glyph
extern int16_t YCoordIntroFont;        // top row of the next glyph
extern int16_t LastXCoord;             // x last given to TextOutIntroFontXY, before centring
extern bool MessageMode;               // centre the text on its x (callers set it and clear it)
extern bool IntroColorPending;         // an FFh was met: the next byte selects the colour

void LoadIntroFont();  // the unit's initialisation: reads the font file FontName
void TextOutIntroFont(const PString& s);
void TextOutIntroFontXY(int16_t x, int16_t y, const PString& s);
void jkl(const PString& s);  // next line, at LastXCoord, 16 pixels lower
void TextOutIntroFontXYPS(int16_t x1, int16_t x2, int16_t y, const PString& s);

// Input boxes. The box saves the screen under it, edits until Enter or Esc and puts the screen
// back; no idle chain runs while it is open. Byte 01h in the text places the cursor.
constexpr int LenStr = 32;
using TStr = ShortString<LenStr>;
extern uint8_t EnterCursor;  // characters ahead of the cursor; kept from one box to the next

// True: cancelled with Esc, s unchanged. False: confirmed with Enter, s is the edited text.
bool EnterString(TStr& s, const PString& prompt, int16_t x, int16_t y);
// Edits v through its ValToStr text in the given format; reopens at the first character that
// does not convert. v is set from the text after every closing, also after Esc.
bool EnterValue(RealType& v, const PString& prompt, int16_t x, int16_t y, uint8_t format);
