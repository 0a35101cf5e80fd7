// dvwvio: the block ring and descriptor table, the transfer panel with its queue gauge, level
// plots and automatic level control, and the viewer's break test during playback.
#include "record/dvwvio.h"
#include "record/dvwvio_backend.h"
#include "record/dvwvio_private.h"

#include <cmath>

#include "framework/fkeys.h"
#include "framework/kesmora.h"
#include "framework/nibbo.h"
#include "framework/qor.h"
#include "mixer/dvmixr.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "platform/runtime.h"

iotAutoCtrlLevel ioRecACL = aclNone;
iotAutoCtrlLevel ioLoopACL = aclMaxsSearch;
wvtFilterIndex ioPlayFL = wvflNothing;
wvtFilterIndex ioRecFL = wvflNothing;
wvtFilterIndex ioLoopFL = wvflNothing;
const ShortString<16> ioACLNames[3] = {"поиск максимума", "      отключена", " полный автомат"};

uint8_t* ioTable = nullptr;
wvtFrame* ioBlocks[ioEntries] = {};
uint8_t ioLastBlock = 0;
bool ioNoMemory = true;
uint8_t ioLast = 31, ioCur = 31, ioQueued = 0, ioNext = 0;
uint16_t ioDone = 0;
int32_t ioPos = 0;
int32_t ioEntryStart[ioEntries] = {};
uint16_t ioEntryLen[ioEntries] = {};
uint8_t ioBlockEntry[ioEntries] = {};

int16_t ioPanelArea = 0;
uint16_t ioClipL = 0, ioClipR = 0;
uint16_t ioSweepX = 138;
bool ioWantsData = false;
wvvwtBreakBuild ioSavedBreak = wvvwNoBreak;

File ioRecFile;
bool ioRecording = false;

int32_t ioRangeStart = 0;
uint16_t ioRestarts = 0;
int32_t ioFirstRestart = 0;

namespace {

constexpr uint32_t kBlockBytes = ioBlockFrames * sizeof(wvtFrame);
constexpr uint32_t kKeepFree = 98304;  // a block is taken only while this much stays available
bool gNewSweep = false;                // the block being plotted starts a sweep
ExitProcType ioOldExit = nullptr;

// A recording that ends by any other way than "s" (the user halt, a fatal message, a run-time
// error, a full disk) keeps the header written at its start, for 0 frames. Here, at the end of
// the program, the header is rewritten from what reached the file and the file closed, with no
// more data written and I/O errors ignored. Installed by ioInit, after the controller's exit
// procedure and before the editor's: it runs after the editor's and before the controller's.
void ioExitProc() {
    ExitProc = ioOldExit;
    if (!ioRecording) return;
    ioRecording = false;
    IOChecksOff off;
    putHeader(ioRecFile);
    Close(ioRecFile);
    IOResult();
}

// The run time's rounding to an integer: to nearest, ties to even.
int32_t roundReal(RealType v) { return static_cast<int32_t>(std::nearbyint(v)); }

uint16_t maxColor() { return GetMaxColor(); }

}  // namespace

void ioInit() {
    ioTable = static_cast<uint8_t*>(GetMem(ioEntries * 8));
    ioAllocBlocks();
    NewMouseEvent(ioPanelArea);
    ChangeMouseEvent(ioPanelArea, sActive, 720, 450, 1014, 712, StandartMouseCursor);
    ioRecording = false;
    ioOldExit = ExitProc;
    ExitProc = ioExitProc;
}

void ioAllocBlocks() {
    ioLastBlock = 0;
    ioBlocks[0] = nullptr;
    for (int i = 0; i < ioEntries; ++i) {
        if (MaxAvail() < kKeepFree) break;
        ioLastBlock = static_cast<uint8_t>(i);
        ioBlocks[i] = static_cast<wvtFrame*>(GetMem(kBlockBytes));
    }
    ioNoMemory = ioLastBlock < 1;
    if (ioNoMemory) {
        if (ioBlocks[0]) {
            FreeMem(ioBlocks[0], kBlockBytes);
            ioBlocks[0] = nullptr;
        }
        ioShowPanel("Памяти совсем мало :((");
    } else {
        ioShowPanel("Память:" + ValToStr(ioLastBlock + 1, 0x58) + " блоков x " + "32 Кб");
    }
}

void ioNextBlock(uint8_t& b) { b = b == ioLastBlock ? 0 : static_cast<uint8_t>(b + 1); }

void ioHideMouse() {
    if (MouseEvent(ioPanelArea)) MouseOff();
}

void ioShowPanel(const PString& Title) {
    ioHideMouse();
    uint16_t max = maxColor();
    SetColor(max - 5);
    SetFillStyle(SolidFill, 0);
    Bar3D(720, 450, 1014, 712, 0, false);
    for (int y : {475, 529, 551}) Line(720, y, 1014, y);
    MessageMode = true;
    TextOutIntroFontXYPS(726, 1008, 456, "\xFF" "1" + Title);
    TextOutIntroFontXYPS(726, 1008, 478, "\xFF" "4Заполнение FIFO");
    MessageMode = false;
    MouseOn();
    ioClipL = 0;
    ioClipR = 0;
    ioSweepX = 138;
}

void ioShowFifo(float SecPerBlock, uint8_t Queued, uint8_t Total) {
    ioHideMouse();
    MessageMode = true;
    if (Total == 0) {
        TextOutIntroFontXYPS(726, 1008, 494, "\xFF" "4Не используется");
    } else {
        uint16_t max = maxColor();
        SetColor(max - 2);
        Rectangle(726, 494, 1008, 507);
        int X = 726 + roundReal(static_cast<RealType>(Queued) / Total * 280);
        SetFillStyle(SolidFill, max / 2);
        Bar(727, 495, X, 506);
        SetFillStyle(SolidFill, 0);
        Bar(X + 1, 495, 1007, 506);
        TextOutIntroFontXYPS(726, 1008, 510,
                             wvvwSec2Str(Queued * static_cast<RealType>(SecPerBlock)) + "\xFF" "4/" +
                                 wvvwSec2Str(Total * static_cast<RealType>(SecPerBlock)) + "  \xFF" "4(\xFF" "5" +
                                 ValToStr(Queued, 0x50) + "\xFF" "4/\xFF" "5" + ValToStr(Total, 0x50) + "\xFF" "4)");
    }
    MessageMode = false;
    MouseOn();
}

void ioBlockLevel(wvtFrame* Buf, uint16_t Count, iotAutoCtrlLevel Mode) {
    ioHideMouse();
    gNewSweep = ioSweepX == 138;
    if (gNewSweep) {
        SetFillStyle(SolidFill, 0);
        Bar(726, 554, 1008, 706);
        ioSweepX = 0;
    } else {
        ++ioSweepX;
    }
    int16_t MidL, MidR, MaxL, MaxR;
    BuffersStatistic(Buf, Count, MidL, MidR, MaxL, MaxR);
    if (MaxL > 32000) ++ioClipL;
    ioPlotLevel(726, 554, MaxL, MidL, ioClipL);
    if (MaxR > 32000) ++ioClipR;
    ioPlotLevel(870, 554, MaxR, MidR, ioClipR);
    MouseOn();
    if (Mode == aclNone) return;
    int8_t up = Mode == aclOptimal ? 1 : 0;
    auto step = [up](int16_t m) -> int8_t { return m > 32000 ? -1 : m == 32000 ? 0 : up; };
    mixrChangeVolume(mixrRecordGain, step(MaxL), step(MaxR));
}

void ioPlotLevel(int16_t x0, int16_t y0, int16_t Max, int16_t Mid, uint16_t Clip) {
    uint16_t max = maxColor();
    if (gNewSweep) {
        SetColor(max);
        Line(x0, y0 + 76, x0 + 138, y0 + 76);  // zero line
        Line(x0, y0, x0, y0 + 152);            // left edge
    }
    int X = x0 + ioSweepX;
    // The constants are single-precision reals; the arithmetic is extended.
    int P = roundReal(static_cast<RealType>(Max) / 32767.0f * 152.0f / 2.0f);
    PutPixel(X, y0 + 76 - P, max - 4);
    int M = roundReal(static_cast<RealType>(Mid) / 65535.0f * 152.0f * 10.0f);
    PutPixel(X, y0 + 76 - M, max - 3);
    SetColor(Clip > 0 ? max - 2 : max / 3);
    TextOutIntroFontXY(static_cast<int16_t>(x0 + 90), static_cast<int16_t>(y0 + 136), ValToStr(Clip, 0x68));
}

bool ioBreakTest() {
    if (KeyInRes[0] == 's') return true;
    if (TestMKey(LCtrl)) return true;
    if (ioWantsData && !TestMKey(RCtrl)) return true;
    return ioSavedBreak();
}
