#include "framework/qor.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "framework/kesmora.h"
#include "platform/dos.h"
#include "platform/graph.h"

uint8_t IntroFontGlyphs[4096];
int16_t XCoordIntroFont = 0;
int16_t YCoordIntroFont = 0;
int16_t LastXCoord = 0;
bool MessageMode = false;
bool IntroColorPending = false;
uint8_t EnterCursor = 32;

namespace {

File IntroFontFile;

void DrawIntroChar(uint8_t c) {
    if (c == 0x08) {
        XCoordIntroFont = static_cast<int16_t>(XCoordIntroFont - 8);
        return;
    }
    if (IntroColorPending) {
        IntroColorPending = false;
        // A selector past GetMaxColor + 48 would give no colour: the colour stays.
        int color = GetMaxColor() + 48 - c;
        if (color >= 0) SetColor(static_cast<uint16_t>(color));
        return;
    }
    if (c == 0xFF) {
        IntroColorPending = true;
        return;
    }
    uint16_t color = GetColor();
    const uint8_t* g = IntroFontGlyphs + c * 16;
    const int x = XCoordIntroFont, y = YCoordIntroFont;
    for (int r = 0; r <= YSizeIntroFont; ++r) {
        unsigned b = g[r] >> (7 - XSizeIntroFont);  // from the rightmost column drawn leftwards
        for (int k = XSizeIntroFont; k >= 0; --k, b >>= 1) PutPixel(x + k, y + r, b & 1 ? color : 0);
    }
    XCoordIntroFont = static_cast<int16_t>(XCoordIntroFont + 8);
}

}  // namespace

void LoadIntroFont() {
    Assign(IntroFontFile, FontName);
    Reset(IntroFontFile, sizeof IntroFontGlyphs);
    BlockRead(IntroFontFile, IntroFontGlyphs, 1);
    Close(IntroFontFile);
}

void TextOutIntroFont(const PString& s) {
    for (size_t i = 1; i <= Length(s); ++i) DrawIntroChar(s[i]);
}

void TextOutIntroFontXY(int16_t x, int16_t y, const PString& s) {
    LastXCoord = x;
    if (MessageMode) {
        uint8_t n = static_cast<uint8_t>(Length(s));
        for (size_t i = 1; i <= Length(s); ++i)
            if (s[i] == 0xFF) n = static_cast<uint8_t>(n - 2);
        x = static_cast<int16_t>(x - 4 * n);
    }
    XCoordIntroFont = x;
    YCoordIntroFont = y;
    TextOutIntroFont(s);
}

void jkl(const PString& s) {
    XCoordIntroFont = LastXCoord;
    YCoordIntroFont = static_cast<int16_t>(YCoordIntroFont + 16);
    TextOutIntroFont(s);
}

void TextOutIntroFontXYPS(int16_t x1, int16_t x2, int16_t y, const PString& s) {
    int16_t x = MessageMode ? static_cast<int16_t>(x1 + (x2 - x1) / 2) : x1;
    size_t start = 1;
    for (size_t i = 1; i <= Length(s) + 1; ++i) {
        bool end = i > Length(s);
        if (!end && s[i] != '\\') continue;
        if (end && i == start) break;  // nothing after the last break
        TextOutIntroFontXY(x, y, Copy(s, static_cast<int>(start), static_cast<int>(i - start)));
        y = static_cast<int16_t>(y + 16);
        start = i + 1;
    }
}

// ---- input boxes ----

namespace {

// The number in t: leading blanks, a sign, digits with an optional "." and fraction, an
// optional exponent. Returns 0 when all of t converts, else the position of the first character
// that does not (one past the end when t stops too early).
int convertValue(const TStr& t, RealType& v) {
    std::string s(t.view());
    size_t i = 0, n = s.size();
    auto digits = [&] {
        size_t from = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    v = 0;
    while (i < n && s[i] == ' ') ++i;
    size_t numStart = i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return static_cast<int>(i) + 1;
    if (i < n && s[i] == '.') {
        ++i;
        if (!digits()) return static_cast<int>(i) + 1;
    }
    size_t expAt = i;
    if (i < n && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return static_cast<int>(i) + 1;
    }
    if (i < n) return static_cast<int>(i) + 1;
    long double r = std::strtold(s.c_str() + numStart, nullptr);
    if (!std::isfinite(r)) return static_cast<int>(expAt) + 1;  // exponent out of range
    v = r;
    return 0;
}

}  // namespace

bool EnterString(TStr& s, const PString& prompt, int16_t x, int16_t y) {
    int w = 8 * (static_cast<int>(Length(prompt)) + 33) + 10;
    int bx = x - 5, by = y - 5;
    if (bx < 0) {
        bx = 0;
        x = 5;
    }
    if (bx + w > GetMaxX()) {
        bx = GetMaxX() - w;
        x = static_cast<int16_t>(bx + 5);
    }
    if (by < 0) {
        by = 0;
        y = 5;
    }
    if (by + 26 > GetMaxY()) {
        by = GetMaxY() - 26;
        y = static_cast<int16_t>(by + 5);
    }

    uint32_t size = ImageSize(bx, by, bx + w, by + 26);
    if (size == 0) {
        AddLog("Qor: ImageSize bug.");
        return true;  // the log ends the program; reached only while it is ending already
    }
    if (MaxAvail() < size) {
        AddLog("Qor: Not enough memory for the input box.");
        return true;
    }
    void* saved = GetMem(size);
    GetImage(bx, by, bx + w, by + 26, saved);

    SetColor(GetMaxColor() - 2);
    SetLineStyle(SolidLn, 0, ThickWidth);
    SetFillStyle(WideDotFill, GetMaxColor() / 2);
    Bar3D(bx + 1, by + 1, bx + w - 1, by + 25, 0, false);
    SetLineStyle(SolidLn, 0, NormWidth);

    TStr t = s;
    TextOutIntroFontXY(x, y, prompt);
    int16_t fx = XCoordIntroFont, fy = YCoordIntroFont;

    int mark = Pos(char(0x01), t);
    if (mark > 0) {
        EnterCursor = static_cast<uint8_t>(mark);
        StrDelete(t, mark, 1);
    }
    if (EnterCursor > Length(t)) EnterCursor = static_cast<uint8_t>(Length(t));

    bool pressed = false;
    uint8_t c;
    for (;;) {
        SetColor(pressed ? GetMaxColor() - 1 : GetMaxColor() - 4);
        PString field = t;
        while (Length(field) < LenStr + 1) field += ' ';
        TextOutIntroFontXY(fx, fy, field);
        SetFillStyle(SolidFill, GetMaxColor());
        Bar(fx + 8 * EnterCursor, fy + 13, fx + 8 * EnterCursor + 7, fy + 15);

        KeyInResult = 0;
        while (KeyInResult == 0) KeyIn();
        c = KeyInRes[0];
        uint8_t k = KeyInRes[1];

        if (c == 0 || (c == 0xE0 && k != 0)) {
            switch (k) {
                case 0x4B:
                    if (EnterCursor > 0) --EnterCursor;
                    break;
                case 0x4D:
                    if (EnterCursor < Length(t)) ++EnterCursor;
                    break;
                case 0x47: EnterCursor = 0; break;
                case 0x4F: EnterCursor = static_cast<uint8_t>(Length(t)); break;
                case 0x53:
                    if (EnterCursor < Length(t)) StrDelete(t, EnterCursor + 1, 1);
                    break;
                default: break;
            }
        } else if (c == 0x0D) {
            s = t;
        } else if (c == 0x08) {
            if (EnterCursor > 0) {
                StrDelete(t, EnterCursor, 1);
                --EnterCursor;
            }
        } else if (EnterCursor != LenStr) {
            if (!pressed) {
                t = TStr(static_cast<char>(c));
                EnterCursor = 1;
            } else {
                ++EnterCursor;
                StrInsert(PString(static_cast<char>(c)), t, EnterCursor);  // a full text loses its last character
            }
        }
        pressed = true;
        if (c == 0x0D || c == 0x1B) break;
    }

    KeyInResult = 0;
    PutImage(bx, by, saved, CopyPut);
    FreeMem(saved, size);
    return c == 0x1B;
}

bool EnterValue(RealType& v, const PString& prompt, int16_t x, int16_t y, uint8_t format) {
    TStr t = ValToStr(v, format);
    bool r;
    int p;
    do {
        r = EnterString(t, prompt, x, y);
        p = convertValue(t, v);
        if (p != 0) StrInsert(PString(char(0x01)), t, p);  // the mark ahead of the bad character
    } while (p != 0 && !r);
    return r;
}
