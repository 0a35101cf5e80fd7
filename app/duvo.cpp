#include "app/duvo.h"

#include "app/stophdd.h"
#include "framework/kesmora.h"
#include "framework/kesminfo.h"
#include "framework/nibbo.h"
#include "framework/qor.h"
#include "wave/dvwvfm.h"
#if DUVO_DELIVERABLE == 0
#include "hw/via686a/ac97reg.h"
#endif

void ProgramMain() {
    // Start-up, in the fixed order of the units: kesminfo, Kesmora, qor, nibbo, wave data,
    // viewer, controller access, mixer, record and playback, editor; then the control panel
    // and the banner, and the control panel's idle procedure at the head of the chain.
    KesminfoInit();
    KesmoraInit();
    LoadIntroFont();
    MouseInit();
    wvfmInit();
#if DUVO_DELIVERABLE == 0
    ac97regInit();  // controller access: discovery, AC-link, configuration report
#endif

    for (;;) {
        FullingTime();
        NibboSetRange();
        if (KeyInResult == 0x297E) SH_stop();  // Shift + the key left of "1"
        if (KeyInRes[0] == 0x1B) break;
    }
}
