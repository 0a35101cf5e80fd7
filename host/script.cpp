#include "host/script.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace host {

std::map<std::string, ScriptCommand>& scriptCommands() {
    static std::map<std::string, ScriptCommand> m;
    return m;
}

bool registerScriptCommand(const std::string& name, ScriptCommand c) {
    scriptCommands()[name] = std::move(c);
    return true;
}

std::optional<machine::Time> duration(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    if (i == 0) return std::nullopt;
    double v;
    try {
        v = std::stod(s.substr(0, i));
    } catch (...) {
        return std::nullopt;
    }
    std::string unit = s.substr(i);
    double ns;
    if (unit.empty() || unit == "ms") ns = 1e6;  // a bare number is milliseconds
    else if (unit == "us") ns = 1e3;
    else if (unit == "s") ns = 1e9;
    else if (unit == "tick" || unit == "ticks") ns = 65536.0 / 1193182.0 * 1e9;  // one timer tick
    else return std::nullopt;
    return static_cast<machine::Time>(v * ns + 0.5);
}

namespace {

// One key of a US keyboard with the keystrokes INT 9 stores for it (scan code high, character
// low; 0: the combination stores nothing). Alt forms with the character F0h are the 101-key
// additions that the plain INT 16h functions throw away and the enhanced ones give with 00h.
struct KeyRow {
    const char* name;
    char ch;  // the character the key types unshifted (0: none)
    uint16_t plain, shift, ctrl, alt;
    bool keypad = false;  // Num Lock, or Shift, makes the keypad form `shift`
};

constexpr KeyRow kKeys[] = {
    {"1", '1', 0x0231, 0x0221, 0, 0x7800},          {"2", '2', 0x0332, 0x0340, 0x0300, 0x7900},
    {"3", '3', 0x0433, 0x0423, 0, 0x7A00},          {"4", '4', 0x0534, 0x0524, 0, 0x7B00},
    {"5", '5', 0x0635, 0x0625, 0, 0x7C00},          {"6", '6', 0x0736, 0x075E, 0x071E, 0x7D00},
    {"7", '7', 0x0837, 0x0826, 0, 0x7E00},          {"8", '8', 0x0938, 0x092A, 0, 0x7F00},
    {"9", '9', 0x0A39, 0x0A28, 0, 0x8000},          {"0", '0', 0x0B30, 0x0B29, 0, 0x8100},
    {"minus", '-', 0x0C2D, 0x0C5F, 0x0C1F, 0x8200}, {"equals", '=', 0x0D3D, 0x0D2B, 0, 0x8300},
    {"lbracket", '[', 0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0}, {"rbracket", ']', 0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0},
    {"semicolon", ';', 0x273B, 0x273A, 0, 0x27F0},  {"apostrophe", '\'', 0x2827, 0x2822, 0, 0x28F0},
    {"grave", '`', 0x2960, 0x297E, 0, 0x29F0},      {"backslash", '\\', 0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0},
    {"comma", ',', 0x332C, 0x333C, 0, 0x33F0},      {"period", '.', 0x342E, 0x343E, 0, 0x34F0},
    {"slash", '/', 0x352F, 0x353F, 0, 0x35F0},      {"space", ' ', 0x3920, 0x3920, 0x3920, 0x3920},
    {"esc", 0, 0x011B, 0x011B, 0x011B, 0x01F0},     {"backspace", 0, 0x0E08, 0x0E08, 0x0E7F, 0x0EF0},
    {"tab", 0, 0x0F09, 0x0F00, 0x9400, 0xA500},     {"enter", 0, 0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0},
    {"up", 0, 0x48E0, 0x48E0, 0x8DE0, 0x9800},      {"down", 0, 0x50E0, 0x50E0, 0x91E0, 0xA000},
    {"left", 0, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},    {"right", 0, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},
    {"home", 0, 0x47E0, 0x47E0, 0x77E0, 0x9700},    {"end", 0, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},
    {"pgup", 0, 0x49E0, 0x49E0, 0x84E0, 0x9900},    {"pgdn", 0, 0x51E0, 0x51E0, 0x76E0, 0xA100},
    {"insert", 0, 0x52E0, 0x52E0, 0x92E0, 0xA200},  {"delete", 0, 0x53E0, 0x53E0, 0x93E0, 0xA300},
    {"kp-home", 0, 0x4700, 0x4737, 0x7700, 0, true}, {"kp-up", 0, 0x4800, 0x4838, 0x8D00, 0, true},
    {"kp-pgup", 0, 0x4900, 0x4939, 0x8400, 0, true}, {"kp-left", 0, 0x4B00, 0x4B34, 0x7300, 0, true},
    {"kp-5", 0, 0x4C00, 0x4C35, 0x8F00, 0, true},   {"kp-right", 0, 0x4D00, 0x4D36, 0x7400, 0, true},
    {"kp-end", 0, 0x4F00, 0x4F31, 0x7500, 0, true}, {"kp-down", 0, 0x5000, 0x5032, 0x9100, 0, true},
    {"kp-pgdn", 0, 0x5100, 0x5133, 0x7600, 0, true}, {"kp-ins", 0, 0x5200, 0x5230, 0x9200, 0, true},
    {"kp-del", 0, 0x5300, 0x532E, 0x9300, 0, true}, {"kp-enter", 0, 0xE00D, 0xE00D, 0xE00A, 0xA600},
    {"kp-star", 0, 0x372A, 0x372A, 0x9600, 0x37F0}, {"kp-minus", 0, 0x4A2D, 0x4A2D, 0x8E00, 0x4AF0},
    {"kp-plus", 0, 0x4E2B, 0x4E2B, 0x9000, 0x4EF0}, {"kp-slash", 0, 0xE02F, 0xE02F, 0x9500, 0xA400},
    {"f1", 0, 0x3B00, 0x5400, 0x5E00, 0x6800},      {"f2", 0, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {"f3", 0, 0x3D00, 0x5600, 0x6000, 0x6A00},      {"f4", 0, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {"f5", 0, 0x3F00, 0x5800, 0x6200, 0x6C00},      {"f6", 0, 0x4000, 0x5900, 0x6300, 0x6D00},
    {"f7", 0, 0x4100, 0x5A00, 0x6400, 0x6E00},      {"f8", 0, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {"f9", 0, 0x4300, 0x5C00, 0x6600, 0x7000},      {"f10", 0, 0x4400, 0x5D00, 0x6700, 0x7100},
    {"f11", 0, 0x8500, 0x8700, 0x8900, 0x8B00},     {"f12", 0, 0x8600, 0x8800, 0x8A00, 0x8C00},
};

constexpr const char* kLetters = "qwertyuiopasdfghjklzxcvbnm";
constexpr uint8_t kLetterScan[26] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                                     0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
constexpr const char* kShifted = "!@#$%^&*()_+{}:\"~|<>?";
constexpr const char* kUnshifted = "1234567890-=[];'`\\,./";

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A key with the modifiers the name itself asks for.
struct KeyName {
    KeyRow row{"", 0, 0, 0, 0, 0};
    bool letter = false;
    bool shift = false, ctrl = false, alt = false;
};

std::optional<KeyRow> letterRow(char c) {
    const char* p = std::strchr(kLetters, c);
    if (!c || !p) return std::nullopt;
    uint16_t sc = static_cast<uint16_t>(kLetterScan[p - kLetters] << 8);
    return KeyRow{"", c, static_cast<uint16_t>(sc | c), static_cast<uint16_t>(sc | (c - 32)),
                  static_cast<uint16_t>(sc | (c - 'a' + 1)), sc};
}

std::optional<KeyRow> charRow(char c) {
    for (auto& r : kKeys)
        if (r.ch == c) return r;
    return std::nullopt;
}

// "a", "A", "~", "esc", "F1", "Shift+Grave", "ctrl+[", "alt+x".
std::optional<KeyName> parseKeyName(const std::string& name) {
    KeyName k;
    std::string rest = name;
    for (size_t plus; rest.size() > 1 && (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
        std::string mod = lower(rest.substr(0, plus));
        if (mod == "shift" || mod == "lshift" || mod == "rshift") k.shift = true;
        else if (mod == "ctrl" || mod == "lctrl" || mod == "rctrl") k.ctrl = true;
        else if (mod == "alt" || mod == "lalt" || mod == "ralt") k.alt = true;
        else return std::nullopt;
        rest = rest.substr(plus + 1);
    }
    if (rest.size() == 1) {
        char c = rest[0];
        if (auto r = letterRow(c)) {
            k.row = *r, k.letter = true;
        } else if (auto u = letterRow(static_cast<char>(std::tolower(static_cast<unsigned char>(c))))) {
            k.row = *u, k.letter = true, k.shift = true;
        } else if (const char* s = std::strchr(kShifted, c); c && s) {
            k.row = *charRow(kUnshifted[s - kShifted]), k.shift = true;
        } else if (auto r = charRow(c)) {
            k.row = *r;
        } else {
            return std::nullopt;
        }
        return k;
    }
    std::string n = lower(rest);
    for (auto& r : kKeys)
        if (n == r.name) {
            k.row = r;
            return k;
        }
    return std::nullopt;
}

// The keystroke INT 9 stores for the key with these modifiers and lock states (Alt before
// Ctrl before Shift, as the BIOS takes them); 0 when it stores none.
uint16_t strokeOf(const KeyName& k, bool shift, bool ctrl, bool alt, bool caps, bool num) {
    if (alt) return k.row.alt;
    if (ctrl) return k.row.ctrl;
    bool upper = shift;
    if (k.letter && caps) upper = !upper;
    if (k.row.keypad && num) upper = !upper;
    return upper ? k.row.shift : k.row.plain;
}

}  // namespace

std::optional<uint16_t> keyCode(const std::string& name) {
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        try {
            size_t pos;
            unsigned long v = std::stoul(name, &pos, 16);
            if (pos == name.size() && v <= 0xFFFF) return static_cast<uint16_t>(v);
        } catch (...) {
        }
        return std::nullopt;
    }
    auto k = parseKeyName(name);
    if (!k) return std::nullopt;
    uint16_t code = strokeOf(*k, k->shift, k->ctrl, k->alt, false, false);
    if (!code) return std::nullopt;
    return code;
}

std::optional<uint16_t> keyStroke(const std::string& name, uint16_t flags) {
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) return keyCode(name);
    auto k = parseKeyName(name);
    if (!k) return std::nullopt;
    uint16_t code = strokeOf(*k, k->shift || (flags & 0x03), k->ctrl || (flags & 0x04), k->alt || (flags & 0x08),
                             flags & 0x40, flags & 0x20);
    if (!code) return std::nullopt;
    return code;
}

namespace {

std::optional<machine::ShiftKey> shiftOf(const std::string& name) {
    using machine::ShiftKey;
    std::string s = lower(name);
    if (s == "lshift") return ShiftKey::LShift;
    if (s == "rshift") return ShiftKey::RShift;
    if (s == "lctrl") return ShiftKey::LCtrl;
    if (s == "rctrl") return ShiftKey::RCtrl;
    if (s == "lalt") return ShiftKey::LAlt;
    if (s == "ralt") return ShiftKey::RAlt;
    return std::nullopt;
}

std::optional<machine::LockKey> lockOf(const std::string& name) {
    using machine::LockKey;
    std::string s = lower(name);
    if (s == "caps" || s == "capslock") return LockKey::Caps;
    if (s == "num" || s == "numlock") return LockKey::Num;
    if (s == "scroll" || s == "scrolllock") return LockKey::Scroll;
    if (s == "insert") return LockKey::Insert;
    return std::nullopt;
}

std::optional<std::string> err(bool ok, const std::string& what) {
    return ok ? std::nullopt : std::optional<std::string>(what);
}

// A key going down as INT 9 takes it: shift keys set their bits, lock keys toggle their state
// (Insert also stores its keystroke), any other key stores what it gives with the keys held.
void keyDown(const std::string& name, machine::Machine& m) {
    auto& kb = m.keyboard();
    if (auto sh = shiftOf(name)) return kb.setShift(*sh, true);
    uint16_t flags = kb.flags();
    auto code = keyStroke(name, flags);
    if (auto lk = lockOf(name)) {
        kb.setLockHeld(*lk, true);
        if (*lk == machine::LockKey::Insert && code) kb.push(*code);
        return;
    }
    // Insert toggles its state when it gives the cursor-pad keystroke, not a digit or a combination.
    bool insertKey = code && (*code == 0x52E0 || *code == 0x5200);
    if (insertKey) kb.setLockHeld(machine::LockKey::Insert, true);
    if (code) kb.push(*code);
}

void keyUp(const std::string& name, machine::Machine& m) {
    auto& kb = m.keyboard();
    if (auto sh = shiftOf(name)) return kb.setShift(*sh, false);
    if (auto lk = lockOf(name)) return kb.setLockHeld(*lk, false);
    auto k = parseKeyName(name);
    if (k && std::strcmp(k->row.name, "kp-ins") == 0) kb.setLockHeld(machine::LockKey::Insert, false);
}

bool heldOrLock(const std::string& n) { return shiftOf(n) || lockOf(n); }

const bool kBuiltins = [] {
    registerScriptCommand("wait", {"wait DURATION (250, 250ms, 2s, 3ticks; a bare number is milliseconds)", 1, 1,
                                   [](auto& a) { return err(duration(a[0]).has_value(), "bad duration"); },
                                   [](auto&, machine::Machine&) {}});
    registerScriptCommand("key", {"key NAME...", 1, 64,
                                  [](auto& a) -> std::optional<std::string> {
                                      for (auto& k : a)
                                          if (!keyCode(k) && !parseKeyName(k) && !heldOrLock(k)) return "unknown key '" + k + "'";
                                      return std::nullopt;
                                  },
                                  [](auto& a, machine::Machine& m) {
                                      for (auto& k : a) {
                                          if (k.rfind("0x", 0) == 0 || k.rfind("0X", 0) == 0) {
                                              m.keyboard().push(*keyCode(k));
                                              continue;
                                          }
                                          keyDown(k, m);
                                          keyUp(k, m);
                                      }
                                  }});
    registerScriptCommand("type", {"type TEXT", 1, -1,
                                   [](auto& a) -> std::optional<std::string> {
                                       for (char c : a[0])
                                           if (!keyCode(std::string(1, c)))
                                               return std::string("no key types '") + c + "'";
                                       return std::nullopt;
                                   },
                                   [](auto& a, machine::Machine& m) {
                                       for (char c : a[0]) m.keyboard().push(*keyCode(std::string(1, c)));
                                   }});
    // down/up take shift and lock keys; hold/release, the older names, only shift keys.
    struct Edge {
        const char* name;
        bool down, locksToo;
    };
    for (Edge e : {Edge{"down", true, true}, Edge{"hold", true, false}, Edge{"up", false, true},
                   Edge{"release", false, false}}) {
        std::string usage = std::string(e.name) + " lshift|rshift|lctrl|rctrl|lalt|ralt" +
                            (e.locksToo ? "|caps|num|scroll|insert" : "");
        registerScriptCommand(e.name, {usage, 1, 1,
                                       [e](auto& a) {
                                           return e.locksToo ? err(heldOrLock(a[0]), "not a shift or lock key")
                                                             : err(shiftOf(a[0]).has_value(), "not a shift key");
                                       },
                                       [e](auto& a, machine::Machine& m) {
                                           if (e.down) keyDown(a[0], m);
                                           else keyUp(a[0], m);
                                       }});
    }
    registerScriptCommand("press", {"press caps|num|scroll|insert", 1, 1,
                                    [](auto& a) { return err(lockOf(a[0]).has_value(), "not a lock key"); },
                                    [](auto& a, machine::Machine& m) {
                                        keyDown(a[0], m);
                                        keyUp(a[0], m);
                                    }});
    return true;
}();

}  // namespace

std::vector<ScriptLine> parseScript(const std::string& text, const std::string& fileName) {
    (void)kBuiltins;
    std::vector<ScriptLine> out;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t a = line.find_first_not_of(" \t");
        if (a == std::string::npos || line[a] == '#') continue;
        std::string rest = line.substr(a);
        size_t sp = rest.find_first_of(" \t");
        ScriptLine sl{n, rest.substr(0, sp), {}};
        std::string where = fileName + ":" + std::to_string(n) + ": ";
        auto it = scriptCommands().find(sl.name);
        if (it == scriptCommands().end()) throw std::runtime_error(where + "unknown command '" + sl.name + "'");
        const ScriptCommand& c = it->second;
        size_t argAt = sp == std::string::npos ? std::string::npos : rest.find_first_not_of(" \t", sp);
        std::string args = argAt == std::string::npos ? "" : rest.substr(argAt);
        if (c.maxArgs < 0) {
            if (!args.empty()) sl.args.push_back(args);
        } else {
            std::istringstream as(args);
            std::string w;
            while (as >> w) sl.args.push_back(w);
        }
        int count = static_cast<int>(sl.args.size());
        if (count < c.minArgs || (c.maxArgs >= 0 && count > c.maxArgs))
            throw std::runtime_error(where + "usage: " + c.usage);
        if (c.check)
            if (auto e = c.check(sl.args)) throw std::runtime_error(where + *e);
        out.push_back(std::move(sl));
    }
    return out;
}

ScriptRunner::ScriptRunner(machine::Machine& m, std::vector<ScriptLine> lines) : m_(m), lines_(std::move(lines)) {
    for (auto& l : lines_)
        if (l.name == "wait") end_ += *duration(l.args[0]);
}

void ScriptRunner::start() {
    m_.scheduler().at(m_.now(), [this] { step(); });
}

void ScriptRunner::step() {
    while (next_ < lines_.size()) {
        const ScriptLine& l = lines_[next_++];
        if (l.name == "wait") {
            m_.scheduler().at(m_.now() + *duration(l.args[0]), [this] { step(); });
            return;
        }
        scriptCommands().at(l.name).run(l.args, m_);
    }
}

void LiveScript::wait(machine::Time until) {
    if (!pending_.empty() && holdUntil_ > m_.now()) until = std::min(until, holdUntil_);
    machine::Time d = until - m_.now();
    if (d > 0 && eof_) {
        m_.clock().moveTo(until);
    } else if (d > 0) {
        pollfd p{fd_, POLLIN, 0};
        timespec ts{static_cast<time_t>(d / machine::kSec), static_cast<long>(d % machine::kSec)};
        ::ppoll(&p, 1, &ts, nullptr);
    }
    poll();
}

void LiveScript::poll() {
    while (!eof_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
        char buf[512];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
            break;
        }
        partial_.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = partial_.find('\n')) != std::string::npos) {
            std::string line = partial_.substr(0, nl);
            partial_.erase(0, nl + 1);
            try {
                for (auto& l : parseScript(line, "stdin")) pending_.push_back(l);
            } catch (std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
        }
    }
    while (!pending_.empty() && m_.now() >= holdUntil_) {
        ScriptLine l = pending_.front();
        pending_.erase(pending_.begin());
        if (l.name == "wait") holdUntil_ = m_.now() + *duration(l.args[0]);
        else scriptCommands().at(l.name).run(l.args, m_);
    }
}

}  // namespace host
