// dvedit: input. The idle procedure serves left clicks on the form, refreshes the panel after
// the viewer has redrawn and starts playback, recording and loopback from single keys; the
// presets, the processing buttons with their progress bar, number entry, boundary order and
// the hover cursor.
#include <algorithm>
#include <cmath>

#include "editor/dvedit_private.h"
#include "framework/nibbo.h"
#include "platform/bios.h"
#include "platform/graph.h"
#include "viewer/dvwvvw.h"

namespace {

uint16_t C() { return GetMaxColor(); }

// Rounds to a whole number and holds the result within 16 bits: 40000 becomes 32767. A NaN would
// pass both comparisons and reach the cast, so the caller has to keep it out.
int16_t round16(long double v) {
    v = std::nearbyint(v);
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// A left click on node n of the shown tab.
void act(uint8_t n) {
    TEditNode& node = editNodes[n];
    switch (node.kind) {
        case nkFileName: {
            if (!editReady) break;
            // The box edits a copy, so a true return from EnterString or an unusable name leaves
            // the old name in place.
            TStr s = *node.target.name;
            if (EnterString(s, node.text + " - ", static_cast<int16_t>(node.x + 10), static_cast<int16_t>(node.y + 450)))
                break;
            if (!editNameUsable(s)) break;  // a control byte would break the settings file
            *node.target.name = s;
            editNewFiles(n != enToName);
            break;
        }
        case nkWord: editEnterWord(*node.target.word, node.text + " - ", node.x, node.y); break;
        // Exclusive or with 3 turns 1 into 2 and 2 into 1. It relies on the value being one of
        // these two; 3 would become 0.
        case nkWordToggle: *node.target.word ^= 3; break;
        // The test is >=, so a value beyond the last filter also wraps round to wvflNothing.
        case nkFilter:
            *node.target.filter = *node.target.filter >= wvfl180 ? wvflNothing : wvtFilterIndex(*node.target.filter + 1);
            break;
        case nkAcl: *node.target.acl = *node.target.acl >= aclOptimal ? aclMaxsSearch : iotAutoCtrlLevel(*node.target.acl + 1); break;
        case nkPosLabel: editRange[editSelRange] = node.target.index; break;
        // Steps through the seven positions in a ring, 0 going to 6; nkPosNext goes the other way,
        // from 6 to 0.
        case nkPosPrev: editRange[editSelRange] = editRange[editSelRange] == 0 ? 6 : editRange[editSelRange] - 1; break;
        case nkPosNext: editRange[editSelRange] = editRange[editSelRange] >= 6 ? 0 : editRange[editSelRange] + 1; break;
        case nkRangeLabel: editSelRange = node.target.index; break;
        case nkRangePrev: editSelRange = editSelRange == 0 ? 3 : editSelRange - 1; break;
        case nkRangeNext: editSelRange = editSelRange >= 3 ? 0 : editSelRange + 1; break;
        case nkButton: node.target.handler(n); break;
        case nkRangeInfo: editRangeInfo = editRangeInfo >= 4 ? 0 : editRangeInfo + 1; break;
        case nkParamInfo: editParamInfo = editParamInfo >= 1 ? 0 : editParamInfo + 1; break;
        case nkFreeSpace: editFreeUnit = editFreeUnit >= 2 ? 0 : editFreeUnit + 1; break;
        case nkSpacing: editEvenSpacing = !editEvenSpacing; break;
        case nkText: break;
    }
}

// The shown tab's first node under the mouse, or -1.
int nodeUnderMouse() {
    // Where areas overlap, the node that stands first in the table wins.
    for (int n = 0; n < editNodeCount; ++n)
        if ((editNodes[n].modes & (1u << editTab)) && MouseEvent(editNodes[n].event)) return n;
    return -1;
}

// Plays frames From up to To of the source, both held within it, forwards.
void play(int32_t From, int32_t To) {
    const int32_t len = std::max<int32_t>(wvRlen, 0);
    From = std::clamp<int32_t>(From, 0, len);
    To = std::clamp<int32_t>(To, 0, len);
    PlayFile(std::min(From, To), std::max(From, To));
}

// The command keys; true when one ran.
bool command(uint8_t key) {
    switch (key) {
        case 'p': play(wvvwPos, wvRlen); return true;
        case 'r':
            // The result's format is taken from the recording tab's fields, whichever tab is
            // shown, and is set before RecFile starts.
            wvWrate = static_cast<uint8_t>(editRecRate);
            wvWchanels = static_cast<uint8_t>(editRecChanels);
            wvWfreq = editRecFreq;
            RecFile(editToName);
            return true;
        case 'l': ShowLevel(); return true;
        case 'f': play(wvvwT1, wvvwT2); return true;
        case 'g': play(wvvwM1, wvvwM2); return true;
        case 'h':
            // Ordering first makes M 1 to M B run forwards. The viewer's markers themselves change
            // places and stay so after playback.
            editOrderMarks();
            play(wvvwT1, wvvwM2);
            return true;
        default: return false;
    }
}

}  // namespace

void editIdle() {
    // The previous idle procedure runs first on every pass, even when the hold-off below ends this
    // one early.
    editOldIdle();
    if (editNextTick.before(BiosTicks())) return;
    if (editShown == 1) {
        if (TestButton(1)) {
            editRedraw = true;
            const int n = nodeUnderMouse();
            if (n >= 0) {
                MouseOff();
                act(static_cast<uint8_t>(n));
                // The number box accepts 0, which is no usable sampling frequency, so it is raised
                // to 1 before anything is drawn or converted with it.
                if (editConvFreq == 0) editConvFreq = 1;
                if (editRecFreq == 0) editRecFreq = 1;
                // A click may have moved a boundary past its partner, so both blocks are put in
                // order before the drawing.
                editOrderRange(0, 1);
                editOrderRange(2, 3);
                if (editRedraw) {
                    // Hiding needs the old editTab and drawing the new one, so the assignment has
                    // to stand between them.
                    editHidePanel();
                    editTab = editPendingTab;
                    editDrawPanel();
                }
                // Five ticks are about 0.27 s at 18.2 ticks a second. Without the wait a button
                // held down would act again on every idle pass.
                editNextTick.start(BiosTicks(), 5);
                MouseOn();
            }
        } else if (wvvwWaveWasReBuild && editNextTick.passedBy(BiosTicks(), 18)) {
            // Reached once more than 18 ticks have gone by after the hold-off's end. A hold-off
            // started at tick 1000 ends at 1005, so this redraw comes from tick 1024 on.
            MouseOff();
            editOrderRange(0, 1);
            editOrderRange(2, 3);
            editHidePanel();
            editDrawPanel();
            wvvwWaveWasReBuild = false;
            editNextTick.start(BiosTicks(), 5);
            MouseOn();
        }
    }
    if (!editReady) return;
    // While a command runs, a nested call of editIdle stops at the test above and starts no second
    // one. File name entry and processing are refused as well, and the raised rebuild flag lets
    // such a call draw the panel with its busy sign.
    editReady = false;
    wvvwWaveWasReBuild = true;
    const bool ran = command(KeyInRes[0]);
    if (ran) KeyInResult = 0;
    editReady = true;
    // After a command the flag stays up for the next pass, where the panel can be drawn again
    // without the busy sign.
    wvvwWaveWasReBuild = ran;
}

void editCursor() {
    SetColor(C() - 5);
    SetTextStyle(DefaultFont, HorizDir, 2);
    OutTextXY(MouseX, MouseY, "N");
    // Later text expects size 1, so it is put back; the colour stays at C() - 5.
    SetTextStyle(DefaultFont, HorizDir, 1);
}

void editPreset(uint8_t Node) {
    // Rows are indices into editPositions. Copy takes M 1 to M B and an empty second block, End to
    // End; delete joins Top to M 2 with M A to End; insert splits the file at the cursor.
    static const uint8_t kPresets[3][4] = {{1, 5, 6, 6}, {0, 2, 4, 6}, {0, 3, 3, 6}};
    if (Node < enCopy || Node > enInsert) return;
    for (int i = 0; i < 4; ++i) editRange[i] = kPresets[Node - enCopy][i];
    if (Node != enInsert && editReady) {
        // Copying and deleting put nothing between the blocks, so the insert name is emptied.
        editInsertName = TStr();
        editNewFiles(false);
    }
}

void editProcess(uint8_t Node) {
    if (wvRlen == 0 || !editReady) return;
    const auto rate = static_cast<uint8_t>(editConvRate), chanels = static_cast<uint8_t>(editConvChanels);
    if (Node == enProcess) {
        int32_t a1, a2, b1, b2;
        editSpan(0, 1, a1, a2);
        editSpan(2, 3, b1, b2);
        CopyToFile(editInsertName, editToName, a1, a2, b1, b2, editProgress);
    } else if (Node == enGoAll) {
        ChangeFormat(editToName, 0, wvRlen, rate, chanels, editConvFreq, editConvFilter, editProgress);
    } else if (Node == enGoMarks) {
        int32_t from, to;
        editMarkSpan(from, to);  // what the pairs cover once in order
        editOrderMarks();
        ChangeFormat(editToName, from, to, rate, chanels, editConvFreq, editConvFilter, editProgress);
    }
}

void editProgress(float Fraction) {
    const uint32_t now = BiosTicks();
    // The hold-off set below is 9 ticks, so the bar grows at most once in 10 ticks, about twice a
    // second, however often the work reports.
    if (!editProgressTick.passedBy(now, 0)) return;
    // The copy reports a little over 1 at its end: the bar stays inside the panel.
    const long double f = std::isnan(Fraction) ? 0 : Fraction < 0 ? 0 : Fraction > 1 ? 1 : Fraction;
    SetFillStyle(WideDotFill, C() - 5);
    // The bar grows from the upper left corner in both directions: 0.5 reaches (360, 581) and 1
    // reaches (710, 712), the panel's lower right corner.
    Bar(10, 450, round16(700 * f + 10), round16(262 * f + 450));
    editProgressTick.start(now, 9);
}

void editEnterWord(uint16_t& W, const PString& Prompt, int16_t X, int16_t Y) {
    RealType v = W;
    if (EnterValue(v, Prompt, static_cast<int16_t>(X + 10), static_cast<int16_t>(Y + 450), 0x70)) return;
    // Rounding comes before the range test: 65535.4 is kept as 65535, while 65535.6 becomes 65536
    // and is refused.
    v = std::nearbyint(v);
    if (v >= 0 && v <= 65535) W = static_cast<uint16_t>(v);  // a Word holds no more: the old value stays
}

void editOrderRange(uint8_t I, uint8_t J) {
    // Compares the clamped positions but swaps the indices, so no marker moves. With M B at 800
    // and M 1 at 200 the pair 5, 1 becomes 1, 5. editSelRange is unchanged, so the selected
    // boundary then holds the other position.
    if (editPos(editRange[I]) > editPos(editRange[J])) std::swap(editRange[I], editRange[J]);
}
