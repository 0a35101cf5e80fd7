#include "machine/ata.h"
#include "machine/portbus.h"

namespace machine {

const char* powerName(Ata::Power p) {
    switch (p) {
        case Ata::Power::Active: return "active";
        case Ata::Power::Idle: return "idle";
        case Ata::Power::Standby: return "standby";
    }
    return "?";
}

Ata::Ata(const Clock& clock, Scheduler& sched, Drive drive, Time busyTime)
    : clock_(clock), sched_(sched), drive_(drive), busyTime_(busyTime) {
    // Register contents after the power-on reset: the device signature, diagnostic code 01h.
    regs_[2] = 0x01;
    regs_[3] = 0x01;
}

Ata::~Ata() { cancelPending(); }

void Ata::cancelPending() {
    if (haveEvent_) sched_.cancel(event_);
    haveEvent_ = false;
}

void Ata::startBusy(void (Ata::*done)()) {
    cancelPending();
    // While BSY is set no other status bit is valid.
    status_ = kBsy;
    pending_ = false;
    haveEvent_ = true;
    event_ = sched_.at(clock_.now() + busyTime_, [this, done] {
        haveEvent_ = false;
        (this->*done)();
    });
}

bool Ata::intrq() const {
    return drive_ == Drive::Present && pending_ && !(devCtl_ & kNien) && !slaveSelected();
}

uint8_t Ata::readAltStatus() const {
    switch (drive_) {
        case Drive::None: return 0xFF;  // nothing drives the bus
        case Drive::Stuck: return kBsy;
        case Drive::Present: break;
    }
    // No device 1: with it selected, device 0 answers the status with 00h.
    if (!(status_ & kBsy) && slaveSelected()) return 0x00;
    return status_;
}

uint8_t Ata::readRegister(uint16_t offset) {
    if (drive_ == Drive::None) return 0xFF;
    // While BSY is set every command block register reads as the status.
    if (drive_ == Drive::Stuck || (status_ & kBsy)) return readAltStatus();
    switch (offset) {
        case 1: return error_;
        case 7:
            pending_ = false;  // reading the status acknowledges the interrupt
            return readAltStatus();
        default: return regs_[offset];
    }
}

uint32_t Ata::readCommandBlock(uint16_t offset, int width) {
    if (offset == 0) {
        // No data phase is modelled: DRQ never sets, so the data register holds nothing.
        uint32_t word = drive_ == Drive::None ? 0xFFFF : 0x0000;
        return width == 4 ? (word << 16 | word) : width == 2 ? word : (word & 0xFF);
    }
    return readBytes(width, [&](int i) { return readRegister(static_cast<uint16_t>(offset + i)); });
}

void Ata::writeCommandBlock(uint16_t offset, uint32_t value, int width) {
    if (offset == 0) {
        writes_.push_back({clock_.now(), kCommandBase, static_cast<uint16_t>(value), width == 1 ? 1 : 2});
        return;  // no data phase: the drive takes no data
    }
    writeBytes(value, width, [&](int i, uint8_t b) { writeRegister(static_cast<uint16_t>(offset + i), b); });
}

void Ata::writeRegister(uint16_t offset, uint8_t v) {
    writes_.push_back({clock_.now(), static_cast<uint16_t>(kCommandBase + offset), v, 1});
    // A busy drive does not take writes to the command block.
    if (drive_ != Drive::Present || (status_ & kBsy)) return;
    if (offset != 7) {
        regs_[offset] = v;
        return;
    }
    if (slaveSelected()) return;  // no device 1 to execute it
    command_ = v;
    commands_.push_back({clock_.now(), v});
    startBusy(&Ata::finishCommand);
}

void Ata::finishCommand() {
    bool ok = true;
    switch (command_) {
        case kStandbyImmediate:
        case 0x94:
            power_ = Power::Standby;
            break;
        case kIdleImmediate:
        case 0x95:
            power_ = Power::Idle;
            break;
        case kCheckPowerMode:
        case 0x98:
            regs_[2] = power_ == Power::Standby ? 0x00 : power_ == Power::Idle ? 0x80 : 0xFF;
            break;
        default:
            ok = false;
    }
    error_ = ok ? 0x00 : kAbrt;
    status_ = ok ? (kDrdy | kDsc) : (kDrdy | kDsc | kErr);
    pending_ = true;
}

void Ata::writeDeviceControl(uint8_t v) {
    writes_.push_back({clock_.now(), kControlPort, v, 1});
    if (drive_ == Drive::None) return;
    bool wasReset = devCtl_ & kSrst;
    devCtl_ = v;
    if (drive_ != Drive::Present) return;
    if ((v & kSrst) && !wasReset) {
        // SRST held: the drive stops what it does and stays busy until SRST is cleared.
        cancelPending();
        status_ = kBsy;
        pending_ = false;
    } else if (!(v & kSrst) && wasReset) {
        startBusy(&Ata::finishReset);
    }
}

void Ata::finishReset() {
    // The signature of a reset; the power mode is kept. A software reset raises no interrupt.
    error_ = 0x01;
    regs_[2] = 0x01;
    regs_[3] = 0x01;
    regs_[4] = regs_[5] = 0x00;
    regs_[6] = 0x00;
    status_ = kDrdy | kDsc;
}

}  // namespace machine
