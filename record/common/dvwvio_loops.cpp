// dvwvio's transfer loops: playback of a range of the current file, recording into a new WAVE
// file, and the loopback monitor. They reach the controller only through the back-end's
// operations; the idle chain runs nested in every pass.
#include <string>

#include "framework/fkeys.h"
#include "framework/kesmora.h"
#include "framework/nibbo.h"
#include "framework/qor.h"
#include "mixer/dvmixr.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "platform/runtime.h"
#include "record/dvwvio_backend.h"
#include "record/dvwvio_private.h"

namespace {

// Seconds a block of 8192 frames lasts at a codec rate; 0 while the rate is not known yet.
float secPerBlock(uint16_t rate) { return rate ? static_cast<float>(ioBlockFrames) / rate : 0.0f; }

bool stopKey() { return KeyInRes[0] == 's'; }

}  // namespace

void PlayFile(int32_t From, int32_t To) {
    if (From == To || ioNoMemory) return;
    ioShowPanel("Воспроизведение");
    ioSavedBreak = wvvwBreakBuild;
    wvvwBreakBuild = ioBreakTest;
    wvRposB = From;
    ioRangeStart = From;
    ioPrepare(ioPlayback);
    ioLast = 31;
    ioCur = 31;
    uint8_t ioPlayBlock = 0;
    bool published = false;
    bool fileEnded = false;  // the file held less than its header said: the range ends there
    for (;;) {
        FullingTime();
        ioQueued = static_cast<uint8_t>((ioLast - ioCur) & 31);
        ioNext = static_cast<uint8_t>((ioLast + 1) & 31);
        ioShowFifo(secPerBlock(mixrDACf), ioQueued, static_cast<uint8_t>(ioLastBlock + 1));
        ioWantsData = ioNext != ioCur && ioQueued < ioLastBlock && wvRposB < To;
        if (ioWantsData) {
            int32_t S = wvRposB;
            uint16_t n = wvRposB + ioBlockFrames <= To ? ioBlockFrames : static_cast<uint16_t>(To - wvRposB);
            uint16_t got = 0;
            getSamples(ioBlocks[ioPlayBlock], ioPlayFL, n, got);
            if (got < n) {  // no more frames in the file: its end is the range's
                To = wvRposB;
                fileEnded = true;
            }
            if (got > 0) {
                ioLast = ioNext;
                ioFillEntry(ioLast, ioBlocks[ioPlayBlock], got);
                ioEntryStart[ioLast] = S;
                ioEntryLen[ioLast] = got;
                ioPublish(ioPlayback, ioLast, wvRposB >= To);
                ioNextBlock(ioPlayBlock);
                published = true;
            } else if (published) {
                ioPublish(ioPlayback, ioLast, true);  // the newest entry turned out the last
            }
        }
        ioPlayPos();
        if (TestMKey(LAlt)) {
            ioPause(ioPlayback);
            wvvwNewPos(ioPos, true);
            while (TestMKey(LAlt)) FullingTime();
            ioResume(ioPlayback);
        } else {
            wvvwNewPos(ioPos, false);
        }
        if (stopKey()) break;
        if (wvRposB >= To && (ioAtEnd(ioPlayback) || (fileEnded && !published))) break;
    }
    ioFinishPlay();
    KeyInResult = 0;
    wvvwBreakBuild = ioSavedBreak;
    if (ioPos >= wvRlen) ioPos = 0;
    wvvwNewPos(ioPos, true);
}

void RecFile(const PString& FileName) {
    if (ioNoMemory) return;
    ioShowPanel("Запись");
    Assign(ioRecFile, FileName);
    Rewrite(ioRecFile, 1);
    ioRecording = true;  // from here every end rewrites the header (ioExitProc)
    putHeader(ioRecFile);
    ioPrepare(ioCapture);
    for (int b = 0; b <= ioLastBlock; ++b) ioBlockEntry[b] = ioNoEntry;
    ioLast = 31;
    ioCur = 31;
    uint8_t ioRecBlock = ioLastBlock;
    uint8_t ioSaveBlock = 0;
    int32_t ioRecNext = 0;
    bool idle;
    do {
        FullingTime();
        ioQueued = static_cast<uint8_t>((ioLast - ioCur) & 31);
        ioNext = static_cast<uint8_t>((ioLast + 1) & 31);
        ioShowFifo(secPerBlock(mixrADCf), ioQueued, static_cast<uint8_t>(ioLastBlock + 1));
        uint8_t nextBlock = ioRecBlock;
        ioNextBlock(nextBlock);
        if (stopKey()) {
            ioPause(ioCapture);
        } else if (ioBlockEntry[nextBlock] == ioNoEntry && ioBlockEntry[ioSaveBlock] != ioNext &&
                   ioQueued < ioLastBlock) {
            // A block is queued again only once it is saved (also after the ring was moved).
            ioLast = ioNext;
            ioRecBlock = nextBlock;
            ioFillEntry(ioLast, ioBlocks[ioRecBlock], ioBlockFrames);
            ioEntryStart[ioLast] = ioRecNext;
            ioRecNext += ioBlockFrames;
            ioBlockEntry[ioRecBlock] = ioLast;
            ioPublish(ioCapture, ioLast, false);
        }
        ioRecPos();
        ioHideMouse();
        RealType left = mixrADCf ? static_cast<RealType>(wvFreeSpace(FileName)) / wvWrate / wvWchanels / mixrADCf : 0;
        TextOutIntroFontXY(726, 532,
                           "\xFF" "4Запись: \xFF" "3" + ValToStr(ioPos, 0x78) + "\xFF" "4/" +
                               wvvwSec2Str(static_cast<RealType>(ioPos) / wvWfreq) + "\xFF" "4|" + wvvwSec2Str(left) +
                               " ");
        MouseOn();
        idle = ioBlockEntry[ioSaveBlock] == ioCur || ioBlockEntry[ioSaveBlock] == ioNoEntry;
        if (!idle) {
            ioBlockLevel(ioBlocks[ioSaveBlock], ioBlockFrames, ioRecACL);
            wvFilters[ioRecFL].Routine(ioBlocks[ioSaveBlock], ioBlockFrames);
            putSamples(ioBlocks[ioSaveBlock], ioBlockFrames, ioRecFile);
            ioBlockEntry[ioSaveBlock] = ioNoEntry;
            ioNextBlock(ioSaveBlock);
        }
        if (TestMKey(LAlt)) {
            ioPause(ioCapture);
            while (TestMKey(LAlt)) FullingTime();
            ioResume(ioCapture);
        }
    } while (!(stopKey() && idle));
    ioPause(ioCapture);
    KeyInResult = 0;
    ioRecPos();
    ioStop(ioCapture);
    if (ioDone > 0) {
        wvFilters[ioRecFL].Routine(ioBlocks[ioSaveBlock], ioDone);
        putSamples(ioBlocks[ioSaveBlock], ioDone, ioRecFile);
    }
    putHeader(ioRecFile);
    wvvwNewPos(0, true);
    ioRecording = false;
    Close(ioRecFile);
}

void ShowLevel() {
    if (ioNoMemory) return;
    ioShowPanel("Обратная связь");
    ioShowFifo(0, 0, 0);
    ioLoopStart();
    uint8_t ioLoopPrev = 31;
    do {
        FullingTime();
        ioLoopPace();
        if (ioCur != ioLoopPrev) {
            ioLoopBlockBegin(ioLoopPrev);
            uint8_t k = ioLoopPrev & 1;
            WriteBackInvalidateCache();  // the block as the controller wrote it
            ioBlockLevel(ioBlocks[k], ioBlockFrames, ioLoopACL);
            wvFilters[ioLoopFL].Routine(ioBlocks[k], ioBlockFrames);
            WriteBackInvalidateCache();  // the processed block for the controller to play
            ioLoopBlockEnd();
            ioLoopPrev = ioCur;
        }
    } while (!stopKey());
    ioLoopStop();
}
