#include "machine/mouse.h"

#include <cstddef>

namespace machine {

namespace {
constexpr std::size_t kMaxReports = 4096;  // a host flooding a stopped program loses the oldest
}

void Mouse::moveTo(int x, int y) {
    if (x == x_ && y == y_) return;
    auto dx = static_cast<int16_t>(x - x_), dy = static_cast<int16_t>(y - y_);
    x_ = x;
    y_ = y;
    motionX_ = static_cast<int16_t>(motionX_ + dx);
    motionY_ = static_cast<int16_t>(motionY_ + dy);
    push({kMoved, buttons_, x_, y_, dx, dy});
}

void Mouse::setButton(Button b, bool down) {
    auto bit = static_cast<uint8_t>(1u << b);
    if (((buttons_ & bit) != 0) == down) return;
    buttons_ = static_cast<uint8_t>(down ? buttons_ | bit : buttons_ & ~bit);
    // Down and up flags of button b are bits 2b+1 and 2b+2.
    auto flag = static_cast<uint16_t>(1u << (2 * b + (down ? 1 : 2)));
    push({flag, buttons_, x_, y_, 0, 0});
}

void Mouse::push(const Report& r) {
    if (reports_.size() >= kMaxReports) reports_.pop_front();
    reports_.push_back(r);
    if (reports_.size() == 1 && irq) irq(true);
}

Mouse::Report Mouse::takeReport() {
    Report r = reports_.front();
    reports_.pop_front();
    if (reports_.empty() && irq) irq(false);
    return r;
}

void Mouse::dropReports() {
    bool had = !reports_.empty();
    reports_.clear();
    if (had && irq) irq(false);
}

}  // namespace machine
