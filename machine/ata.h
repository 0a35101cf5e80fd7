// The primary ATA channel: command block 1F0h-1F7h, control block 3F6h (alternate status /
// device control), with a master drive and no slave. Only the power-management commands are
// executed; the drive answers every other command with ABRT.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/clock.h"
#include "machine/scheduler.h"

namespace machine {

class Ata {
public:
    enum class Drive { Present, None, Stuck };  // None: nothing on the cable; Stuck: BSY forever
    enum class Power { Active, Idle, Standby };

    static constexpr uint16_t kCommandBase = 0x1F0, kControlPort = 0x3F6;

    // Status register bits.
    static constexpr uint8_t kBsy = 0x80, kDrdy = 0x40, kDf = 0x20, kDsc = 0x10, kDrq = 0x08, kErr = 0x01;
    // Device control bits.
    static constexpr uint8_t kNien = 0x02, kSrst = 0x04;
    // Device/head: drive select.
    static constexpr uint8_t kDev = 0x10;
    // Error register: command aborted.
    static constexpr uint8_t kAbrt = 0x04;

    // Commands the drive executes (each also has its older code).
    static constexpr uint8_t kStandbyImmediate = 0xE0, kIdleImmediate = 0xE1, kCheckPowerMode = 0xE5;

    struct Write {
        Time at;
        uint16_t port;
        uint16_t value;
        int width;  // 1, or 2 for the data register
    };
    struct Command {
        Time at;       // when the command register was written
        uint8_t code;  // the command byte
    };

    // busyTime: how long BSY stays set after a command or a software reset.
    Ata(const Clock& clock, Scheduler& sched, Drive drive, Time busyTime);
    ~Ata();

    // offset 0..7 from 1F0h; width 1 or 2 (the data register is 16 bits wide).
    uint32_t readCommandBlock(uint16_t offset, int width);
    void writeCommandBlock(uint16_t offset, uint32_t value, int width);
    uint8_t readAltStatus() const;  // 3F6h read: the status without acknowledging an interrupt
    void writeDeviceControl(uint8_t v);

    // Side-effect-free views for tests and dumps.
    Drive drive() const { return drive_; }
    Power power() const { return power_; }
    uint8_t peekStatus() const { return readAltStatus(); }
    uint8_t deviceControl() const { return devCtl_; }
    uint8_t deviceHead() const { return regs_[6]; }
    uint8_t error() const { return error_; }
    uint8_t sectorCount() const { return regs_[2]; }
    bool busy() const { return (readAltStatus() & kBsy) != 0; }
    bool intrq() const;  // the INTRQ line: an interrupt pending and nIEN clear
    const std::vector<Write>& writes() const { return writes_; }        // every byte the host wrote
    const std::vector<Command>& commands() const { return commands_; }  // commands the drive took

private:
    uint8_t readRegister(uint16_t offset);
    void writeRegister(uint16_t offset, uint8_t v);
    bool slaveSelected() const { return (regs_[6] & kDev) != 0; }
    void startBusy(void (Ata::*done)());
    void finishCommand();
    void finishReset();
    void cancelPending();

    const Clock& clock_;
    Scheduler& sched_;
    Drive drive_;
    Time busyTime_;
    Power power_ = Power::Active;
    // Command block as last written: 1 features, 2 sector count, 3 sector number,
    // 4 cylinder low, 5 cylinder high, 6 device/head.
    uint8_t regs_[8] = {};
    uint8_t status_ = kDrdy | kDsc;
    uint8_t error_ = 0x01;  // diagnostic code "no error" after power-on
    uint8_t devCtl_ = 0;
    uint8_t command_ = 0;
    bool pending_ = false;  // interrupt pending, cleared by a read of the status register
    bool haveEvent_ = false;
    Scheduler::Id event_ = 0;
    std::vector<Write> writes_;
    std::vector<Command> commands_;
};

const char* powerName(Ata::Power p);  // "active", "idle", "standby"

}  // namespace machine
