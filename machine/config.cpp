#include "machine/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "machine/analog.h"

namespace machine {

const char* const kAnalogInputNames[kAnalogInputs] = {"line", "cd", "aux", "video", "phone", "mic1", "mic2", "beep"};

static std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

Setting boolSetting(std::string key, std::string help, std::function<bool(Deliverable)> def,
                    std::function<bool&(MachineConfig&)> field) {
    return {std::move(key), std::move(help) + " (yes|no)",
            [def](Deliverable d) { return std::string(def(d) ? "yes" : "no"); },
            [field](const std::string& v, MachineConfig& c) -> std::optional<std::string> {
                if (v == "yes" || v == "true" || v == "1") field(c) = true;
                else if (v == "no" || v == "false" || v == "0") field(c) = false;
                else return "expected yes or no, got '" + v + "'";
                return std::nullopt;
            }};
}

static std::optional<int64_t> parseInt(const std::string& v) {
    if (v.empty()) return std::nullopt;
    size_t pos = 0;
    try {
        int base = 10;
        std::string t = v;
        if (t.size() > 2 && (t[0] == '0') && (t[1] == 'x' || t[1] == 'X')) base = 16;
        else if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) { base = 16; t.pop_back(); }
        long long x = std::stoll(t, &pos, base);
        if (pos != t.size()) return std::nullopt;
        return x;
    } catch (...) {
        return std::nullopt;
    }
}

Setting intSetting(std::string key, std::string help, int64_t lo, int64_t hi,
                   std::function<int64_t(Deliverable)> def, std::function<void(MachineConfig&, int64_t)> set) {
    std::string range = " (" + std::to_string(lo) + ".." + std::to_string(hi) + ")";
    return {std::move(key), std::move(help) + range, [def](Deliverable d) { return std::to_string(def(d)); },
            [lo, hi, set](const std::string& v, MachineConfig& c) -> std::optional<std::string> {
                auto x = parseInt(v);
                if (!x) return "expected a number, got '" + v + "'";
                if (*x < lo || *x > hi)
                    return "value " + v + " out of range " + std::to_string(lo) + ".." + std::to_string(hi);
                set(c, *x);
                return std::nullopt;
            }};
}

Setting choiceSetting(std::string key, std::string help, std::vector<std::string> choices,
                      std::function<std::string(Deliverable)> def,
                      std::function<std::string&(MachineConfig&)> field) {
    std::string list;
    for (auto& c : choices) list += (list.empty() ? "" : "|") + c;
    return {std::move(key), std::move(help) + " (" + list + ")", def,
            [choices, field, list](const std::string& v, MachineConfig& c) -> std::optional<std::string> {
                for (auto& ch : choices)
                    if (ch == v) {
                        field(c) = v;
                        return std::nullopt;
                    }
                return "expected one of " + list + ", got '" + v + "'";
            }};
}

static int daysInMonth(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

static std::optional<std::string> checkStart(const std::string& v) {
    if (v == "host") return std::nullopt;
    int Y, M, D, h, m;
    double s;
    char tail;
    if (std::sscanf(v.c_str(), "%d-%d-%d %d:%d:%lf%c", &Y, &M, &D, &h, &m, &s, &tail) != 6 || M < 1 || M > 12 ||
        D < 1 || D > daysInMonth(Y, M) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s >= 60)
        return "expected 'host' or 'YYYY-MM-DD HH:MM:SS[.fff]', got '" + v + "'";
    if (Y < 1980 || Y > 2099) return "the CMOS clock holds the years 1980 to 2099, got '" + v + "'";
    return std::nullopt;
}

// "silence", "tone HZ DBFS", "wave FILE" or "host".
static std::optional<std::string> parseAnalog(const std::string& v, AnalogInputSetting& a) {
    std::istringstream in(v);
    std::string kind;
    in >> kind;
    AnalogInputSetting r;
    if (kind == "silence") {
        std::string rest;
        if (in >> rest) return "silence takes nothing after it, got '" + v + "'";
    } else if (kind == "tone") {
        std::string hz, db, rest;
        in >> hz >> db;
        char* e1 = nullptr;
        char* e2 = nullptr;
        r.kind = AnalogInputSetting::Tone;
        r.hz = std::strtod(hz.c_str(), &e1);
        r.dbfs = std::strtod(db.c_str(), &e2);
        if (hz.empty() || db.empty() || *e1 || *e2 || (in >> rest) || !std::isfinite(r.hz) || !std::isfinite(r.dbfs) ||
            r.hz <= 0 || r.hz > 1e6 || r.dbfs > 40)
            return "expected 'tone HZ DBFS' (HZ above 0, DBFS at most 40), got '" + v + "'";
    } else if (kind == "wave") {
        size_t at = v.find_first_not_of(" \t", v.find("wave") + 4);
        r.kind = AnalogInputSetting::Wave;
        if (at != std::string::npos) r.file = v.substr(at);
        if (r.file.empty()) return "expected 'wave FILE', got '" + v + "'";
        try {
            r.wave = loadWaveFile(r.file);
        } catch (std::exception& e) {
            return e.what();
        }
    } else if (kind == "host") {
        std::string rest;
        if (in >> rest) return "host takes nothing after it, got '" + v + "'";
        r.kind = AnalogInputSetting::Host;
    } else {
        return "expected silence, 'tone HZ DBFS', 'wave FILE' or host, got '" + v + "'";
    }
    a = std::move(r);
    return std::nullopt;
}

// "02:0000,10:0808": even indices 02h-7Eh, hexadecimal values.
static std::optional<std::string> parseBootRegs(const std::string& v, std::vector<std::pair<uint8_t, uint16_t>>& out) {
    std::vector<std::pair<uint8_t, uint16_t>> r;
    std::istringstream in(v);
    for (std::string item; std::getline(in, item, ',');) {
        item = trim(item);
        auto colon = item.find(':');
        auto hex = [](const std::string& t, unsigned long max, unsigned long& x) {
            if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return false;
            x = std::stoul(t, nullptr, 16);
            return x <= max;
        };
        unsigned long idx = 0, val = 0;
        if (colon == std::string::npos || !hex(trim(item.substr(0, colon)), 0x7E, idx) ||
            !hex(trim(item.substr(colon + 1)), 0xFFFF, val) || idx == 0 || idx & 1)
            return "expected hexadecimal INDEX:VALUE pairs with even indices 02..7E, got '" + item + "'";
        r.emplace_back(static_cast<uint8_t>(idx), static_cast<uint16_t>(val));
    }
    out = std::move(r);
    return std::nullopt;
}

const std::vector<Setting>& settingsTable() {
    static const std::vector<Setting> table = [] {
        std::vector<Setting> t;
        t.push_back(choiceSetting("clock.mode",
                                  "virtual: deterministic; real: host time; auto: real in the window and for typed input",
                                  {"auto", "virtual", "real"}, [](Deliverable) { return std::string("auto"); },
                                  [](MachineConfig& c) -> std::string& { return c.clockMode; }));
        t.push_back({"clock.start", "date and time at power-on: host or YYYY-MM-DD HH:MM:SS[.fff]",
                     [](Deliverable) { return std::string("host"); },
                     [](const std::string& v, MachineConfig& c) -> std::optional<std::string> {
                         if (auto e = checkStart(v)) return e;
                         c.clockStart = v;
                         return std::nullopt;
                     }});
        t.push_back(boolSetting("cpu.fpu", "an x87 coprocessor is present", [](Deliverable) { return true; },
                                [](MachineConfig& c) -> bool& { return c.fpu; }));
        t.push_back(intSetting("memory.heap-kb", "heap size in KB", 64, 16384, [](Deliverable) { return 560; },
                               [](MachineConfig& c, int64_t v) { c.heapKb = static_cast<int>(v); }));
        t.push_back(boolSetting("mouse.driver", "a mouse driver is loaded (INT 33h answers)",
                                [](Deliverable) { return true; },
                                [](MachineConfig& c) -> bool& { return c.mouseDriver; }));
        t.push_back(boolSetting("multiplex.windows", "Windows answers the multiplex presence checks",
                                [](Deliverable) { return false; },
                                [](MachineConfig& c) -> bool& { return c.windows; }));
        t.push_back(choiceSetting("multiplex.windows-mode",
                                  "which check Windows answers: enhanced (1600h) or real/standard (4680h)",
                                  {"enhanced", "standard"}, [](Deliverable) { return std::string("enhanced"); },
                                  [](MachineConfig& c) -> std::string& { return c.windowsMode; }));
        t.push_back(intSetting("runtime.random-seed", "seed of the run time's Random", 0, 0xFFFFFFFFLL,
                               [](Deliverable) { return 0; },
                               [](MachineConfig& c, int64_t v) { c.randomSeed = static_cast<uint32_t>(v); }));
        // A BIOS leaves the timer, keyboard, cascade and floppy lines open on the master, and
        // the coprocessor and hard disk lines on the slave; the mouse driver opens IRQ 12.
        t.push_back(intSetting("pic.master-mask", "interrupt mask of the master PIC (IRQ 0-7) as the BIOS leaves it",
                               0, 255, [](Deliverable) { return 0xB8; },
                               [](MachineConfig& c, int64_t v) { c.picMasterMask = static_cast<uint8_t>(v); }));
        t.push_back(intSetting("pic.slave-mask", "interrupt mask of the slave PIC (IRQ 8-15) as the BIOS leaves it",
                               0, 255, [](Deliverable) { return 0x9F; },
                               [](MachineConfig& c, int64_t v) { c.picSlaveMask = static_cast<uint8_t>(v); }));
        t.push_back(choiceSetting("pci.bios", "PCI BIOS: present, absent (INT 1Ah B1h unsupported), or bad-signature",
                                  {"present", "absent", "bad-signature"},
                                  [](Deliverable) { return std::string("present"); },
                                  [](MachineConfig& c) -> std::string& { return c.pciBios; }));
        t.push_back(choiceSetting(
            "pci.audio",
            "on-board audio function: via686a (VT82C686A), ich (82801AA), ich5 (82801EB), each on its board, or none",
            {"via686a", "ich", "ich5", "none"},
            [](Deliverable d) {
                return std::string(d == Deliverable::Via686 ? "via686a" : d == Deliverable::Ich865 ? "ich5" : "ich");
            },
            [](MachineConfig& c) -> std::string& { return c.audio; }));
        t.push_back(choiceSetting("pci.extra-audio",
                                  "a plug-in audio card (ES1371) in a slot scanned before or after the on-board audio",
                                  {"none", "before", "after"}, [](Deliverable) { return std::string("none"); },
                                  [](MachineConfig& c) -> std::string& { return c.extraAudio; }));
        t.push_back(intSetting("pci.irq-line", "interrupt line the BIOS writes to the audio functions", 0, 255,
                               [](Deliverable) { return 10; },
                               [](MachineConfig& c, int64_t v) { c.irqLine = static_cast<uint8_t>(v); }));
        t.push_back(boolSetting("pci.bus-master-at-boot",
                                "the BIOS left the audio function's bus mastering on (command 0005h; no: 0001h)",
                                [](Deliverable) { return true; },
                                [](MachineConfig& c) -> bool& { return c.busMasterAtBoot; }));
        t.push_back(intSetting("via.revision", "revision of the VT82C686A audio function", 0, 255,
                               [](Deliverable) { return 0x10; },
                               [](MachineConfig& c, int64_t v) { c.viaRevision = static_cast<uint8_t>(v); }));
        t.push_back(intSetting("via.aclink", "AC-link control byte (41h) as the BIOS leaves it", 0, 255,
                               [](Deliverable) { return 0xCC; },
                               [](MachineConfig& c, int64_t v) { c.viaAcLink = static_cast<uint8_t>(v); }));
        t.push_back(boolSetting("via.busy-stuck", "the codec command register's busy bit never clears",
                                [](Deliverable) { return false; },
                                [](MachineConfig& c) -> bool& { return c.viaBusyStuck; }));
        t.push_back(intSetting("ich.nambar", "I/O base of the ICH mixer space (NAMBAR) as the BIOS assigned it", 0,
                               0xFFFF, [](Deliverable) { return 0xE000; },
                               [](MachineConfig& c, int64_t v) { c.ichNambar = static_cast<uint16_t>(v); }));
        t.push_back(intSetting("ich.nabmbar", "I/O base of the ICH bus-master space (NABMBAR) as the BIOS assigned it",
                               0, 0xFFFF, [](Deliverable) { return 0xE100; },
                               [](MachineConfig& c, int64_t v) { c.ichNabmbar = static_cast<uint16_t>(v); }));
        t.push_back(intSetting("ich.glob-cnt", "GLOB_CNT as the BIOS left it (bit 1: cold reset released)", 0,
                               0xFFFFFFFFLL, [](Deliverable) { return 2; },
                               [](MachineConfig& c, int64_t v) { c.ichGlobCnt = static_cast<uint32_t>(v); }));
        t.push_back(choiceSetting("ich.power-state", "power state the BIOS left the ICH5 audio function in",
                                  {"d0", "d3hot"}, [](Deliverable) { return std::string("d0"); },
                                  [](MachineConfig& c) -> std::string& { return c.ichPowerState; }));
        t.push_back(intSetting("ich.caps", "ICH5 GLOB_STA bits 23-20: sample (23-22) and channel (21-20) capabilities",
                               0, 15, [](Deliverable) { return 7; },
                               [](MachineConfig& c, int64_t v) { c.ichCaps = static_cast<uint8_t>(v); }));
        t.push_back(intSetting("ich.codec-input", "the AC-link input (AC_SDIN) the codec is wired to", 0, 2,
                               [](Deliverable d) { return d == Deliverable::Ich865 ? 2 : 0; },
                               [](MachineConfig& c, int64_t v) { c.ichCodecInput = static_cast<uint8_t>(v); }));
        t.push_back(choiceSetting("ich.run-bit",
                                  "a CR write with RPBM set: level (data sheet: runs a halted channel only) or "
                                  "advance (an emulator's: every such write moves CIV to the next descriptor)",
                                  {"level", "advance"}, [](Deliverable) { return std::string("level"); },
                                  [](MachineConfig& c) -> std::string& { return c.ichRunBit; }));
        t.push_back(choiceSetting("codec.model", "the codec on the AC-link: ICE1232, AD1881 or AD1985",
                                  {"ice1232", "ad1881", "ad1985"},
                                  [](Deliverable d) {
                                      return std::string(d == Deliverable::Via686   ? "ice1232"
                                                         : d == Deliverable::Ich865 ? "ad1985"
                                                                                    : "ad1881");
                                  },
                                  [](MachineConfig& c) -> std::string& { return c.codecModel; }));
        t.push_back(boolSetting("codec.answers", "the codec becomes ready and answers (no: it never does)",
                                [](Deliverable) { return true; },
                                [](MachineConfig& c) -> bool& { return c.codecAnswers; }));
        t.push_back(boolSetting("codec.vra", "variable rate audio (2Ah bit 0) already on when the program starts",
                                [](Deliverable) { return false; },
                                [](MachineConfig& c) -> bool& { return c.codecVra; }));
        t.push_back({"codec.boot-regs",
                     "codec register values software left before the program started, as hexadecimal "
                     "INDEX:VALUE pairs (02:0000,10:0808); a cold reset clears them",
                     [](Deliverable) { return std::string(); },
                     [](const std::string& v, MachineConfig& c) { return parseBootRegs(v, c.codecBootRegs); }});
        for (int i = 0; i < kAnalogInputs; ++i)
            t.push_back({std::string("analog.") + kAnalogInputNames[i],
                         std::string("what the codec's ") + kAnalogInputNames[i] +
                             " input gets: silence, tone HZ DBFS (a sine of that peak level) or wave FILE "
                             "(played once from power-on, then silence)",
                         [](Deliverable) { return std::string("silence"); },
                         [i](const std::string& v, MachineConfig& c) { return parseAnalog(v, c.analog[i]); }});
        t.push_back(choiceSetting("ata.master",
                                  "master drive of the primary ATA channel: present; none (status reads FFh); "
                                  "stuck (BSY never clears)",
                                  {"present", "none", "stuck"}, [](Deliverable) { return std::string("present"); },
                                  [](MachineConfig& c) -> std::string& { return c.ataMaster; }));
        t.push_back(intSetting("ata.busy-us", "microseconds the drive stays busy after a command or a reset", 1,
                               60000000, [](Deliverable) { return 2000; },
                               [](MachineConfig& c, int64_t v) { c.ataBusyUs = static_cast<int>(v); }));
        t.push_back(intSetting("disk.free-kb",
                               "free space of drive C: for the DOS free-space call in KB; -1: the host file system's",
                               -1, int64_t(1) << 37, [](Deliverable) { return -1; },
                               [](MachineConfig& c, int64_t v) { c.diskFreeKb = v; }));
        t.push_back(intSetting("disk.full-after",
                               "bytes files may grow by since power-on; a write past them writes what fits and "
                               "fails with 101 (disk full); -1: never",
                               -1, int64_t(1) << 50, [](Deliverable) { return -1; },
                               [](MachineConfig& c, int64_t v) { c.diskFullAfter = v; }));
        t.push_back(intSetting("audio.host-queue-ms",
                               "the window's sound queues (line out, microphone) hold at most this many milliseconds", 10,
                               2000, [](Deliverable) { return 100; },
                               [](MachineConfig& c, int64_t v) { c.audioHostQueueMs = static_cast<int>(v); }));
        return t;
    }();
    return table;
}

MachineConfig defaultConfig(Deliverable d) {
    MachineConfig c;
    c.deliverable = d;
    for (auto& s : settingsTable())
        if (auto e = s.parse(s.deflt(d), c)) throw std::logic_error("default of " + s.key + ": " + *e);
    return c;
}

void applySetting(const std::string& key, const std::string& value, MachineConfig& cfg, const std::string& where) {
    for (auto& s : settingsTable())
        if (s.key == key) {
            if (auto e = s.parse(value, cfg)) throw std::runtime_error(where + ": " + key + ": " + *e);
            return;
        }
    throw std::runtime_error(where + ": unknown setting '" + key + "'");
}

std::string notAFile(unsigned mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

std::string readInputFile(const std::string& path, const std::string& what) {
    auto fail = [&](const std::string& why) { return std::runtime_error(path + ": cannot read the " + what + ": " + why); };
    auto kind = [](const struct stat& st) -> std::string {
        std::string k = notAFile(st.st_mode);
        return k.empty() ? k : "it is " + k + (S_ISDIR(st.st_mode) ? "" : ", not a file");
    };
    auto tooBig = [&](uint64_t n) { return fail(std::to_string(n) + " bytes, more than the " + std::to_string(kMaxInputBytes) + " it may hold"); };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw fail(std::strerror(errno));
    if (!kind(st).empty()) throw fail(kind(st));
    if (uint64_t(st.st_size) > kMaxInputBytes) throw tooBig(uint64_t(st.st_size));
    // Not blocking on a FIFO put there meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw fail(std::strerror(errno));
    std::string text;
    bool ok = ::fstat(fd, &st) == 0 && kind(st).empty();
    char buf[65536];
    ssize_t n = 0;
    while (ok && text.size() <= kMaxInputBytes && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    int err = errno;
    ::close(fd);
    if (!ok) throw fail(kind(st).empty() ? "it is no regular file" : kind(st));
    if (n < 0) throw fail(std::strerror(err));
    if (text.size() > kMaxInputBytes) throw tooBig(text.size());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a UTF-8 byte-order mark
    return text;
}

void loadConfigFile(const std::string& path, MachineConfig& cfg, std::vector<std::string>* keys) {
    std::istringstream in(readInputFile(path, "machine file"));
    std::string line, section;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::string where = path + ":" + std::to_string(n);
        std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            if (t.back() != ']') throw std::runtime_error(where + ": bad section header");
            section = trim(t.substr(1, t.size() - 2));
            bool known = false;
            for (auto& s : settingsTable()) known |= s.key.compare(0, section.size() + 1, section + ".") == 0;
            if (!known) throw std::runtime_error(where + ": unknown section [" + section + "]");
            continue;
        }
        auto eq = t.find('=');
        if (eq == std::string::npos) throw std::runtime_error(where + ": expected key = value");
        std::string key = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
        if (section.empty()) throw std::runtime_error(where + ": setting '" + key + "' outside a section");
        applySetting(section + "." + key, value, cfg, where);
        if (keys) keys->push_back(section + "." + key);
    }
}

std::string describeSettings(Deliverable d) {
    std::ostringstream o;
    for (auto& s : settingsTable()) o << "  " << s.key << " = " << s.deflt(d) << "\n      " << s.help << "\n";
    return o.str();
}

}  // namespace machine
