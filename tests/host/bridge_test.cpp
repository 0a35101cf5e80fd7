// The linux-ports bridge against a small fake sysfs/proc tree, with ports and pages of the test's own.
#include "host/bridge.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <utility>

#include "platform/dos.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
using host::bridge::Env;

namespace {

// Port accesses and ioperm calls, kept in memory shared with a forked child. SR reads answer
// DCH (halted) unless a channel is told to stay busy.
struct PortLog final : host::bridge::PortIo {
    struct Entry {
        char kind;  // 'p' permit on, 'r' permit off, 'i' in, 'o' out
        uint16_t port;
        uint32_t value;
        uint8_t width;
    };
    static constexpr size_t kMax = 4096;
    struct Shared {
        size_t n;
        Entry e[kMax];
    }* sh;
    uint16_t deny = 0;     // permits on this base fail as ioperm does without the right
    int raiseOnStatus = 0;  // the first SR read raises this signal
    PortLog() {
        sh = static_cast<Shared*>(::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        sh->n = 0;
    }
    ~PortLog() override { ::munmap(sh, sizeof(Shared)); }
    void add(Entry x) {
        if (sh->n < kMax) sh->e[sh->n++] = x;
    }
    bool permit(uint16_t base, uint16_t count, bool on) override {
        add({on ? 'p' : 'r', base, count, 0});
        if (on && base == deny) {
            errno = EPERM;
            return false;
        }
        return true;
    }
    uint32_t in(uint16_t port, int width) override {
        add({'i', port, 0, static_cast<uint8_t>(width)});
        if (raiseOnStatus && (port & 0x0F) == 0x06) ::raise(std::exchange(raiseOnStatus, 0));
        return (port & 0x0F) == 0x06 ? 0x0001 : 0x00;
    }
    void out(uint16_t port, uint32_t v, int width) override { add({'o', port, v, static_cast<uint8_t>(width)}); }
    size_t size() const { return sh->n; }
    std::vector<Entry> all(char kind) const {
        std::vector<Entry> v;
        for (size_t i = 0; i < sh->n; ++i)
            if (sh->e[i].kind == kind) v.push_back(sh->e[i]);
        return v;
    }
    std::vector<std::string> permits() const {
        std::vector<std::string> v;
        char b[32];
        for (size_t i = 0; i < sh->n; ++i)
            if (sh->e[i].kind == 'p' || sh->e[i].kind == 'r') {
                std::snprintf(b, sizeof b, "%s %04X+%u", sh->e[i].kind == 'p' ? "on" : "off", sh->e[i].port, sh->e[i].value);
                v.push_back(b);
            }
        return v;
    }
};

// 2 MiB-aligned pages that the fake pagemap knows.
struct Pages final : host::bridge::PageSource {
    std::vector<void*> free;
    int taken = 0, given = 0;
    void* take() override {
        if (free.empty()) return nullptr;
        ++taken;
        void* p = free.back();
        free.pop_back();
        return p;
    }
    void give(void* p) override {
        ++given;
        free.push_back(p);
    }
};

// One ICH audio function (QEMU's 82801AA as its BIOS leaves it) and a few others.
struct FakeTree {
    fs::path root;
    explicit FakeTree(const fs::path& r) : root(r) { testfiles::freshDir(root); }
    fs::path dev(const std::string& bdf) const { return root / "sys/bus/pci/devices" / bdf; }
    void function(const std::string& bdf, uint16_t vendor, uint16_t device, uint32_t cls,
                  std::vector<std::pair<uint64_t, uint64_t>> io = {}, uint16_t command = 0x0103) {
        fs::create_directories(dev(bdf));
        char b[64];
        auto put = [&](const char* file, const char* text) { testfiles::put(dev(bdf) / file, text); };
        std::snprintf(b, sizeof b, "0x%04x\n", vendor);
        put("vendor", b);
        std::snprintf(b, sizeof b, "0x%04x\n", device);
        put("device", b);
        std::snprintf(b, sizeof b, "0x%06x\n", cls);
        put("class", b);
        std::string cfg(256, '\0');
        cfg[0] = char(vendor), cfg[1] = char(vendor >> 8), cfg[2] = char(device), cfg[3] = char(device >> 8);
        cfg[4] = char(command), cfg[5] = char(command >> 8);
        cfg[9] = char(cls), cfg[10] = char(cls >> 8), cfg[11] = char(cls >> 16);
        std::string res;
        for (size_t i = 0; i < io.size(); ++i) {
            uint32_t bar = io[i].first ? uint32_t(io[i].first) | 1 : 1;
            for (int k = 0; k < 4; ++k) cfg[0x10 + 4 * i + k] = char(bar >> 8 * k);
            std::snprintf(b, sizeof b, "0x%016llx 0x%016llx 0x%016llx\n", (unsigned long long)io[i].first,
                          (unsigned long long)io[i].second, io[i].first ? 0x40101ull : 0ull);
            res += b;
        }
        for (size_t i = io.size(); i < 13; ++i) res += "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
        testfiles::put(dev(bdf) / "config", cfg);
        testfiles::put(dev(bdf) / "resource", res);
    }
    void audio(uint16_t device = 0x2415, uint16_t command = 0x0103) {
        function("0000:00:04.0", 0x8086, device, 0x040100, {{0xC000, 0xC3FF}, {0xC400, 0xC4FF}}, command);
    }
    std::string config(const std::string& bdf) const { return testfiles::slurp(dev(bdf) / "config"); }
    void patchConfig(const std::string& bdf, size_t at, std::string bytes) {
        std::string c = config(bdf);
        c.replace(at, bytes.size(), bytes);
        testfiles::put(dev(bdf) / "config", c);
    }
    void link(const std::string& bdf, const std::string& name, const std::string& target) {
        fs::create_directory_symlink(target, dev(bdf) / name);
    }
    void iommuGroup(const std::string& bdf, const std::string& group, const std::string& type) {
        fs::create_directories(root / "sys/kernel/iommu_groups" / group);
        testfiles::put(root / "sys/kernel/iommu_groups" / group / "type", type + "\n");
        link(bdf, "iommu_group", "../../../kernel/iommu_groups/" + group);
    }
    // The page at p has physical address phys (a sparse pagemap entry).
    void pagemap(const void* p, uint64_t phys) {
        fs::create_directories(root / "proc/self");
        std::fstream f(root / "proc/self/pagemap", std::ios::in | std::ios::out | std::ios::binary | std::ios::app);
        f.close();
        f.open(root / "proc/self/pagemap", std::ios::in | std::ios::out | std::ios::binary);
        uint64_t entry = 1ull << 63 | phys / 4096;
        f.seekp(static_cast<std::streamoff>(reinterpret_cast<uintptr_t>(p) / 4096 * 8));
        f.write(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    void ioports(const std::string& text) {
        fs::create_directories(root / "proc");
        testfiles::put(root / "proc/ioports", text);
    }
};

constexpr size_t kPage = host::bridge::PageSource::kSize;

struct BridgeTest : testing::Test {
    FakeTree tree{testfiles::testDir(true)};
    PortLog ports;
    Pages pages;
    void* page = nullptr;
    Env env;
    machine::Deliverable deliverable = machine::Deliverable::Ich810;
    machine::MachineConfig cfg;
    host::Options opt;
    std::vector<std::string> given;

    void SetUp() override {
        page = std::aligned_alloc(kPage, kPage);
        pages.free = {page};
        tree.pagemap(page, 0x07A00000);
        tree.audio();
        tree.function("0000:00:00.0", 0x8086, 0x1237, 0x060000);
        tree.ioports("0000-0cf7 : PCI Bus 0000:00\n  0060-0060 : keyboard\n0d00-ffff : PCI Bus 0000:00\n"
                     "  c000-c3ff : 0000:00:04.0\n");
        env.root = tree.root.string();
        env.euid = 0;
        env.arch = "x86_64";
        env.io = &ports;
        env.pages = &pages;
        env.catchSignals = false;
    }
    void TearDown() override {
        std::free(page);
        std::error_code ec;
        fs::remove_all(tree.root, ec);
    }
    host::bridge::Start start() {
        cfg = machine::defaultConfig(deliverable);
        return host::bridge::start(env, deliverable, cfg, opt, given);
    }
};

TEST_F(BridgeTest, EachRefusalGivesItsLineAndExitCode2BeforeAnyPortOrConfigurationAccess) {
    struct Row {
        const char* what;
        std::function<void(BridgeTest&)> set;
        std::string line;
    } rows[] = {
        {"not x86-64", [](BridgeTest& t) { t.env.arch = "aarch64"; }, "not x86-64 Linux (aarch64)"},
        {"duvo686", [](BridgeTest& t) { t.deliverable = machine::Deliverable::Via686; },
         "duvo686 cannot drive hardware: its transfers need an interrupt the bridge does not deliver"},
        {"not root", [](BridgeTest& t) { t.env.euid = 1000; },
         "not root: the ports, configuration space and page map need root"},
        {"board setting", [](BridgeTest& t) { t.given = {"mouse.driver", "codec.vra"}; },
         "machine setting codec.vra belongs to the simulated board; the real one is driven"},
        {"virtual clock", [](BridgeTest& t) { t.opt.clock = "virtual"; },
         "the virtual clock: real hardware runs on the real clock only"},
        {"audio out", [](BridgeTest& t) { t.opt.audioOut = "out.wav"; },
         "--audio-out records the simulated codec; the real codec's outputs are real"},
        {"heap too large", [](BridgeTest& t) { t.given = {"memory.heap-kb"}; t.opt.sets = {{"memory.heap-kb", "2000"}}; },
         "memory.heap-kb = 2000: the arena must fit one 2 MiB page (at most 1984)"},
        {"no ICH function", [](BridgeTest& t) { testfiles::put(t.tree.dev("0000:00:04.0") / "class", "0x040300\n"); },
         "no class 040100h function with a known ICH AC'97 ID"},
        {"unknown device", [](BridgeTest& t) { testfiles::put(t.tree.dev("0000:00:04.0") / "device", "0x7195\n"); },
         "no class 040100h function with a known ICH AC'97 ID"},
        {"i865 on an 82801AA", [](BridgeTest& t) { t.deliverable = machine::Deliverable::Ich865; },
         "no class 040100h function with a known ICH AC'97 ID of an ICH4 or later"},
        {"driver bound", [](BridgeTest& t) { t.tree.link("0000:00:04.0", "driver", "../../../bus/pci/drivers/snd_intel8x0"); },
         "the kernel driver snd_intel8x0 is bound to 0000:00:04.0; unbind it: echo 0000:00:04.0 > "
         "/sys/bus/pci/drivers/snd_intel8x0/unbind"},
        {"IOMMU translates", [](BridgeTest& t) { t.tree.iommuGroup("0000:00:04.0", "7", "DMA-FQ"); },
         "0000:00:04.0 is in IOMMU group 7 (type DMA-FQ), which translates its DMA; boot with iommu=pt or the IOMMU off"},
        {"BAR unassigned",
         [](BridgeTest& t) {
             t.tree.function("0000:00:04.0", 0x8086, 0x2415, 0x040100, {{0xC000, 0xC3FF}, {0, 0}});
         },
         "0000:00:04.0: I/O BAR 1 is unassigned"},
        {"I/O decode off", [](BridgeTest& t) { t.tree.audio(0x2415, 0x0106); },
         "0000:00:04.0: I/O decode is off (command 0106h)"},
        {"i865 ports of another function",
         [](BridgeTest& t) {
             t.deliverable = machine::Deliverable::Ich865;
             t.tree.audio(0x24D5);
             t.tree.function("0000:00:1e.0", 0x8086, 0x244E, 0x060400, {{0, 0}, {0, 0}, {0xA000, 0xAFFF}});
         },
         "ports A000h-A0FFh of duvoich-i865 belong to 0000:00:1e.0"},
        {"i865 ports of a legacy device",
         [](BridgeTest& t) {
             t.deliverable = machine::Deliverable::Ich865;
             t.tree.audio(0x24D5);
             t.tree.ioports("0000-0cf7 : PCI Bus 0000:00\n0d00-ffff : PCI Bus 0000:00\n  a200-a21f : pnp 00:0c\n");
         },
         "ports A200h-A23Fh of duvoich-i865 belong to pnp 00:0c"},
        {"no huge page", [](BridgeTest& t) { t.pages.free.clear(); },
         "no 2 MiB huge page below 4 GiB; reserve some: echo 8 > /proc/sys/vm/nr_hugepages"},
        {"huge page above 4 GiB", [](BridgeTest& t) { t.tree.pagemap(t.page, 0x1'0000'0000ull); },
         "no 2 MiB huge page below 4 GiB; reserve some: echo 8 > /proc/sys/vm/nr_hugepages"},
        {"pagemap without addresses", [](BridgeTest& t) { t.tree.pagemap(t.page, 0); },
         "no 2 MiB huge page below 4 GiB; reserve some: echo 8 > /proc/sys/vm/nr_hugepages"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        tree = FakeTree(tree.root);
        ports.sh->n = 0;
        pages = Pages{};
        deliverable = machine::Deliverable::Ich810;
        opt = {};
        given = {};
        SetUp();
        r.set(*this);
        std::string before = tree.config("0000:00:04.0");
        cfg = machine::defaultConfig(deliverable);
        for (auto& [k, v] : opt.sets) machine::applySetting(k, v, cfg);
        auto s = host::bridge::start(env, deliverable, cfg, opt, given);
        EXPECT_FALSE(s.bridge);
        EXPECT_EQ(s.exitCode, 2);
        EXPECT_EQ(s.refusal, r.line);
        EXPECT_EQ(ports.size(), 0u) << "a port was touched";
        EXPECT_EQ(tree.config("0000:00:04.0"), before);
        EXPECT_EQ(pages.taken, pages.given) << "a page was kept";
    }
}

// Port access is the last step: refused, it gives back the page and the access it gained.
TEST_F(BridgeTest, RefusedPortAccessStopsTheStartWithNothingKept) {
    struct Row {
        uint16_t deny;
        std::vector<std::string> permits;
    } rows[] = {
        {0xC000, {"on C000+1024"}},
        {0xC400, {"on C000+1024", "on C400+256", "off C000+1024"}},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.deny);
        ports.sh->n = 0;
        ports.deny = r.deny;
        pages = Pages{};
        pages.free = {page};
        std::string before = tree.config("0000:00:04.0");
        auto s = start();
        EXPECT_FALSE(s.bridge);
        EXPECT_EQ(s.exitCode, 2);
        char range[32];
        std::snprintf(range, sizeof range, "%04Xh-%04Xh", r.deny, r.deny == 0xC000 ? 0xC3FF : 0xC4FF);
        EXPECT_EQ(s.refusal, std::string("no access to ports ") + range +
                                 ": ioperm failed (Operation not permitted); a locked-down kernel (Secure Boot) or "
                                 "a missing CAP_SYS_RAWIO refuses it");
        EXPECT_EQ(ports.permits(), r.permits);
        EXPECT_TRUE(ports.all('i').empty() && ports.all('o').empty());
        EXPECT_EQ(tree.config("0000:00:04.0"), before);
        EXPECT_EQ(pages.taken, 1);
        EXPECT_EQ(pages.given, 1);
    }
}

// The machine the program would run on, with the arena in the bridge's page.
struct Attached : BridgeTest {
    std::unique_ptr<host::bridge::Bridge> bridge;
    std::unique_ptr<machine::Machine> m;
    void attach() {
        auto s = start();
        ASSERT_TRUE(s.bridge) << s.refusal;
        bridge = std::move(s.bridge);
        cfg.audio = "none";
        m = std::make_unique<machine::Machine>(cfg, machine::Clock::Mode::Real, bridge->memory());
        bridge->attach(*m);
    }
    void TearDown() override {
        m.reset();
        bridge.reset();
        BridgeTest::TearDown();
    }
    uint32_t cfgRead(uint8_t bus, uint8_t dev, uint8_t fn, uint8_t reg, int width) {
        m->ports().write(0xCF8, 0x80000000u | bus << 16 | dev << 11 | fn << 8 | (reg & 0xFC), 4);
        return m->ports().read(static_cast<uint16_t>(0xCFC + (reg & 3)), width);
    }
    void cfgWrite(uint8_t dev, uint8_t reg, uint32_t v, int width) {
        m->ports().write(0xCF8, 0x80000000u | dev << 11 | (reg & 0xFC), 4);
        m->ports().write(static_cast<uint16_t>(0xCFC + (reg & 3)), v, width);
    }
};

TEST_F(Attached, ConfigurationCyclesReachSysfsAndOnlyTheAudioFunctionTakesWrites) {
    tree.function("0000:00:05.0", 0x1274, 0x1371, 0x040100, {{0xD800, 0xD83F}});  // a second audio card
    attach();
    EXPECT_EQ(cfgRead(0, 4, 0, 0x00, 4), 0x24158086u);
    EXPECT_EQ(cfgRead(0, 4, 0, 0x0A, 2), 0x0401u);
    EXPECT_EQ(cfgRead(0, 0, 0, 0x00, 4), 0x12378086u);    // other functions are read as they are
    EXPECT_EQ(cfgRead(0, 5, 0, 0x00, 4), 0xFFFFFFFFu);    // a second audio function stays hidden
    EXPECT_EQ(cfgRead(0, 9, 0, 0x00, 4), 0xFFFFFFFFu);    // absent
    EXPECT_EQ(cfgRead(1, 4, 0, 0x00, 4), 0xFFFFFFFFu);    // another bus
    m->ports().write(0xCF8, 0x00000000u, 4);               // mechanism off
    EXPECT_EQ(m->ports().read(0xCFC, 4), 0xFFFFFFFFu);
    std::string host = tree.config("0000:00:00.0");
    cfgWrite(4, 0x04, 0x07, 1);
    cfgWrite(0, 0x04, 0x00, 2);
    EXPECT_EQ(tree.config("0000:00:04.0")[4], 0x07);
    EXPECT_EQ(tree.config("0000:00:00.0"), host);
    EXPECT_EQ(bridge->droppedWrites(), 1u);
    // Nothing of this reached a port.
    EXPECT_TRUE(ports.all('i').empty());
    EXPECT_TRUE(ports.all('o').empty());
}

TEST_F(Attached, PortsOfTheTwoRangesReachTheHardwareAndNoOthers) {
    attach();
    EXPECT_EQ(ports.permits(), (std::vector<std::string>{"on C000+1024", "on C400+256"}));
    m->ports().write(0xC41B, 0x01, 1);
    m->ports().write(0xC002, 0x0808, 2);
    m->ports().read(0xC416, 2);
    m->ports().write(0xE000, 0x1234, 2);  // the simulated board's old place: nothing there
    auto outs = ports.all('o');
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].port, 0xC41B);
    EXPECT_EQ(outs[0].value, 0x01u);
    EXPECT_EQ(outs[1].port, 0xC002);
    EXPECT_EQ(outs[1].width, 2);
    ASSERT_EQ(ports.all('i').size(), 1u);
    EXPECT_EQ(ports.all('i')[0].port, 0xC416);
}

// Polls while a channel runs are the transfer's work: the machine lets them pass without waiting.
TEST_F(Attached, AChannelWhoseRunBitTheProgramSetIsATransfer) {
    attach();
    auto transferring = [&] {
        for (auto& b : m->polling().busMasters)
            if (b()) return true;
        return false;
    };
    EXPECT_FALSE(transferring());
    struct Step {
        uint16_t port;
        uint32_t value;
        int width;
        bool after;
    } steps[] = {
        {0xC41B, 0x01, 1, true},        // PCM out runs
        {0xC40B, 0x01, 1, true},        // PCM in too
        {0xC41B, 0x00, 1, true},        // PCM out halted, PCM in still runs
        {0xC408, 0x02000000, 4, false}, // PCM in: RR in a dword write
        {0xC42B, 0x11, 1, true},        // mic with IOCE
        {0xC42B, 0x03, 1, false},       // run and RR together: reset
    };
    for (auto& st : steps) {
        m->ports().write(st.port, st.value, st.width);
        EXPECT_EQ(transferring(), st.after) << std::hex << st.port << " " << st.value;
    }
    m->ports().write(0xC002, 0x0001, 2);  // the mixer's ports are not channels
    EXPECT_FALSE(transferring());
}

TEST_F(Attached, TheArenaIsThePageAndBusAddressesCarryItsPhysicalAddress) {
    attach();
    machine::setCurrent(m.get());
    HeapReset();
    EXPECT_EQ(m->mem(), page);
    void* p = GetMem(64);
    EXPECT_EQ(static_cast<uint8_t*>(p) - static_cast<uint8_t*>(page), std::ptrdiff_t(PhysAddr(p)));
    EXPECT_EQ(BusAddr(p), 0x07A00000u + PhysAddr(p));
    machine::setCurrent(nullptr);
}

TEST(BusAddr, IsThePhysicalAddressUnderTheSimulation) {
    machine::Machine m(machine::defaultConfig(machine::Deliverable::Ich810), machine::Clock::Mode::Virtual);
    machine::setCurrent(&m);
    HeapReset();
    void* p = GetMem(100);
    EXPECT_EQ(BusAddr(p), PhysAddr(p));
    EXPECT_EQ(BusAddr(p), 0x10000u);
    machine::setCurrent(nullptr);
}

TEST_F(Attached, RestoreHaltsWaitsResetsThenPutsTheCommandBackAndGivesThePageOnce) {
    attach();
    cfgWrite(4, 0x04, 0x0107, 2);  // the program turns bus mastering on
    ports.sh->n = 0;
    bridge->restore();
    auto outs = ports.all('o');
    ASSERT_EQ(outs.size(), 6u);
    const uint16_t order[] = {0xC40B, 0xC41B, 0xC42B, 0xC40B, 0xC41B, 0xC42B};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(outs[i].port, order[i]);
        EXPECT_EQ(outs[i].value, i < 3 ? 0x00u : 0x02u);  // halt, then reset registers
    }
    // Each channel's status is read for DCH between the halt and the reset.
    std::set<uint16_t> polled;
    for (auto& e : ports.all('i')) polled.insert(e.port);
    EXPECT_EQ(polled, (std::set<uint16_t>{0xC406, 0xC416, 0xC426}));
    EXPECT_EQ(tree.config("0000:00:04.0").substr(4, 2), std::string("\x03\x01", 2));
    EXPECT_EQ(pages.given, 1);
    bridge->restore();
    EXPECT_EQ(ports.all('o').size(), 6u);
    EXPECT_EQ(pages.given, 1);
}

TEST_F(Attached, I865FollowsItsBarWritesToTheFixedPortsOnlyAndPutsThemBack) {
    deliverable = machine::Deliverable::Ich865;
    tree.function("0000:00:1f.5", 0x8086, 0x24D5, 0x040100, {{0xE000, 0xE0FF}, {0xE100, 0xE13F}}, 0x0001);
    fs::remove_all(tree.dev("0000:00:04.0"));
    tree.patchConfig("0000:00:1f.5", 0x41, std::string("\x00", 1));
    attach();
    std::string found = tree.config("0000:00:1f.5");
    auto write = [&](uint8_t reg, uint32_t v, int w) {
        m->ports().write(0xCF8, 0x80000000u | 31 << 11 | 5 << 8 | (reg & 0xFC), 4);
        m->ports().write(static_cast<uint16_t>(0xCFC + (reg & 3)), v, w);
    };
    write(0x41, 0x01, 1);
    write(0x04, 0x05, 1);
    write(0x10, 0x0000A001, 4);
    write(0x14, 0x0000A201, 4);
    EXPECT_EQ(ports.permits(), (std::vector<std::string>{"on E000+256", "on E100+64", "off E000+256", "off E100+64",
                                                         "on A000+256", "on E100+64", "off A000+256", "off E100+64",
                                                         "on A000+256", "on A200+64"}));
    m->ports().write(0xA21B, 0x01, 1);
    EXPECT_EQ(ports.all('o').back().port, 0xA21B);
    size_t before = ports.all('o').size();
    m->ports().write(0xE11B, 0x01, 1);  // the old place is no longer the function's
    EXPECT_EQ(ports.all('o').size(), before);

    ports.sh->n = 0;
    bridge->restore();
    EXPECT_EQ(ports.all('o').front().port, 0xA20B);  // halted where the function decodes now
    EXPECT_EQ(tree.config("0000:00:1f.5").substr(0x10, 8), found.substr(0x10, 8));
    EXPECT_EQ(tree.config("0000:00:1f.5")[0x41], found[0x41]);
    EXPECT_EQ(tree.config("0000:00:1f.5").substr(4, 2), found.substr(4, 2));
}

TEST_F(Attached, ABarMovedAnywhereElseLosesItsPorts) {
    attach();
    cfgWrite(4, 0x14, 0x00000061, 4);  // onto the keyboard controller
    EXPECT_EQ(ports.permits().back(), "on C000+1024");
    for (auto& p : ports.permits()) EXPECT_EQ(p.find("0060"), std::string::npos) << p;
    m->ports().write(0x60, 0xFF, 1);
    EXPECT_TRUE(ports.all('o').empty());

    // On the way out the BAR goes back first, so the channels are halted where they were found.
    ports.sh->n = 0;
    bridge->restore();
    EXPECT_EQ(tree.config("0000:00:04.0").substr(0x14, 4), std::string("\x01\xC4\x00\x00", 4));
    EXPECT_EQ(ports.permits(), (std::vector<std::string>{"on C400+256", "off C400+256"}));
    auto outs = ports.all('o');
    ASSERT_EQ(outs.size(), 6u);
    EXPECT_EQ(outs[0].port, 0xC40B);
    EXPECT_EQ(outs[5].port, 0xC42B);
    EXPECT_EQ(outs[5].value, 0x02u);
}

// On a signal the hardware is put back, then the signal takes its course; one the process
// ignores stays ignored, and one that comes while the hardware is being put back waits for it.
TEST_F(BridgeTest, ASignalRestoresTheHardwareThenEndsTheProcessByThatSignal) {
    struct Row {
        int sig;
        bool ignored = false;
        int duringRestore = 0;
    } rows[] = {
        {SIGINT},  {SIGTERM}, {SIGHUP},  {SIGSEGV}, {SIGBUS},          {SIGABRT},        {SIGQUIT},
        {SIGPIPE}, {SIGFPE},  {SIGILL},  {SIGUSR1}, {SIGPIPE, true},   {SIGINT, false, SIGTERM},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.sig << (r.ignored ? " ignored" : "") << " during restore: " << r.duringRestore);
        ports.sh->n = 0;
        std::string found = tree.config("0000:00:04.0");
        pid_t pid = ::fork();
        if (pid == 0) {
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            if (r.ignored) std::signal(r.sig, SIG_IGN);
            env.catchSignals = true;
            auto s = start();
            if (!s.bridge) _exit(100);
            cfg.audio = "none";
            machine::Machine m(cfg, machine::Clock::Mode::Real, s.bridge->memory());
            s.bridge->attach(m);
            m.ports().write(0xCF8, 0x80000000u | 4 << 11 | 0x04, 4);
            m.ports().write(0xCFC, 0x0107, 2);
            ports.raiseOnStatus = r.duringRestore;
            ::raise(r.sig);
            _exit(101);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (r.ignored) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 101);
            EXPECT_TRUE(ports.all('o').empty());
            continue;
        }
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), r.duringRestore ? r.duringRestore : r.sig);
        EXPECT_EQ(tree.config("0000:00:04.0"), found);
        auto outs = ports.all('o');
        ASSERT_EQ(outs.size(), 6u);
        EXPECT_EQ(outs[0].port, 0xC40B);
        EXPECT_EQ(outs[5].value, 0x02u);
    }
}

TEST_F(BridgeTest, TheReportReadsTheChannelsAndWritesNothing) {
    std::string out, refusal;
    std::string before = tree.config("0000:00:04.0");
    EXPECT_EQ(host::bridge::report(env, deliverable, out, refusal), 0);
    EXPECT_EQ(out,
              "function 0000:00:04.0 8086:2415 82801AA (ICH)\n"
              "command 0103h\n"
              "mixer ports C000h-C3FFh, bus master ports C400h-C4FFh\n"
              "PCM in  CR 00h SR 0001h CIV 00h\n"
              "PCM out CR 00h SR 0001h CIV 00h\n"
              "mic     CR 00h SR 0001h CIV 00h\n");
    EXPECT_TRUE(ports.all('o').empty());
    EXPECT_EQ(ports.permits(), (std::vector<std::string>{"on C400+256", "off C400+256"}));
    EXPECT_EQ(tree.config("0000:00:04.0"), before);
    EXPECT_EQ(pages.taken, 0);

    // What linux-ports would still refuse comes after the channels; no function, no report.
    tree.link("0000:00:04.0", "driver", "../../../bus/pci/drivers/snd_intel8x0");
    EXPECT_EQ(host::bridge::report(env, deliverable, out, refusal), 0);
    EXPECT_NE(out.find("\nlinux-ports would refuse: the kernel driver snd_intel8x0 is bound"), std::string::npos) << out;
    testfiles::put(tree.dev("0000:00:04.0") / "class", "0x040300\n");
    out.clear();
    EXPECT_EQ(host::bridge::report(env, deliverable, out, refusal), 2);
    EXPECT_EQ(refusal, "no class 040100h function with a known ICH AC'97 ID");
    EXPECT_EQ(out, "");
}

// The system's own huge pages: the physical address the page map gives is 2 MiB aligned.
TEST(HugePage, PagemapGivesAPhysicalAddressAligned2MiB) {
    if (::geteuid() != 0) GTEST_SKIP() << "the page map shows physical addresses to root only";
    void* p = host::bridge::hugePages().take();
    if (!p) GTEST_SKIP() << "no huge page can be had (vm.nr_hugepages is 0?)";
    uint64_t phys = host::bridge::physicalAddress("", p);
    uint64_t inside = host::bridge::physicalAddress("", static_cast<uint8_t*>(p) + 0x12345);
    host::bridge::hugePages().give(p);
    ASSERT_NE(phys, 0u);
    EXPECT_EQ(phys % kPage, 0u);
    EXPECT_EQ(inside, phys + 0x12345);  // one physically contiguous page
}

}  // namespace
