// --machine-backend=linux-ports: an ICH deliverable drives a real (or emulated) ICH AC'97
// function from Linux user space. Real are the function's configuration space (served from
// sysfs behind ports CF8h/CFCh), its two I/O ranges (ioperm on exactly those) and the memory
// its bus master reads (the arena in one locked 2 MiB huge page below 4 GiB); the rest of the
// machine stays simulated and runs on the real clock.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "machine/machine.h"

namespace host::bridge {

// The processor's port instructions, or a test's stand-in.
class PortIo {
public:
    virtual ~PortIo() = default;
    // ioperm: access to ports [base, base + count) on or off.
    virtual bool permit(uint16_t base, uint16_t count, bool on) = 0;
    // width 1, 2 or 4; async-signal-safe.
    virtual uint32_t in(uint16_t port, int width) = 0;
    virtual void out(uint16_t port, uint32_t value, int width) = 0;
};
PortIo& hardwarePorts();

// Locked 2 MiB pages, or a test's stand-in.
class PageSource {
public:
    static constexpr size_t kSize = 2u << 20;
    virtual ~PageSource() = default;
    virtual void* take() = 0;  // nullptr when none can be had
    virtual void give(void* page) = 0;  // async-signal-safe
};
PageSource& hugePages();

// Where the bridge looks: the kernel's views under root ("" for the system's own /sys and
// /proc; a tree of files in tests) and what the process is.
struct Env {
    std::string root;
    uid_t euid = 0;
    std::string arch;  // the machine uname names
    PortIo* io = nullptr;
    PageSource* pages = nullptr;
    bool catchSignals = true;  // the bridge restores the hardware on the signals that end the process
    static Env system();
};

// The physical address of the byte at p from root/proc/self/pagemap; 0 when it is not known
// (not present, or a process without the right to see it).
uint64_t physicalAddress(const std::string& root, const void* p);

// An ICH AC'97 function the deliverables know.
struct Chip {
    uint16_t device;
    const char* name;
    bool ich4;  // 41h IOSE and the ICH5 layout: what duvoich-i865 programs
};

struct IoRange {
    uint16_t base = 0, size = 0;
    uint16_t last() const { return static_cast<uint16_t>(base + size - 1); }
    bool overlaps(uint64_t from, uint64_t to) const { return size && from <= last() && to >= base; }
};

// The audio function found in sysfs.
struct Function {
    std::string bdf;  // 0000:00:1f.5
    std::string dir;  // its sysfs directory
    uint8_t bus = 0, device = 0, function = 0;
    uint16_t vendorId = 0, deviceId = 0;
    const Chip* chip = nullptr;
    uint16_t command = 0;
    IoRange mixer, busMaster;  // BAR 0 (NAMBAR) and BAR 1 (NABMBAR)
};

struct Start;

class Bridge {
public:
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    const Function& function() const { return fn_; }
    // The arena: the locked page and its bus address.
    machine::HostMemory memory() const;
    // Claims ports CF8h/CFCh and the function's two ranges on the machine's port bus, gains
    // access to those ranges and catches the signals that end the process.
    void attach(machine::Machine& m);
    // Halts PCM in, PCM out and mic, waits for them to halt (bounded), resets them, puts the
    // configuration registers back as found and releases the page; once, however often it is
    // called, from a signal handler too.
    void restore() noexcept;
    // Configuration writes the program made to functions other than the audio function.
    unsigned droppedWrites() const { return dropped_; }
    // What the bridge drives, for standard error.
    std::string describe() const;

private:
    friend Start start(const Env&, machine::Deliverable, const machine::MachineConfig&, const Options&,
                              const std::vector<std::string>&);
    // fd: the function's configuration space, open for reading and writing; saved: its bytes
    // 00h-41h as found. Access to both ranges is gained already.
    Bridge(const Env& env, machine::Deliverable d, Function fn, void* page, uint64_t phys, int fd, const uint8_t* saved);

    uint32_t configRead(uint16_t port, int width);
    void configWrite(uint16_t port, uint32_t value, int width);
    int configFd(uint16_t bdf);
    void followBars();
    void claimRange(IoRange& now, IoRange want, machine::PortBus::Handle& h);
    void claimHandler(const IoRange& now, machine::PortBus::Handle& h);
    // Halts the channels at bus-master base bm, waits for DCH (bounded) and resets them.
    void halt(uint16_t bm) noexcept;
    // BARs (when moved, and always for duvoich-i865), 41h (duvoich-i865) and the command
    // register as found.
    void putConfig() noexcept;
    void noteControl(uint16_t offset, uint32_t value, int width);

    Env env_;
    machine::Deliverable deliverable_;
    Function fn_;
    void* page_;
    uint64_t phys_;
    int fd_ = -1;  // the audio function's configuration space, read and write
    std::map<uint16_t, int> otherFds_;  // other functions', read only (-1: absent or hidden)
    machine::Machine* m_ = nullptr;
    machine::PortBus::Handle cf8_ = 0, cfc_ = 0, mixerHandle_ = 0, busMasterHandle_ = 0;
    uint32_t address_ = 0;  // CF8h
    unsigned dropped_ = 0;
    uint8_t running_ = 0;  // channels whose run bit the program set, one bit each
    // The ranges the function decodes now, with access gained; what may be followed to.
    IoRange mixerNow_, busMasterNow_;
    std::vector<IoRange> allowedMixer_, allowedBusMaster_;
    // As found: command 04h, and for duvoich-i865 BARs 10h and 14h and 41h.
    uint16_t savedCommand_ = 0;
    uint32_t savedBar0_ = 0, savedBar1_ = 0;
    uint8_t saved41_ = 0;
    std::atomic<bool> restored_{false};
};

// The outcome of --machine-backend=linux-ports: a bridge, or the refusal with its exit code 2
// and one line naming the cause, given before any port or configuration write.
struct Start {
    std::unique_ptr<Bridge> bridge;
    int exitCode = 0;
    std::string refusal;
};
// cfg: the machine settings as they stand; settingsGiven: the keys the run was given (from the
// machine file or $DUVO_MACHINE, and --set).
Start start(const Env& env, machine::Deliverable d, const machine::MachineConfig& cfg, const Options& o,
            const std::vector<std::string>& settingsGiven);

// --bridge-report: the function it would drive, its command register and each channel's CR,
// SR and CIV, read without writing anything (out), and what linux-ports would still refuse.
// Returns the exit code: 0, or 2 with the refusal's line when there is nothing to report on.
int report(const Env& env, machine::Deliverable d, std::string& out, std::string& refusal);

}  // namespace host::bridge
