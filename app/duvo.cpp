#include "app/duvo.h"

#include "app/ctrl.h"
#include "app/stophdd.h"
#include "editor/dvedit.h"
#include "framework/kesmora.h"
#include "framework/kesminfo.h"
#include "framework/nibbo.h"
#include "framework/qor.h"
#include "hw/shared/ac97reg.h"
#include "mixer/dvmixr.h"
#include "platform/graph.h"
#include "record/dvwvio.h"
#include "viewer/dvwvvw.h"
#include "wave/dvwvfm.h"

namespace {
// The banner in the information bar: the title line is the same in every build, the second
// line names the chipset and codec the build was tested with.
#if DUVO_DELIVERABLE == 0
#define DUVO_TESTED_ON "686a с ice1232"
#define DUVO_PROFILE mixrProfileICE1232
#elif DUVO_DELIVERABLE == 1
#define DUVO_TESTED_ON "i865 с ad1985"
#define DUVO_PROFILE mixrProfileAD1985
#else
#define DUVO_TESTED_ON "i810 с ad1881"
#define DUVO_PROFILE mixrProfileAD1881
#endif
const PString Banner =
    "\xFF" "2 DUVO" "               " "\xFF" "1Всяческая работа с AC97"
    "\\"
    "\xFF" "1Version 2.0" "   " "\xFF" "3(тестировалось на чипсете " DUVO_TESTED_ON ")";
#undef DUVO_TESTED_ON
}  // namespace

void ProgramStartup() {
    // The units in their fixed order: kesminfo, Kesmora, qor, nibbo, wave data, viewer,
    // controller access, mixer, record and playback, editor; then the control panel and the
    // banner, and the control panel's idle procedure at the head of the chain.
    KesminfoInit();
    KesmoraInit();
    LoadIntroFont();
    MouseInit();
    wvfmInit();
    wvvwInit();
    ac97regInit();  // controller access: discovery, set-up, configuration report
    mixrInit(DUVO_PROFILE);
    ioInit();  // record and playback: table, blocks with the memory report, the panel's area
    editInit();  // hooks, form, file names, the current file opened

    // The control panel, then the banner, each line centred between LibBarX (advanced by the
    // mixer's codec ID) and the right edge; the panel's idle procedure ends every idle chain.
    MouseOff();
    BuildCtrl();
    MessageMode = true;
    TextOutIntroFontXYPS(LibBarX, static_cast<int16_t>(GetMaxX()), LibBarY, Banner);
    MessageMode = false;
    MouseOn();
    OldFullingTime = FullingTime;
    FullingTime = BG;
}

bool ProgramPass() {
    FullingTime();
    NibboSetRange();
    if (KeyInResult == 0x297E) SH_stop();  // Shift + the key left of "1"
    return KeyInRes[0] != 0x1B;
}

void ProgramLoop() {
    while (ProgramPass()) {
    }
}

void ProgramMain() {
    ProgramStartup();
    ProgramLoop();
}
