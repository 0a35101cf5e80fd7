// Graphics through the build's own display driver.
#pragma once
#include "framework/kesminfo.h"
#include "framework/kesmora.h"
#include "framework/qor.h"
#include "platform/graph.h"
#include "platform/shortstr.h"
#include "tests/support/files.h"

namespace testgraph {

// Opens the build's driver (bgi256) in mode (2: 1024 x 768 with 256 colours, 3: with 16);
// gives GraphResult.
inline int openBuildDriver(int mode) {
    int drv = InstallUserDriver("bgi256", nullptr);
    InitGraph(drv, mode, PString::fromUtf8(DUVO_BIN_DIR));
    return GraphResult();
}

// The program's screen as Kesmora leaves it, without the rest of its start-up: the 1024 x 768
// mode with 256 colours, the screen extents, the colour scheme and the program font (named from
// the build directory, as a run does, since the font name holds 60 characters). Gives GraphResult.
inline int openProgramScreen() {
    int r = openBuildDriver(2);
    if (r != grOk) return r;
    PhysicMaxX = static_cast<int16_t>(GetMaxX());
    PhysicMaxY = static_cast<int16_t>(GetMaxY());
    LibBarY = static_cast<int16_t>(PhysicMaxY - 40);
    WinMode = false;
    KesmoraSetPalette();
    testfiles::WorkingDir cwd(DUVO_BIN_DIR);
    FontName = "cours16.fnt";
    LoadIntroFont();
    return grOk;
}

}  // namespace testgraph
