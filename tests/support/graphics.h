// Graphics through the build's own display driver.
#pragma once
#include "platform/graph.h"
#include "platform/shortstr.h"

namespace testgraph {

// Opens the build's driver (bgi256) in mode (2: 1024 x 768 with 256 colours, 3: with 16);
// gives GraphResult.
inline int openBuildDriver(int mode) {
    int drv = InstallUserDriver("bgi256", nullptr);
    InitGraph(drv, mode, PString::fromUtf8(DUVO_BIN_DIR));
    return GraphResult();
}

}  // namespace testgraph
