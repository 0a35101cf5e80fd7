#include "app/duvo.h"

#include "framework/kesmora.h"
#include "framework/kesminfo.h"

void ProgramMain() {
    // Start-up, in the fixed order of the units.
    KesminfoInit();

    for (;;) {
        FullingTime();
        if (KeyInRes[0] == 0x1B) break;
    }
}
