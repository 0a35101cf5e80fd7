// VGA registers the program touches by port. Input status 1 (3DAh) shows the vertical
// retrace of a 1024 x 768, 60 Hz mode.
#pragma once
#include <cstdint>

#include "machine/clock.h"

namespace machine {

class Vga {
public:
    static constexpr Time kFrame = kSec / 60;
    static constexpr Time kRetrace = 800 * kUs;  // 38 of 806 lines of the frame are blanked

    explicit Vga(const Clock& clock) : clock_(clock) {}
    bool inRetrace() const { return clock_.now() % kFrame >= kFrame - kRetrace; }
    uint8_t readPort(uint16_t port);
    void writePort(uint16_t port, uint8_t v);
    bool attrFlipFlop() const { return attrData_; }

private:
    const Clock& clock_;
    bool attrData_ = false;  // 3C0h: false = next write is an index
};

}  // namespace machine
