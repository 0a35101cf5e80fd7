// Short paths the platform inlines (the graphics library's PutPixel) check on each call only
// what their own path changes; the machine takes them back to the long path whenever anything
// else they rely on changes: an interrupt to look for, a stall, a VGA mode, the current machine.
#pragma once

namespace machine {

extern void (*gShortPathsOff)();  // set by the platform that arms a short path
inline void shortPathsOff() {
    if (gShortPathsOff) gShortPathsOff();
}

}  // namespace machine
