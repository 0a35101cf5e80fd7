#include "platform/multiplex.h"

#include "machine/machine.h"

uint16_t Multiplex(uint16_t ax) {
    auto& m = machine::current();
    m.charge(machine::cost::kCall);
    const auto& c = m.config();
    if (!c.windows) return ax;  // plain DOS: nothing hooks these functions
    bool enhanced = c.windowsMode == "enhanced";
    // 4680h: Windows in real or standard mode answers AX = 0.
    if (ax == 0x4680) return enhanced ? ax : 0;
    // 1600h: enhanced mode answers its version, AL = major, AH = minor (4.00 here).
    if (ax == 0x1600) return enhanced ? 0x0004 : 0x0000;
    return ax;
}
