// dvedit: the form's node table and the editor's state, shared by the unit's source files.
#pragma once
#include <cstdint>

#include "framework/kesmora.h"
#include "framework/qor.h"
#include "platform/runtime.h"
#include "platform/shortstr.h"
#include "record/dvwvio.h"
#include "wave/dvwvfm.h"

// What a node is, how it is drawn and what a left click on it does.
enum tEditNodeKind : uint8_t {
    nkFileName = 0,    // a file name: the text box, then the names are applied
    nkWord = 1,        // a number entered in a box
    nkWordToggle = 2,  // 1 and 2 in turn
    nkFilter = 3,      // the next channel filter
    nkAcl = 4,         // the next level-control mode
    nkPosLabel = 5,    // the selected boundary takes this position
    nkPosPrev = 6,
    nkPosNext = 7,
    nkRangeLabel = 8,  // selects this boundary
    nkRangePrev = 9,
    nkRangeNext = 10,
    nkButton = 11,     // calls its handler
    nkRangeInfo = 12,  // the next information line of the ranges tab
    nkParamInfo = 13,  // the next information line of the parameters tab
    nkFreeSpace = 14,  // the next unit of the free space
    nkSpacing = 15,    // even or proportional ruler labels
    nkText = 16,       // static text, no area
};

using tEditHandler = void (*)(uint8_t Node);

// The variable a node edits or the handler it calls, by kind.
struct tEditTarget {
    TStr* name = nullptr;                // nkFileName
    uint16_t* word = nullptr;            // nkWord, nkWordToggle
    wvtFilterIndex* filter = nullptr;    // nkFilter
    iotAutoCtrlLevel* acl = nullptr;     // nkAcl
    tEditHandler handler = nullptr;      // nkButton
    uint8_t index = 0;                   // nkPosLabel: position 0..6; nkRangeLabel: boundary 0..3
};

struct TEditNode {
    int16_t x;  // screen x - 10 (position and range labels: rewritten by every drawing)
    int16_t y;  // screen y - 450 of the caption's top
    ShortString<60> text;
    uint8_t modes;  // bit m: the node belongs to tab m
    tEditNodeKind kind;
    int16_t event;  // its mouse area
    tEditTarget target;
};

constexpr int editNodeCount = 52;
extern TEditNode editNodes[editNodeCount];

// Nodes the handlers and the drawing name.
enum : uint8_t {
    enTabRanges = 0, enCopy = 1, enCut = 2, enInsert = 3, enFirstPosLabel = 6, enLastPosLabel = 12,
    enR1 = 15, enR2 = 16, enR3 = 17, enR4 = 18, enProcess = 20, enTabParams = 21, enGoMarks = 26, enGoAll = 27,
    enTabPlay = 29, enTabLoop = 35, enTabRec = 39, enToName = 47,
};

// State.
extern TStr editBaseName, editToName, editInsertName;
extern uint8_t editShown;
extern bool editEvenSpacing;
extern bool editReady;
extern uint8_t editTab;
extern uint16_t editConvRate, editConvChanels, editConvFreq;
extern wvtFilterIndex editConvFilter;
extern uint16_t editRecRate, editRecChanels, editRecFreq;
extern int32_t editTop;
extern uint8_t editRange[4];
extern int32_t* const editPositions[7];
extern uint8_t editSelRange;
extern uint8_t editParamInfo;
extern uint8_t editRangeInfo;
extern uint8_t editFreeUnit;
extern uint8_t editPendingTab;
extern bool editRedraw;
extern int64_t editBlock1, editBlock2, editTotal;
extern FullingTimeType editOldIdle;
extern ExitProcType editOldExit;

// Hold-offs: absolute BIOS tick counts, with the count at which each was set, so one set before
// the count restarted at midnight counts as passed.
struct tEditDeadline {
    uint32_t at = 0, set = 0;
    void start(uint32_t now, uint32_t ticks) { set = now, at = now + ticks; }
    bool before(uint32_t now) const { return now >= set && now < at; }          // still waiting
    bool passedBy(uint32_t now, uint32_t more) const { return now < set || now > at + more; }
};
extern tEditDeadline editNextTick, editProgressTick;

// Frame of position index i (0..6), held within 0..wvRlen: stored markers may lie anywhere.
int32_t editPos(uint8_t i);
// The frames between boundaries i and j, forwards whatever order their positions have.
void editSpan(uint8_t i, uint8_t j, int32_t& from, int32_t& to);
// The frames marker 1 up to marker B covers once the pairs are in order (what the conversion of
// M 1..M B writes), forwards.
void editMarkSpan(int32_t& from, int32_t& to);
// Frames of the insert file in the result: none while no insert name is given.
int32_t editInsertFrames();
// A name the editor keeps: at most 32 characters, none of them a control byte (1Ah would end
// the settings file's text, CR split its line).
bool editNameUsable(const PString& s);

// The form.
void editTabSelect(uint8_t Node);
void editHidePanel();
void editRegisterAreas();
void editResetForm();  // the table and the state as the program starts
// Drawing.
void editDrawPanel();
// Input.
void editIdle();
void editCursor();
void editPreset(uint8_t Node);
void editProcess(uint8_t Node);
void editProgress(float Fraction);
void editEnterWord(uint16_t& W, const PString& Prompt, int16_t X, int16_t Y);
void editOrderRange(uint8_t I, uint8_t J);
// Files and settings.
void editNewFiles(bool Open);
void editOrderMarks();
void editLoadIni();
void editSaveIni();
