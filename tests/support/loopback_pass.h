// One pass of the loopback loop's course through the back-end, without the idle chain and the
// processing of the block: the pacing, and once capture has left entry prev, the hold of its
// block with the two write-backs around where the processing goes.
#pragma once
#include <cstdint>

#include "platform/ports.h"
#include "record/dvwvio_backend.h"

inline void loopbackPass(uint8_t& prev) {
    ioLoopPace();
    if (ioCur == prev) return;
    ioLoopBlockBegin(prev);
    WriteBackInvalidateCache();
    WriteBackInvalidateCache();
    ioLoopBlockEnd();
    prev = ioCur;
}
