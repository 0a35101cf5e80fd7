#include "host/bridge.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) && defined(__linux__)
#include <sys/io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace host::bridge {

namespace {

#if defined(__x86_64__) && defined(__linux__)
constexpr bool kX86Linux = true;

class HardwarePorts final : public PortIo {
public:
    bool permit(uint16_t base, uint16_t count, bool on) override { return ::ioperm(base, count, on) == 0; }
    uint32_t in(uint16_t port, int width) override {
        return width == 1 ? ::inb(port) : width == 2 ? ::inw(port) : ::inl(port);
    }
    void out(uint16_t port, uint32_t v, int width) override {
        if (width == 1) ::outb(static_cast<uint8_t>(v), port);
        else if (width == 2) ::outw(static_cast<uint16_t>(v), port);
        else ::outl(v, port);
    }
};
#else
constexpr bool kX86Linux = false;

class HardwarePorts final : public PortIo {
public:
    bool permit(uint16_t, uint16_t, bool) override { return false; }
    uint32_t in(uint16_t, int) override { return 0xFFFFFFFF; }
    void out(uint16_t, uint32_t, int) override {}
};
#endif

class HugePages final : public PageSource {
public:
    void* take() override {
#ifdef MAP_HUGETLB
        void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB | (21 << MAP_HUGE_SHIFT) | MAP_POPULATE | MAP_LOCKED,
                         -1, 0);
        if (p == MAP_FAILED) return nullptr;
        if (::mlock(p, kSize) != 0) {
            ::munmap(p, kSize);
            return nullptr;
        }
        return p;
#else
        return nullptr;
#endif
    }
    void give(void* page) override { ::munmap(page, kSize); }
};

// Vendor 8086h, class 040100h.
const Chip kChips[] = {
    {0x2415, "82801AA (ICH)", false},  {0x2425, "82801AB (ICH0)", false}, {0x2445, "82801BA (ICH2)", false},
    {0x2485, "82801CA (ICH3)", false}, {0x24C5, "82801DB (ICH4)", true},  {0x24D5, "82801EB (ICH5)", true},
    {0x266E, "82801FB (ICH6)", true},  {0x27DE, "82801GB (ICH7)", true},
};

// duvoich-i865 moves the two ranges to these ports.
constexpr IoRange kI865Mixer{0xA000, 0x100}, kI865BusMaster{0xA200, 0x40};
constexpr uint32_t kBelow4G = 0xFFFFFFFFu;
constexpr int kPageTries = 8;
// Channel registers from the bus-master base: PCM in, PCM out, mic; SR, CIV and CR in each.
constexpr uint16_t kChannels[] = {0x00, 0x10, 0x20};
constexpr uint16_t kCiv = 0x04, kSr = 0x06, kCr = 0x0B;
// What restore puts back: up to 41h.
constexpr size_t kSavedBytes = 0x42;

std::string hex(uint64_t v, int digits) {
    char b[24];
    std::snprintf(b, sizeof b, "%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}
std::string range(const IoRange& r) { return hex(r.base, 4) + "h-" + hex(r.last(), 4) + "h"; }

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}
std::optional<uint64_t> readHex(const std::string& path) {
    std::string s = readText(path);
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 16);
    if (errno || end == s.c_str()) return std::nullopt;
    return v;
}
std::string linkName(const std::string& path) {
    std::error_code ec;
    auto t = fs::read_symlink(path, ec);
    return ec ? std::string() : t.filename().string();
}

bool readConfig(int fd, uint8_t* b, size_t n, off_t at) {
    return fd >= 0 && ::pread(fd, b, n, at) == static_cast<ssize_t>(n);
}
uint32_t le(const uint8_t* b, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= uint32_t(b[i]) << 8 * i;
    return v;
}

// The I/O ranges in a sysfs resource file (line i: BAR i, then the ROM and a bridge's windows).
constexpr uint64_t kResourceIo = 0x100;
struct Resource {
    uint64_t start = 0, end = 0, flags = 0;
    bool io() const { return (flags & kResourceIo) && end > start; }
};
std::vector<Resource> resources(const std::string& dir) {
    std::vector<Resource> v;
    std::ifstream in(dir + "/resource");
    std::string line;
    while (std::getline(in, line)) {
        Resource r;
        std::istringstream s(line);
        s >> std::hex >> r.start >> r.end >> r.flags;
        v.push_back(s ? r : Resource{});
    }
    return v;
}

std::string devicesDir(const Env& env) { return env.root + "/sys/bus/pci/devices"; }

// Domain 0 functions in sysfs, by name.
std::vector<std::string> functionNames(const Env& env) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(devicesDir(env), ec)) {
        std::string n = e.path().filename().string();
        if (n.size() == 12 && n.compare(0, 5, "0000:") == 0) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Refused {
    std::string line;
};
using Check = std::optional<Refused>;

Check checkProcess(const Env& env, machine::Deliverable d) {
    if (!kX86Linux || env.arch != "x86_64")
        return Refused{"not x86-64 Linux (" + (env.arch.empty() ? std::string("unknown") : env.arch) + ")"};
    if (d == machine::Deliverable::Via686)
        return Refused{"duvo686 cannot drive hardware: its transfers need an interrupt the bridge does not deliver"};
    if (env.euid != 0) return Refused{"not root: the ports, configuration space and page map need root"};
    return std::nullopt;
}

Check findFunction(const Env& env, machine::Deliverable d, Function& f) {
    bool needIch4 = d == machine::Deliverable::Ich865;
    for (auto& name : functionNames(env)) {
        std::string dir = devicesDir(env) + "/" + name;
        if (readHex(dir + "/class") != 0x040100u || readHex(dir + "/vendor") != 0x8086u) continue;
        auto id = readHex(dir + "/device");
        const Chip* chip = nullptr;
        for (auto& c : kChips)
            if (id == c.device && (c.ich4 || !needIch4)) chip = &c;
        if (!chip) continue;
        f.bdf = name;
        f.dir = dir;
        f.bus = static_cast<uint8_t>(std::stoul(name.substr(5, 2), nullptr, 16));
        f.device = static_cast<uint8_t>(std::stoul(name.substr(8, 2), nullptr, 16));
        f.function = static_cast<uint8_t>(std::stoul(name.substr(11, 1), nullptr, 16));
        f.vendorId = 0x8086;
        f.deviceId = chip->device;
        f.chip = chip;
        int fd = ::open((dir + "/config").c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t cmd[2] = {};
        bool ok = readConfig(fd, cmd, 2, 4);
        if (fd >= 0) ::close(fd);
        if (!ok) return Refused{name + ": its configuration space cannot be read"};
        f.command = static_cast<uint16_t>(le(cmd, 2));
        auto res = resources(dir);
        for (int i = 0; i < 2; ++i) {
            IoRange& r = i == 0 ? f.mixer : f.busMaster;
            if (res.size() > size_t(i) && res[i].io() && res[i].start && res[i].end <= 0xFFFF) {
                r.base = static_cast<uint16_t>(res[i].start);
                r.size = static_cast<uint16_t>(res[i].end - res[i].start + 1);
            }
        }
        return std::nullopt;
    }
    return Refused{std::string("no class 040100h function with a known ICH AC'97 ID") +
                   (needIch4 ? " of an ICH4 or later" : "")};
}

Check checkDriver(const Function& f) {
    std::string drv = linkName(f.dir + "/driver");
    if (drv.empty()) return std::nullopt;
    return Refused{"the kernel driver " + drv + " is bound to " + f.bdf + "; unbind it: echo " + f.bdf +
                   " > /sys/bus/pci/drivers/" + drv + "/unbind"};
}

Check checkIommu(const Env& env, const Function& f) {
    std::string group = linkName(f.dir + "/iommu_group");
    if (group.empty()) return std::nullopt;
    std::string type = readText(env.root + "/sys/kernel/iommu_groups/" + group + "/type");
    if (type == "identity") return std::nullopt;
    return Refused{f.bdf + " is in IOMMU group " + group + " (type " + (type.empty() ? "unknown" : type) +
                   "), which translates its DMA; boot with iommu=pt or the IOMMU off"};
}

Check checkDecode(const Function& f) {
    for (int i = 0; i < 2; ++i)
        if (!(i == 0 ? f.mixer : f.busMaster).size)
            return Refused{f.bdf + ": I/O BAR " + std::to_string(i) + " is unassigned"};
    if (!(f.command & 1)) return Refused{f.bdf + ": I/O decode is off (command " + hex(f.command, 4) + "h)"};
    return std::nullopt;
}

// duvoich-i865 moves the function to its fixed ports: nothing else may decode them.
Check checkFixedRanges(const Env& env, const Function& f) {
    for (const IoRange& want : {kI865Mixer, kI865BusMaster}) {
        for (auto& name : functionNames(env)) {
            if (name == f.bdf) continue;
            for (auto& r : resources(devicesDir(env) + "/" + name))
                if (r.io() && want.overlaps(r.start, r.end))
                    return Refused{"ports " + range(want) + " of duvoich-i865 belong to " + name};
        }
        // Devices without a PCI function (ACPI, legacy); the host bridge's own windows aside.
        std::ifstream in(env.root + "/proc/ioports");
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find_first_not_of(' ');
            unsigned long long from = 0, to = 0;
            char name[128] = {};
            if (at == std::string::npos ||
                std::sscanf(line.c_str() + at, "%llx-%llx : %127[^\n]", &from, &to, name) != 3)
                continue;
            std::string owner = name;
            if (owner == f.bdf || (at == 0 && owner.rfind("PCI Bus", 0) == 0)) continue;
            if (want.overlaps(from, to)) return Refused{"ports " + range(want) + " of duvoich-i865 belong to " + owner};
        }
    }
    return std::nullopt;
}

bool boardSetting(const std::string& key) {
    for (const char* s : {"pci.", "via.", "ich.", "codec.", "analog."})
        if (key.rfind(s, 0) == 0) return true;
    return false;
}

Check checkOptions(const machine::MachineConfig& cfg, const Options& o, const std::vector<std::string>& given) {
    for (auto& k : given)
        if (boardSetting(k)) return Refused{"machine setting " + k + " belongs to the simulated board; the real one is driven"};
    if (o.clock == "virtual" || cfg.clockMode == "virtual")
        return Refused{"the virtual clock: real hardware runs on the real clock only"};
    if (!o.audioOut.empty()) return Refused{"--audio-out records the simulated codec; the real codec's outputs are real"};
    uint64_t arena = machine::Machine::kHeapBase + uint64_t(cfg.heapKb) * 1024;
    if (arena > PageSource::kSize)
        return Refused{"memory.heap-kb = " + std::to_string(cfg.heapKb) + ": the arena must fit one 2 MiB page (at most " +
                       std::to_string((PageSource::kSize - machine::Machine::kHeapBase) / 1024) + ")"};
    return std::nullopt;
}

// The function's configuration space for reading and writing, and the registers restore puts back.
Check openConfig(const Function& f, int& fd, uint8_t* saved) {
    fd = ::open((f.dir + "/config").c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && readConfig(fd, saved, kSavedBytes, 0)) return std::nullopt;
    if (fd >= 0) ::close(fd);
    fd = -1;
    return Refused{f.bdf + ": its configuration space cannot be opened for reading and writing"};
}

// Access to exactly the function's two ranges, or none.
Check gainPorts(const Env& env, const Function& f) {
    const IoRange* gained = nullptr;
    for (const IoRange* r : {&f.mixer, &f.busMaster}) {
        if (env.io->permit(r->base, r->size, true)) {
            gained = r;
            continue;
        }
        int e = errno;
        if (gained) env.io->permit(gained->base, gained->size, false);
        return Refused{"no access to ports " + range(*r) + ": ioperm failed (" + std::strerror(e) + ")" +
                       (e == EPERM ? "; a locked-down kernel (Secure Boot) or a missing CAP_SYS_RAWIO refuses it" : "")};
    }
    return std::nullopt;
}

// One locked page below 4 GiB (BDBAR holds 32 bits), the others given back.
void* takePage(const Env& env, uint64_t& phys) {
    void* tried[kPageTries] = {};
    void* got = nullptr;
    for (int i = 0; i < kPageTries && !got; ++i) {
        tried[i] = env.pages->take();
        if (!tried[i]) break;
        uint64_t p = physicalAddress(env.root, tried[i]);
        if (p && p % PageSource::kSize == 0 && p + PageSource::kSize - 1 <= kBelow4G) {
            got = tried[i];
            phys = p;
        }
    }
    for (void* t : tried)
        if (t && t != got) env.pages->give(t);
    return got;
}

// The bridge the signals and the end of the process restore from.
std::atomic<Bridge*> gActive{nullptr};

void onSignal(int sig) {
    if (Bridge* b = gActive.load()) b->restore();
    ::raise(sig);  // the handler was reset: the signal's own action follows
}

void onExit() {
    if (Bridge* b = gActive.load()) b->restore();
}

void catchSignals() {
    static bool done = false;
    if (done) return;
    done = true;
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // Every signal whose default ends the process, unless the process ignores it.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGPIPE,
                  SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
        struct sigaction was{};
        if (::sigaction(s, nullptr, &was) == 0 && !(was.sa_flags & SA_SIGINFO) && was.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &sa, nullptr);
    }
    std::atexit(onExit);
}

int64_t monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

PortIo& hardwarePorts() {
    static HardwarePorts p;
    return p;
}

PageSource& hugePages() {
    static HugePages p;
    return p;
}

Env Env::system() {
    Env e;
    e.euid = ::geteuid();
    utsname u{};
    if (::uname(&u) == 0) e.arch = u.machine;
    e.io = &hardwarePorts();
    e.pages = &hugePages();
    return e;
}

uint64_t physicalAddress(const std::string& root, const void* p) {
    int fd = ::open((root + "/proc/self/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    auto v = reinterpret_cast<uintptr_t>(p);
    uint64_t entry = 0;
    bool ok = ::pread(fd, &entry, sizeof entry, static_cast<off_t>(v / 4096 * 8)) == sizeof entry;
    ::close(fd);
    constexpr uint64_t kPresent = 1ull << 63, kPfn = (1ull << 55) - 1;
    if (!ok || !(entry & kPresent) || !(entry & kPfn)) return 0;
    return (entry & kPfn) * 4096 + v % 4096;
}

Bridge::Bridge(const Env& env, machine::Deliverable d, Function fn, void* page, uint64_t phys, int fd,
               const uint8_t* b)
    : env_(env), deliverable_(d), fn_(std::move(fn)), page_(page), phys_(phys), fd_(fd) {
    // start gained access to both ranges.
    mixerNow_ = fn_.mixer;
    busMasterNow_ = fn_.busMaster;
    savedCommand_ = static_cast<uint16_t>(le(b + 0x04, 2));
    savedBar0_ = le(b + 0x10, 4);
    savedBar1_ = le(b + 0x14, 4);
    saved41_ = b[0x41];
    allowedMixer_ = {fn_.mixer};
    allowedBusMaster_ = {fn_.busMaster};
    if (d == machine::Deliverable::Ich865) {
        allowedMixer_.push_back({kI865Mixer.base, fn_.mixer.size});
        allowedBusMaster_.push_back({kI865BusMaster.base, fn_.busMaster.size});
    }
}

Bridge::~Bridge() {
    restore();
    Bridge* self = this;
    gActive.compare_exchange_strong(self, nullptr);
    if (fd_ >= 0) ::close(fd_);
    for (auto& [bdf, fd] : otherFds_)
        if (fd >= 0) ::close(fd);
}

machine::HostMemory Bridge::memory() const {
    return {static_cast<uint8_t*>(page_), PageSource::kSize, static_cast<uint32_t>(phys_)};
}

std::string Bridge::describe() const {
    return "driving " + fn_.bdf + " " + hex(fn_.vendorId, 4) + ":" + hex(fn_.deviceId, 4) + " " + fn_.chip->name +
           ", command " + hex(savedCommand_, 4) + "h; mixer ports " + range(fn_.mixer) + ", bus master ports " +
           range(fn_.busMaster) + "; the arena in a 2 MiB huge page at physical address " + hex(phys_, 8) + "h";
}

void Bridge::attach(machine::Machine& m) {
    m_ = &m;
    if (env_.catchSignals) catchSignals();
    gActive.store(this);
    auto& ports = m.ports();
    // Mechanism #1: the address latches on a dword write to CF8h only (CF9h is the reset
    // control register of many chipsets: never reached).
    cf8_ = ports.claim({0xCF8, 4,
                        [this](uint16_t off, int w) -> uint32_t { return off == 0 && w == 4 ? address_ : 0xFFFFFFFFu; },
                        [this](uint16_t off, uint32_t v, int w) {
                            if (off == 0 && w == 4) address_ = v & 0x80FFFFFCu;
                        }});
    cfc_ = ports.claim({0xCFC, 4, [this](uint16_t off, int w) { return configRead(off, w); },
                        [this](uint16_t off, uint32_t v, int w) { configWrite(off, v, w); }});
    claimHandler(mixerNow_, mixerHandle_);
    claimHandler(busMasterNow_, busMasterHandle_);
    // While a channel runs the program is in a transfer: its polls are work, not waits.
    m.polling().busMasters.push_back([this] { return running_ != 0; });
}

void Bridge::claimRange(IoRange& now, IoRange want, machine::PortBus::Handle& h) {
    if (h) m_->ports().release(h);
    h = 0;
    if (now.size) env_.io->permit(now.base, now.size, false);
    now = {};
    if (!want.size || !env_.io->permit(want.base, want.size, true)) return;
    now = want;
    claimHandler(now, h);
}

void Bridge::claimHandler(const IoRange& now, machine::PortBus::Handle& h) {
    uint16_t base = now.base;
    PortIo* io = env_.io;
    bool busMaster = &now == &busMasterNow_;
    h = m_->ports().claim({base, now.size,
                           [io, base](uint16_t off, int w) { return io->in(static_cast<uint16_t>(base + off), w); },
                           [this, io, base, busMaster](uint16_t off, uint32_t v, int w) {
                               io->out(static_cast<uint16_t>(base + off), v, w);
                               if (busMaster) noteControl(off, v, w);
                           }});
}

// The run bit (RPBM) of each channel's CR as the program last wrote it; RR leaves it clear.
void Bridge::noteControl(uint16_t off, uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
        for (int ch = 0; ch < 3; ++ch)
            if (off + i == kChannels[ch] + kCr) {
                uint8_t cr = static_cast<uint8_t>(v >> 8 * i);
                running_ = static_cast<uint8_t>((running_ & ~(1u << ch)) | ((cr & 3) == 1 ? 1u << ch : 0u));
            }
}

int Bridge::configFd(uint16_t bdf) {
    if (bdf == (fn_.bus << 8 | fn_.device << 3 | fn_.function)) return fd_;
    auto it = otherFds_.find(bdf);
    if (it != otherFds_.end()) return it->second;
    char name[16];
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", bdf >> 8, bdf >> 3 & 31, bdf & 7);
    std::string dir = devicesDir(env_) + "/" + name;
    int fd = -1;
    // Other audio functions of the same class stay hidden: the program's class search finds
    // the driven one.
    if (readHex(dir + "/class") != 0x040100u) fd = ::open((dir + "/config").c_str(), O_RDONLY | O_CLOEXEC);
    otherFds_[bdf] = fd;
    return fd;
}

uint32_t Bridge::configRead(uint16_t off, int width) {
    if (!(address_ & 0x80000000u)) return 0xFFFFFFFFu;
    uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    int fd = configFd(static_cast<uint16_t>(address_ >> 8));
    if (fd >= 0 && ::pread(fd, b, static_cast<size_t>(width), (address_ & 0xFC) + off) != width)
        std::memset(b, 0xFF, sizeof b);
    return le(b, width);
}

void Bridge::configWrite(uint16_t off, uint32_t v, int width) {
    if (!(address_ & 0x80000000u)) return;
    if (configFd(static_cast<uint16_t>(address_ >> 8)) != fd_) {
        ++dropped_;
        return;
    }
    uint8_t b[4];
    for (int i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(v >> 8 * i);
    unsigned reg = (address_ & 0xFC) + off;
    if (::pwrite(fd_, b, static_cast<size_t>(width), reg) != width) return;
    if (reg < 0x18 && reg + width > 0x10) followBars();
}

// The function decodes its ranges where its BARs now say; access follows to the ranges the
// deliverable may use, and is given up anywhere else.
void Bridge::followBars() {
    uint8_t b[8];
    if (!readConfig(fd_, b, sizeof b, 0x10)) return;
    auto place = [](uint32_t bar, IoRange size, const std::vector<IoRange>& allowed) {
        for (auto& r : allowed)
            if ((bar & 0xFFFC) == r.base) return IoRange{r.base, size.size};
        return IoRange{};
    };
    IoRange mixer = place(le(b, 4), fn_.mixer, allowedMixer_);
    IoRange busMaster = place(le(b + 4, 4), fn_.busMaster, allowedBusMaster_);
    if (mixer.base == mixerNow_.base && mixer.size == mixerNow_.size && busMaster.base == busMasterNow_.base &&
        busMaster.size == busMasterNow_.size)
        return;
    // Both given up first, so a range that moves onto the other's old place keeps its access.
    claimRange(mixerNow_, {}, mixerHandle_);
    claimRange(busMasterNow_, {}, busMasterHandle_);
    claimRange(mixerNow_, mixer, mixerHandle_);
    claimRange(busMasterNow_, busMaster, busMasterHandle_);
}

void Bridge::halt(uint16_t bm) noexcept {
    PortIo& io = *env_.io;
    for (uint16_t ch : kChannels) io.out(static_cast<uint16_t>(bm + ch + kCr), 0x00, 1);
    int64_t until = monotonicNs() + 100'000'000;  // DCH comes within microseconds
    for (uint16_t ch : kChannels)
        while (!(io.in(static_cast<uint16_t>(bm + ch + kSr), 2) & 1) && monotonicNs() < until) {
        }
    for (uint16_t ch : kChannels) io.out(static_cast<uint16_t>(bm + ch + kCr), 0x02, 1);
}

void Bridge::putConfig() noexcept {
    auto put = [this](uint32_t v, int width, off_t at) {
        uint8_t b[4];
        for (int i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(v >> 8 * i);
        return ::pwrite(fd_, b, static_cast<size_t>(width), at);
    };
    uint8_t bars[8];
    bool moved = readConfig(fd_, bars, sizeof bars, 0x10) && (le(bars, 4) != savedBar0_ || le(bars + 4, 4) != savedBar1_);
    if (deliverable_ == machine::Deliverable::Ich865 || moved) {
        // The BARs take writes while 41h IOSE is set, so they go first.
        put(savedBar0_, 4, 0x10);
        put(savedBar1_, 4, 0x14);
    }
    if (deliverable_ == machine::Deliverable::Ich865) put(saved41_, 1, 0x41);
    put(savedCommand_, 2, 0x04);
}

void Bridge::restore() noexcept {
    if (restored_.exchange(true)) return;
    // A signal that comes meanwhile waits until the hardware is back.
    sigset_t all, was;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &was);
    if (m_) {
        if (busMasterNow_.size) {
            halt(busMasterNow_.base);
            putConfig();
        } else {
            // The program moved the channels where the bridge has no access: with the
            // configuration as found they are back at the ports found, and halted there.
            putConfig();
            if (env_.io->permit(fn_.busMaster.base, fn_.busMaster.size, true)) {
                halt(fn_.busMaster.base);
                env_.io->permit(fn_.busMaster.base, fn_.busMaster.size, false);
            }
        }
    }
    if (page_) env_.pages->give(page_);
    page_ = nullptr;
    ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

Start start(const Env& env, machine::Deliverable d, const machine::MachineConfig& cfg, const Options& o,
            const std::vector<std::string>& settingsGiven) {
    Start s;
    Function f;
    Check refused = checkProcess(env, d);
    if (!refused) refused = checkOptions(cfg, o, settingsGiven);
    if (!refused) refused = findFunction(env, d, f);
    if (!refused) refused = checkDriver(f);
    if (!refused) refused = checkIommu(env, f);
    if (!refused) refused = checkDecode(f);
    if (!refused && d == machine::Deliverable::Ich865) refused = checkFixedRanges(env, f);
    int fd = -1;
    uint8_t saved[kSavedBytes] = {};
    if (!refused) refused = openConfig(f, fd, saved);
    uint64_t phys = 0;
    void* page = nullptr;
    if (!refused && !(page = takePage(env, phys)))
        refused = Refused{"no 2 MiB huge page below 4 GiB; reserve some: echo 8 > /proc/sys/vm/nr_hugepages"};
    if (!refused) refused = gainPorts(env, f);
    if (refused) {
        if (page) env.pages->give(page);
        if (fd >= 0) ::close(fd);
        s.exitCode = 2;
        s.refusal = refused->line;
        return s;
    }
    s.bridge.reset(new Bridge(env, d, std::move(f), page, phys, fd, saved));
    return s;
}

int report(const Env& env, machine::Deliverable d, std::string& out, std::string& refusal) {
    Function f;
    Check refused = checkProcess(env, d);
    if (!refused) refused = findFunction(env, d, f);
    if (refused) {
        refusal = refused->line;
        return 2;
    }
    std::string r = "function " + f.bdf + " " + hex(f.vendorId, 4) + ":" + hex(f.deviceId, 4) + " " + f.chip->name + "\n" +
                    "command " + hex(f.command, 4) + "h\n";
    Check decode = checkDecode(f);
    if (decode) {
        r += "channels not read: " + decode->line + "\n";
    } else {
        r += "mixer ports " + range(f.mixer) + ", bus master ports " + range(f.busMaster) + "\n";
        if (env.io->permit(f.busMaster.base, f.busMaster.size, true)) {
            static const char* const kNames[] = {"PCM in ", "PCM out", "mic    "};
            for (int i = 0; i < 3; ++i) {
                auto at = static_cast<uint16_t>(f.busMaster.base + kChannels[i]);
                r += std::string(kNames[i]) + " CR " + hex(env.io->in(static_cast<uint16_t>(at + kCr), 1) & 0xFF, 2) +
                     "h SR " + hex(env.io->in(static_cast<uint16_t>(at + kSr), 2) & 0xFFFF, 4) + "h CIV " +
                     hex(env.io->in(static_cast<uint16_t>(at + kCiv), 1) & 0xFF, 2) + "h\n";
            }
            env.io->permit(f.busMaster.base, f.busMaster.size, false);
        } else {
            r += "channels not read: no access to the bus master ports\n";
        }
    }
    Check later = checkDriver(f);
    if (!later) later = checkIommu(env, f);
    if (!later && d == machine::Deliverable::Ich865) later = checkFixedRanges(env, f);
    if (later) r += "linux-ports would refuse: " + later->line + "\n";
    out = r;
    return 0;
}

}  // namespace host::bridge
