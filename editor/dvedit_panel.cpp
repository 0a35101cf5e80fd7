// dvedit: drawing the shown tab. The nodes by kind with their mouse areas and frames, the
// information and free-space lines, and on the ranges tab the two rulers: the source's seven
// positions and the result's four boundaries, linked to the positions they stand on.
#include <cmath>

#include "editor/dvedit_private.h"
#include "framework/nibbo.h"
#include "platform/graph.h"
#include "viewer/dvwvvw.h"

// Two literals are joined because a hex escape takes every hex digit that follows: written as one,
// \xFF5 would be a single oversized number instead of byte 0xFF and the character 5.
#define ESC(d) "\xFF" #d

namespace {

uint16_t C() { return GetMaxColor(); }

int16_t round16(long double v) {
    v = std::nearbyint(v);
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Names of the positions in the information line.
const ShortString<12> kPosNames[7] = {"Начало", "M " ESC(1) "1", "M " ESC(2) "2", "Курсор",
                                      "M " ESC(3) "A", "M " ESC(4) "B", "Конец"};

// The size is multiplied in 64 bits and then divided by 1024: 44100 frames of 4 bytes are 176400
// bytes, shown as about 172.27.
PString editBlockInfo(const PString& Name, int64_t Frames, int64_t FrameBytes) {
    return ESC(1) + Name + ": " ESC(3) + ValToStr(static_cast<RealType>(Frames), 0x78) +
           " семплов " ESC(1) "/ " ESC(4) + ValToStr(static_cast<RealType>(Frames * FrameBytes) / 1024, 0x78) + " Кб";
}

void drawText(const TEditNode& n, const PString& s) { TextOutIntroFontXYPS(n.x + 10, n.x + 10, n.y + 450, s); }

// A ruler label: evenly spaced by the accumulator, or where Value lies on a 660-pixel ruler.
void editDrawRulerLabel(TEditNode& n, int64_t Value, int64_t Len, int16_t& Acc, int Count) {
    // With no length there is no scale to divide by, so the label is not drawn and keeps its old
    // x.
    if (Len == 0) return;
    // On the proportional ruler 0 lands at 20 and Len at 680; a value a quarter of the way along
    // gives 165 + 20 = 185. The x is stored in the node because the links, the area and the frame
    // are placed from it afterwards.
    n.x = editEvenSpacing ? Acc : static_cast<int16_t>(round16(static_cast<long double>(Value) / Len * 660) + 20);
    // Advances in either mode, so the calls have to come in the labels' order for even spacing to
    // come out right.
    Acc = static_cast<int16_t>(Acc + 700 / Count);
    drawText(n, n.text);
}

// Line from a range label to the position label of its boundary; that label's node.
uint8_t editLinkLabel(uint8_t node) {
    const TEditNode& r = editNodes[node];
    for (uint8_t p = enFirstPosLabel; p <= enLastPosLabel; ++p) {
        const TEditNode& l = editNodes[p];
        if (l.target.index == editRange[r.target.index]) {
            Line(r.x + 10, r.y + 450, l.x + 10, l.y + 466);
            return p;
        }
    }
    return enFirstPosLabel;
}

// One block: its links, and thick lines on both rulers; nothing for an empty block.
void editDrawRange(uint8_t a, uint8_t b) {
    // Compares clamped frames, not indices: two different markers lying past the end of the file
    // both give wvRlen and count as an empty block.
    if (editPos(editRange[editNodes[a].target.index]) == editPos(editRange[editNodes[b].target.index])) return;
    // Thin lines for the links, which editLinkLabel draws as a side effect, then thick ones for
    // the block on both rulers. The width goes back to normal at the end for whatever is drawn
    // next.
    SetLineStyle(SolidLn, 0, NormWidth);
    const TEditNode& la = editNodes[editLinkLabel(a)];
    const TEditNode& lb = editNodes[editLinkLabel(b)];
    SetLineStyle(SolidLn, 0, ThickWidth);
    Line(editNodes[a].x + 10, editNodes[a].y + 450, editNodes[b].x + 10, editNodes[b].y + 450);
    Line(la.x + 10, la.y + 466, lb.x + 10, lb.y + 466);
    SetLineStyle(SolidLn, 0, NormWidth);
}

// The panel's frames, and the busy sign while one of the editor's commands runs.
void editDrawFrames() {
    SetLineStyle(SolidLn, 0, NormWidth);
    SetColor(C() - 3);
    Rectangle(10, 450, 710, 712);
    Line(10, 510, 710, 510);
    if (!editReady) {
        SetColor(C() - 2);
        Rectangle(12, 452, 708, 508);
    }
}

// The sizes of the result's parts in frames: the two blocks and the whole with the insert file;
// the insert file's frames.
int64_t editMeasureBlocks() {
    int32_t a1, a2, b1, b2;
    editSpan(0, 1, a1, a2);
    editSpan(2, 3, b1, b2);
    const int64_t ins = editInsertFrames();
    editBlock1 = int64_t(a2) - a1;
    editBlock2 = int64_t(b2) - b1;
    editTotal = editBlock1 + ins + editBlock2;
    return ins;
}

// The free-space line of the tabs that write a file, in the unit chosen, for the tab's format.
PString editFreeSpaceText() {
    if (editTab != 0 && editTab != 1 && editTab != 4) return {};
    int64_t frameBytes = 1;
    RealType rate = 1;
    if (editTab == 0) frameBytes = int64_t(wvRchanels) * wvRrate, rate = wvRfreq;
    if (editTab == 1) frameBytes = int64_t(editConvRate) * editConvChanels, rate = editConvFreq;
    if (editTab == 4) frameBytes = int64_t(editRecRate) * editRecChanels, rate = editRecFreq;
    if (frameBytes == 0) frameBytes = 1;
    if (rate == 0) rate = 1;
    const RealType f = static_cast<RealType>(wvFreeSpace(editToName));
    if (editFreeUnit == 0) return ESC(3) + ValToStr(f / frameBytes, 0x78) + ESC(1) " семплов";
    if (editFreeUnit == 1) return wvvwSec2Str(f / frameBytes / rate) + ESC(1) " секунд";
    return ESC(4) + ValToStr(f / 1024, 0x78) + ESC(1) " Кб";
}

// The information line of the ranges and conversion tabs.
PString editInfoText(int64_t ins) {
    if (editTab == 0) {
        const int64_t bytes = int64_t(wvRrate) * wvRchanels;
        switch (editRangeInfo) {
            case 0: return editBlockInfo("Первый блок (R1-R2)", editBlock1, bytes);
            case 1: return editBlockInfo("Второй блок (R3-R4)", editBlock2, bytes);
            case 2: return editBlockInfo("Вставляемый файл", ins, bytes);
            case 3: return editBlockInfo("Общий размер", editTotal, bytes);
            default: return ESC(1) "R " + PString(char('1' + editSelRange)) + " \x1A " + kPosNames[editRange[editSelRange]];
        }
    }
    if (editTab == 1) {
        const int64_t bytes = int64_t(editConvRate) * editConvChanels;
        if (editParamInfo != 0) return editBlockInfo("Весь файл", wvRlen, bytes);
        int32_t from, to;
        editMarkSpan(from, to);
        return editBlockInfo("Блок M 1-" ESC(4) "M B" ESC(1), int64_t(to) - from, bytes);
    }
    return {};
}

// What one node's drawing needs besides the node.
struct TPanelTexts {
    PString info, freeText;
    int64_t ins;
    int16_t posAcc = 50, rangeAcc = 87;  // the evenly spaced labels' next x
};

// Draws a node by its kind; the number of characters beside its caption that its area covers.
int editDrawNode(TEditNode& n, TPanelTexts& t) {
    switch (n.kind) {
        case nkFileName:
            drawText(n, n.text + ": " + *n.target.name);
            return static_cast<int>(Length(*n.target.name));
        case nkWord:
        case nkWordToggle:
            drawText(n, n.text + ":  " + ValToStr(*n.target.word, 0x68));
            return 9;
        case nkFilter: {
            const auto& name = wvFilters[*n.target.filter <= wvfl180 ? *n.target.filter : wvflNothing].Name;
            drawText(n, n.text + ": " + name);
            return static_cast<int>(Length(name)) + 3;
        }
        case nkAcl: {
            const auto& name = ioACLNames[*n.target.acl <= aclOptimal ? *n.target.acl : aclNone];
            drawText(n, n.text + ":       " + name);
            return static_cast<int>(Length(name)) + 9;
        }
        case nkButton:
        case nkText: drawText(n, n.text); return 0;
        case nkRangeInfo:
        case nkParamInfo:
            drawText(n, n.text + t.info);
            return static_cast<int>(Length(t.info));
        case nkFreeSpace:
            drawText(n, n.text + t.freeText);
            return static_cast<int>(Length(t.freeText));
        case nkSpacing:
            drawText(n, n.text + ": " ESC(2));
            TextOutIntroFont(editEvenSpacing ? PString("Нет") : PString("Да "));
            return 9;
        case nkPosPrev:
        case nkPosNext:
        case nkRangePrev:
        case nkRangeNext:
            if (wvRlen != 0) drawText(n, n.text);
            return 0;
        case nkPosLabel: editDrawRulerLabel(n, editPos(n.target.index), wvRlen, t.posAcc, 7); return 0;
        case nkRangeLabel: {
            SetColor(n.target.index == editSelRange ? C() - 5 : C() / 3);
            const int64_t v[4] = {0, editBlock1, editBlock1 + t.ins, editTotal};
            editDrawRulerLabel(n, v[n.target.index], editTotal, t.rangeAcc, 4);
            return 0;
        }
    }
    return 0;
}

// A drawn node's mouse area over its text, and the frame of the buttons and the labels drawn.
void editPlaceNodeArea(const TEditNode& n, int extra) {
    int chars = static_cast<int>(Length(n.text)) + extra;
    if (n.kind >= nkPosLabel && n.kind <= nkRangeNext) chars = 3;
    const int half = chars * 8 / 2;
    const int cx = n.x + 10;
    ChangeMouseEvent(n.event, sActive, static_cast<int16_t>(cx - half), static_cast<int16_t>(n.y + 450),
                     static_cast<int16_t>(cx + half), static_cast<int16_t>(n.y + 466), editCursor);
    // A label's frame only around a label drawn: a range label left at an old x (x 0 before
    // its first drawing) would get a frame reaching out of the panel.
    if (n.kind == nkButton || (n.kind == nkPosLabel && wvRlen != 0) ||
        (n.kind == nkRangeLabel && wvRlen != 0 && editTotal != 0)) {
        SetColor(C() / 3);
        Rectangle(cx - half - 3, n.y + 447, cx + half + 3, n.y + 469);
    }
}

// The ranges tab's blocks on both rulers, and the insert file's line between them.
void editDrawBlocks() {
    if (editTab != 0 || wvRlen == 0) return;
    SetColor(C());
    editDrawRange(enR1, enR2);
    editDrawRange(enR3, enR4);
    if (!editInsertName.empty()) {
        SetLineStyle(SolidLn, 0, ThickWidth);
        SetColor(C() - 3);
        Line(editNodes[enR2].x + 10, editNodes[enR2].y + 450, editNodes[enR3].x + 10, editNodes[enR3].y + 450);
        SetLineStyle(SolidLn, 0, NormWidth);
    }
}

}  // namespace

void editDrawPanel() {
    editDrawFrames();
    TPanelTexts t;
    t.ins = editMeasureBlocks();
    t.freeText = editFreeSpaceText();
    t.info = editInfoText(t.ins);
    for (TEditNode& n : editNodes) {
        if (!(n.modes & (1u << editTab))) continue;
        MessageMode = n.kind != nkText;
        const int extra = editDrawNode(n, t);
        MessageMode = false;
        if (n.kind != nkText) editPlaceNodeArea(n, extra);
    }
    editDrawBlocks();
}
