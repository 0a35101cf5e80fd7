#include "app/stophdd.h"

#include "platform/bios.h"
#include "platform/ports.h"
#include "platform/runtime.h"

namespace {

constexpr uint16_t kDriveHead = 0x1F6;
constexpr uint16_t kCommand = 0x1F7;  // status when read
constexpr uint16_t kDeviceControl = 0x3F6;
constexpr uint8_t kBsy = 0x80;

// A wait gives up, silently, once the tick count has passed its start by more than this:
// about one second, as the program's other hardware waits. Without a drive the status reads
// FFh and BSY never clears.
constexpr uint32_t kWaitTicks = 18;
constexpr uint32_t kTicksPerDay = 0x1800B0;  // the BIOS count returns to 0 at midnight

void SH_wait() {
    uint32_t start = BiosTicks();
    while (PortRead8(kCommand) & kBsy) {
        uint32_t now = BiosTicks();
        uint32_t passed = now >= start ? now - start : now + kTicksPerDay - start;
        if (passed > kWaitTicks) return;
    }
}

}  // namespace

void SH_stop() {
    if (!(ParamStr(3) == "H")) return;
    PortWrite8(kDeviceControl, 0x00);
    SH_wait();
    PortWrite8(kDriveHead, 0xA0);  // master drive
    PortWrite8(kCommand, 0xE0);    // STANDBY IMMEDIATE
    SH_wait();
    PortWrite8(kDeviceControl, 0x02);  // nIEN
    SH_wait();
}
