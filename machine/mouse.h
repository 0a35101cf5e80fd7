// The pointing device: where the host put it, which buttons are held, and the motion reports
// it sends. The mouse driver reads those reports at interrupt time.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>

namespace machine {

class Mouse {
public:
    // Report flags, in the bit order of the driver's event mask.
    static constexpr uint16_t kMoved = 0x01, kLeftDown = 0x02, kLeftUp = 0x04, kRightDown = 0x08,
                              kRightUp = 0x10, kMiddleDown = 0x20, kMiddleUp = 0x40;
    enum Button { Left = 0, Right = 1, Middle = 2 };

    struct Report {
        uint16_t flags;    // what happened (kMoved, kLeftDown, ...)
        uint8_t buttons;   // held after it: bit 0 left, 1 right, 2 middle
        int x, y;          // host position in screen pixels after it
        int16_t dx, dy;    // motion in mickeys (one per pixel)
    };

    // driver: a mouse driver is loaded (the device is only seen through one).
    explicit Mouse(bool driver) : driver_(driver) {}
    bool driverLoaded() const { return driver_; }

    // Host input. A move to the same place, or a button already in that state, reports nothing.
    void moveTo(int x, int y);
    void setButton(Button b, bool down);

    int x() const { return x_; }
    int y() const { return y_; }
    uint8_t buttons() const { return buttons_; }
    // Motion counters since power-on, 16-bit as the device counts them.
    int16_t motionX() const { return motionX_; }
    int16_t motionY() const { return motionY_; }

    bool hasReport() const { return !reports_.empty(); }
    Report takeReport();
    void dropReports();
    // The interrupt line (IRQ 12): high while reports wait to be read.
    std::function<void(bool)> irq;

private:
    bool driver_;
    int x_ = 0, y_ = 0;
    uint8_t buttons_ = 0;
    int16_t motionX_ = 0, motionY_ = 0;
    void push(const Report& r);
    std::deque<Report> reports_;
};

}  // namespace machine
