// dvwvio: record and playback. The ring of up to 32 audio blocks of 8192 frames with its
// 32-entry descriptor table, the transfer panel with its queue gauge, level plots and automatic
// record-level control, and the transfer loops (playback, recording, loopback). The controller
// back-end's operations that the loops call, with their contract, are in record/dvwvio_backend.h.
#pragma once
#include <cstdint>

#include "platform/shortstr.h"
#include "viewer/dvwvvw.h"
#include "wave/dvwvfm.h"

// Automatic level control: 0 the gain is only lowered, 1 no control, 2 lowered and raised.
enum iotAutoCtrlLevel : uint8_t { aclMaxsSearch = 0, aclNone = 1, aclOptimal = 2 };

// Transfer settings, changed only by the editor's form.
extern iotAutoCtrlLevel ioRecACL;   // while recording
extern iotAutoCtrlLevel ioLoopACL;  // in loopback
extern wvtFilterIndex ioPlayFL;     // filter of getSamples during playback
extern wvtFilterIndex ioRecFL;      // filter of each recorded block before it is written
extern wvtFilterIndex ioLoopFL;     // filter of each loopback block before it is played
extern const ShortString<16> ioACLNames[3];

constexpr int ioEntries = 32;
constexpr uint16_t ioBlockFrames = 8192;

// The descriptor table (32 entries of 8 bytes) and the blocks 0..ioLastBlock.
extern uint8_t* ioTable;
extern wvtFrame* ioBlocks[ioEntries];
extern uint8_t ioLastBlock;
extern bool ioNoMemory;  // fewer than two blocks: no transfer runs
// Ring indexes of the transfer that runs or ran last.
extern uint8_t ioLast;    // newest queued entry
extern uint8_t ioCur;     // entry the channel is on, as the last position read gave it
extern uint8_t ioQueued;  // (ioLast - ioCur) and 31
extern uint8_t ioNext;    // (ioLast + 1) and 31
extern uint16_t ioDone;   // frames of ioCur transferred
extern int32_t ioPos;     // ioEntryStart[ioCur] + ioDone
extern int32_t ioEntryStart[ioEntries];
// Frames held by each entry of the playback that runs or ran last.
extern uint16_t ioEntryLen[ioEntries];
// Recording: the entry each block is queued in, ioNoEntry for none.
constexpr uint8_t ioNoEntry = 99;
extern uint8_t ioBlockEntry[ioEntries];

// The panel's state.
extern int16_t ioPanelArea;
extern uint16_t ioClipL, ioClipR;  // overload counts since the panel was drawn
extern uint16_t ioSweepX;          // column 0..138 of the level plots; 138: the next block starts a sweep
extern bool ioWantsData;           // playback: a block could be queued now
extern wvvwtBreakBuild ioSavedBreak;

// Unit initialisation: the table, the blocks with the memory report, the panel's mouse area.
void ioInit();
void ioAllocBlocks();
void ioNextBlock(uint8_t& b);

void ioHideMouse();
void ioShowPanel(const PString& Title);
void ioShowFifo(float SecPerBlock, uint8_t Queued, uint8_t Total);
void ioBlockLevel(wvtFrame* Buf, uint16_t Count, iotAutoCtrlLevel Mode);
void ioPlotLevel(int16_t x0, int16_t y0, int16_t Max, int16_t Mid, uint16_t Clip);
// The viewer's break test while playback runs.
bool ioBreakTest();

// The transfer loops (callers: the editor's command keys).
// Plays frames From..To-1 of the current file; the viewer ends on the frame reached.
void PlayFile(int32_t From, int32_t To);
// Records into FileName (overwritten) in the output format wvW until "s".
void RecFile(const PString& FileName);
// Plays what the codec captures, through the level meter, level control and filter, until "s".
void ShowLevel();
