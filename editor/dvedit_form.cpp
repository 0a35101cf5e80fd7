// dvedit: the form. The node table of the five tabs, the editor's state with its initial
// values, the positions and ranges, and the form's own operations: tab buttons, hiding the
// panel and the mouse areas.
#include <algorithm>

#include "editor/dvedit_private.h"
#include "framework/nibbo.h"
#include "platform/graph.h"
#include "viewer/dvwvvw.h"

// The colour escape of the bitmap font: colour GetMaxColor - d.
#define ESC(d) "\xFF" #d

// The table's file name nodes point at these three strings, so a name changed here shows at the
// next drawing of the panel.
TStr editBaseName, editToName, editInsertName;
uint8_t editShown;
bool editEvenSpacing;
bool editReady;
uint8_t editTab;
uint16_t editConvRate, editConvChanels, editConvFreq;
wvtFilterIndex editConvFilter;
uint16_t editRecRate, editRecChanels, editRecFreq;
int32_t editTop;
// Each element is an index into editPositions, not a frame number. Elements 0 and 1 bound the
// first block of the result, 2 and 3 the second.
uint8_t editRange[4];
// The entries point at live variables of the viewer and the wave unit, so a boundary follows its
// marker when that moves. The order is shared by the position labels' index, the presets and the
// position names of the information line; change them together.
int32_t* const editPositions[7] = {&editTop, &wvvwT1, &wvvwT2, &wvvwPos, &wvvwM1, &wvvwM2, &wvRlen};
uint8_t editSelRange;
uint8_t editParamInfo;
uint8_t editRangeInfo;
uint8_t editFreeUnit;
// Chosen by editTabSelect and copied to editTab by editIdle, after the old tab's areas have been
// switched off.
uint8_t editPendingTab;
bool editRedraw;
int64_t editBlock1, editBlock2, editTotal;
FullingTimeType editOldIdle;
ExitProcType editOldExit;
tEditDeadline editNextTick, editProgressTick;

// Working copy of kNodes. The enum in dvedit_private.h names nodes by their place here, so a node
// inserted or moved in the table means renumbering those constants.
TEditNode editNodes[editNodeCount];

namespace {

// Bit m stands for tab m, as tested by modes & (1u << editTab): T3 is 8 = 1 << 3, and TAll is 1 +
// 2 + 4 + 8 + 16 = 31.
constexpr uint8_t T0 = 1, T1 = 2, T2 = 4, T3 = 8, T4 = 16, TAll = 31;

// Each of these helpers fills one member of the target and leaves the others null or 0. The member
// has to suit the node's kind, because a click and the drawing use the pointer without testing it.
tEditTarget nameOf(TStr& v) { return {.name = &v}; }
tEditTarget wordOf(uint16_t& v) { return {.word = &v}; }
tEditTarget filterOf(wvtFilterIndex& v) { return {.filter = &v}; }
tEditTarget aclOf(iotAutoCtrlLevel& v) { return {.acl = &v}; }
tEditTarget call(tEditHandler h) { return {.handler = h}; }
tEditTarget index(uint8_t i) { return {.index = i}; }

// The table as the program starts; the labels' x and the tab buttons' colours change later.
const TEditNode kNodes[editNodeCount] = {
    {230, 10, ESC(1) "Редактирование диапазонов", TAll, nkButton, 0, call(editTabSelect)},
    {170, 72, ESC(4) "Копировать", T0, nkButton, 0, call(editPreset)},
    {360, 72, ESC(4) "Удалить", T0, nkButton, 0, call(editPreset)},
    {537, 72, ESC(4) "Вставить", T0, nkButton, 0, call(editPreset)},
    {20, 102, ESC(2) "\x1B", T0, nkPosPrev, 0, {}},
    {80, 102, ESC(5) "Подобие", T0, nkSpacing, 0, {}},
    {0, 127, ESC(5) "Top", T0, nkPosLabel, 0, index(0)},
    {0, 127, ESC(5) "M " ESC(1) "1", T0, nkPosLabel, 0, index(1)},
    {0, 127, ESC(5) "M " ESC(2) "2", T0, nkPosLabel, 0, index(2)},
    {0, 127, ESC(5) "Cur", T0, nkPosLabel, 0, index(3)},
    {0, 127, ESC(5) "M " ESC(3) "A", T0, nkPosLabel, 0, index(4)},
    {0, 127, ESC(5) "M " ESC(4) "B", T0, nkPosLabel, 0, index(5)},
    {0, 127, ESC(5) "End", T0, nkPosLabel, 0, index(6)},
    {680, 102, ESC(2) "\x1A", T0, nkPosNext, 0, {}},
    {20, 207, ESC(2) "\x1B", T0, nkRangePrev, 0, {}},
    {0, 182, "R 1", T0, nkRangeLabel, 0, index(0)},
    {0, 182, "R 2", T0, nkRangeLabel, 0, index(1)},
    {0, 182, "R 3", T0, nkRangeLabel, 0, index(2)},
    {0, 182, "R 4", T0, nkRangeLabel, 0, index(3)},
    {680, 207, ESC(2) "\x1A", T0, nkRangeNext, 0, {}},
    {525, 232, ESC(2) "Обработать !", T0, nkButton, 0, call(editProcess)},
    {470, 10, ESC(5) "Редактирование параметров", TAll, nkButton, 0, call(editTabSelect)},
    {175, 132, ESC(4) "Байт на семпл    ", T1, nkWordToggle, 0, wordOf(editConvRate)},
    {525, 132, ESC(4) "Каналов          ", T1, nkWordToggle, 0, wordOf(editConvChanels)},
    {175, 162, ESC(4) "Семплов в секунду", T1, nkWord, 0, wordOf(editConvFreq)},
    {525, 162, ESC(4) "Конверсия", T1, nkFilter, 0, filterOf(editConvFilter)},
    {494, 232, ESC(2) "Go: " ESC(1) "M 1.." ESC(4) "M B", T1, nkButton, 0, call(editProcess)},
    {637, 232, ESC(2) "Go: Все", T1, nkButton, 0, call(editProcess)},
    {20, 92, ESC(5) "Управление:\\\"s\"   - стоп\\LAlt  - пауза", T2 | T3 | T4, nkText, 0, {}},
    {190, 35, ESC(5) "Воспроизведение", TAll, nkButton, 0, call(editTabSelect)},
    {20, 140, ESC(5) "\"p\"   - от курсора до конца", T2, nkText, 0, {}},
    {20, 156,
     ESC(5) "\"f\"   - от " ESC(1) "M 1" ESC(5) " до " ESC(2) "M 2" ESC(5) "\\\"g\"   - от " ESC(3) "M A " ESC(5)
            "до " ESC(4) "M B",
     T2, nkText, 0, {}},
    {20, 188, ESC(5) "\"h\"   - от " ESC(1) "M 1" ESC(5) " до " ESC(4) "M B" ESC(5), T2, nkText, 0, {}},
    {20, 204, ESC(5) "LCtrl - запретить график\\RCtrl - обязательно график", T2, nkText, 0, {}},
    {470, 162, ESC(4) "Конверсия", T2, nkFilter, 0, filterOf(ioPlayFL)},
    {388, 35, ESC(5) "Обратная связь", TAll, nkButton, 0, call(editTabSelect)},
    {20, 140, ESC(5) "\"l\"   - старт", T3, nkText, 0, {}},
    {400, 122, ESC(4) "Конверсия", T3, nkFilter, 0, filterOf(ioLoopFL)},
    {400, 162, ESC(4) "АРУ", T3, nkAcl, 0, aclOf(ioLoopACL)},
    {546, 35, ESC(5) "Запись", TAll, nkButton, 0, call(editTabSelect)},
    {20, 140, ESC(5) "\"r\"   - старт", T4, nkText, 0, {}},
    {400, 92, ESC(4) "Байт на семпл    ", T4, nkWordToggle, 0, wordOf(editRecRate)},
    {400, 114, ESC(4) "Каналов          ", T4, nkWordToggle, 0, wordOf(editRecChanels)},
    {400, 136, ESC(4) "Семплов в секунду", T4, nkWord, 0, wordOf(editRecFreq)},
    {400, 158, ESC(4) "Конверсия", T4, nkFilter, 0, filterOf(ioRecFL)},
    {400, 180, ESC(4) "АРУ", T4, nkAcl, 0, aclOf(ioRecACL)},
    {350, 97, ESC(3) "Исходный файл", T0 | T1 | T2, nkFileName, 0, nameOf(editBaseName)},
    {220, 207, ESC(3) "Результирующий файл", T0 | T1 | T4, nkFileName, 0, nameOf(editToName)},
    {350, 157, ESC(3) "Файл для вставки", T0, nkFileName, 0, nameOf(editInsertName)},
    {220, 232, "", T0, nkRangeInfo, 0, {}},
    {220, 232, "", T1, nkParamInfo, 0, {}},
    {525, 207, ESC(1) "Свободно: ", T0 | T1 | T4, nkFreeSpace, 0, {}},
};

// The tab each tab button shows.
int tabOf(uint8_t node) {
    switch (node) {
        case enTabRanges: return 0;
        case enTabParams: return 1;
        case enTabPlay: return 2;
        case enTabLoop: return 3;
        case enTabRec: return 4;
        default: return -1;
    }
}

}  // namespace

// Besides setting the values, the copy puts every node's event back to 0, so a call after
// editRegisterAreas would lose the event values held by then. Tab 0 has to be the start here,
// since its button is the one the table colours with 1.
void editResetForm() {
    std::copy(std::begin(kNodes), std::end(kNodes), std::begin(editNodes));
    editBaseName = "noname0.wav";
    editToName = "noname1.wav";
    editInsertName = "noname2.wav";
    editShown = 1;
    editEvenSpacing = true;
    editReady = true;
    editTab = 0;
    editConvRate = 2, editConvChanels = 2, editConvFreq = 44100;
    editConvFilter = wvflNothing;
    editRecRate = 2, editRecChanels = 2, editRecFreq = 44100;
    editTop = 0;
    // The start boundaries keep Top to M 1 and M B to End, leaving out what lies between the two
    // markers.
    editRange[0] = 0, editRange[1] = 1, editRange[2] = 5, editRange[3] = 6;
    editSelRange = 0;
    editParamInfo = 1;
    editRangeInfo = 3;
    editFreeUnit = 0;
    editNextTick = {};
    editProgressTick = {};
    editPendingTab = 0;
    editRedraw = false;
    editBlock1 = editBlock2 = editTotal = 0;
}

// With wvRlen 3000 a marker at 5000 gives 3000 and one at -20 gives 0. The upper limit is itself
// held at 0 or more, because std::clamp needs its low bound not to exceed the high one.
int32_t editPos(uint8_t i) { return std::clamp<int32_t>(*editPositions[i], 0, std::max<int32_t>(wvRlen, 0)); }

// The boundaries themselves stay as they are; putting them in order is left to editOrderRange.
void editSpan(uint8_t i, uint8_t j, int32_t& from, int32_t& to) {
    int32_t a = editPos(editRange[i]), b = editPos(editRange[j]);
    from = std::min(a, b);
    to = std::max(a, b);
}

void editMarkSpan(int32_t& from, int32_t& to) {
    // The pairs change places when marker 1 lies after marker B (editOrderMarks).
    const bool swapped = wvvwT1 > wvvwM2;
    const int32_t len = std::max<int32_t>(wvRlen, 0);
    // The test for the swap uses the markers as stored, and clamping comes after it. With M 1 at
    // 900, M 2 at 950, M A at 100, M B at 300 and 1000 frames, 900 > 300 counts as swapped, so the
    // span runs from M A's 100 to M 2's 950.
    int32_t a = std::clamp<int32_t>(swapped ? wvvwM1 : wvvwT1, 0, len);
    int32_t b = std::clamp<int32_t>(swapped ? wvvwT2 : wvvwM2, 0, len);
    from = std::min(a, b);
    to = std::max(a, b);
}

// The name decides, not the length: with an empty name wvIlen is ignored, whatever value it holds.
int32_t editInsertFrames() { return editInsertName.empty() ? 0 : wvIlen; }

bool editNameUsable(const PString& s) {
    if (Length(s) > TStr::capacity()) return false;
    // Characters of these strings count from 1. An empty name passes the test, and for the insert
    // file it means that nothing is inserted.
    for (size_t i = 1; i <= Length(s); ++i)
        if (s[i] < 0x20) return false;
    return true;
}

// Notes the choice and recolours the buttons but draws nothing. editIdle, which runs it through
// the node's handler, then hides the old tab, switches editTab and draws the new one.
void editTabSelect(uint8_t Node) {
    const int tab = tabOf(Node);
    if (tab < 0) return;
    if (tab == editTab) {
        // The shown tab was clicked again: editIdle set this flag before the click was served, and
        // clearing it spares a redraw that would change nothing.
        editRedraw = false;
        return;
    }
    editPendingTab = static_cast<uint8_t>(tab);
    // Character 1 of a tab caption is the escape byte 0xFF and character 2 its colour digit. All
    // five buttons go back to 5 before the chosen one gets 1, so a tab caption must keep starting
    // with an ESC.
    for (uint8_t n : {enTabRanges, enTabParams, enTabPlay, enTabLoop, enTabRec}) editNodes[n].text[2] = '5';
    editNodes[Node].text[2] = '1';
}

void editHidePanel() {
    // The nodes are picked by editTab, so this has to run while editTab still names the drawn tab.
    // Otherwise the old tab's areas would stay live under the new one.
    for (auto& n : editNodes)
        if (n.modes & (1u << editTab)) ChangeMouseEvent(n.event, sUnActive, 0, 0, 0, 0, nullptr);
    SetFillStyle(SolidFill, 0);
    // The same rectangle that editDrawPanel frames, filled with colour 0. The drawing does not
    // clear its ground, so old captions would show through without this.
    Bar(10, 450, 710, 712);
}

void editRegisterAreas() {
    // An area is live only once its node is drawn (static texts never).
    for (auto& n : editNodes) {
        // Nodes of all five tabs get an area here, once; editDrawPanel later gives the shown ones
        // their coordinates and cursor, and editHidePanel takes them away again.
        NewMouseEvent(n.event);
        ChangeMouseEvent(n.event, sUnActive, 0, 0, 0, 0, nullptr);
    }
}
