#include "host/script.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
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
    if (unit == "us") ns = 1e3;
    else if (unit == "ms") ns = 1e6;
    else if (unit == "s") ns = 1e9;
    else if (unit == "tick" || unit == "ticks") ns = 86400.0 / 1573040.0 * 1e9;
    else return std::nullopt;
    return static_cast<machine::Time>(v * ns + 0.5);
}

namespace {

struct Named {
    const char* name;
    uint16_t code;
};
// Enhanced keystroke codes (INT 16h 10h) of a US keyboard.
constexpr Named kNamed[] = {
    {"esc", 0x011B},      {"enter", 0x1C0D},   {"backspace", 0x0E08}, {"tab", 0x0F09},     {"space", 0x3920},
    {"up", 0x48E0},       {"down", 0x50E0},    {"left", 0x4BE0},      {"right", 0x4DE0},   {"home", 0x47E0},
    {"end", 0x4FE0},      {"pgup", 0x49E0},    {"pgdn", 0x51E0},      {"insert", 0x52E0},  {"delete", 0x53E0},
    {"kp-up", 0x4800},    {"kp-down", 0x5000}, {"kp-left", 0x4B00},   {"kp-right", 0x4D00}, {"kp-home", 0x4700},
    {"kp-end", 0x4F00},   {"kp-del", 0x5300},  {"kp-ins", 0x5200},    {"kp-enter", 0xE00D}, {"f1", 0x3B00},
    {"f2", 0x3C00},       {"f3", 0x3D00},      {"f4", 0x3E00},        {"f5", 0x3F00},      {"f6", 0x4000},
    {"f7", 0x4100},       {"f8", 0x4200},      {"f9", 0x4300},        {"f10", 0x4400},     {"f11", 0x8500},
    {"f12", 0x8600},
};

// Scan codes of the printable characters, unshifted and shifted rows of a US layout.
constexpr const char* kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
constexpr const char* kShiftRows[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
constexpr uint8_t kRowScan[] = {0x02, 0x10, 0x1E, 0x2B};

std::optional<uint8_t> scanOf(char c) {
    if (c == ' ') return 0x39;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; kRows[r][i]; ++i)
            if (kRows[r][i] == c || kShiftRows[r][i] == c) {
                if (r == 3) return static_cast<uint8_t>(i == 0 ? 0x2B : 0x2C + i - 1);
                if (r == 2 && i == 11) return 0x29;  // the key left of "1"
                return static_cast<uint8_t>(kRowScan[r] + i);
            }
    return std::nullopt;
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
    if (name.size() == 1) {
        auto sc = scanOf(name[0]);
        if (!sc) return std::nullopt;
        return static_cast<uint16_t>(*sc << 8 | static_cast<uint8_t>(name[0]));
    }
    if (name.rfind("ctrl+", 0) == 0 && name.size() == 6) {
        char c = name[5];
        auto sc = scanOf(c);
        if (!sc) return std::nullopt;
        if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(*sc << 8 | (c - 'a' + 1));
        if (c == '[') return static_cast<uint16_t>(0x1A1B);
        if (c == ']') return static_cast<uint16_t>(0x1B1D);
        if (c == '\\') return static_cast<uint16_t>(0x2B1C);
        return std::nullopt;
    }
    for (auto& n : kNamed)
        if (name == n.name) return n.code;
    return std::nullopt;
}

namespace {

std::optional<machine::ShiftKey> shiftOf(const std::string& s) {
    using machine::ShiftKey;
    if (s == "lshift") return ShiftKey::LShift;
    if (s == "rshift") return ShiftKey::RShift;
    if (s == "lctrl") return ShiftKey::LCtrl;
    if (s == "rctrl") return ShiftKey::RCtrl;
    if (s == "lalt") return ShiftKey::LAlt;
    if (s == "ralt") return ShiftKey::RAlt;
    return std::nullopt;
}

std::optional<machine::LockKey> lockOf(const std::string& s) {
    using machine::LockKey;
    if (s == "caps") return LockKey::Caps;
    if (s == "num") return LockKey::Num;
    if (s == "scroll") return LockKey::Scroll;
    if (s == "insert") return LockKey::Insert;
    return std::nullopt;
}

std::optional<std::string> err(bool ok, const std::string& what) {
    return ok ? std::nullopt : std::optional<std::string>(what);
}

const bool kBuiltins = [] {
    registerScriptCommand("wait", {"wait DURATION (250ms, 2s, 3ticks)", 1, 1,
                                   [](auto& a) { return err(duration(a[0]).has_value(), "bad duration"); },
                                   [](auto&, machine::Machine&) {}});
    registerScriptCommand("key", {"key NAME...", 1, 64,
                                  [](auto& a) -> std::optional<std::string> {
                                      for (auto& k : a)
                                          if (!keyCode(k)) return "unknown key '" + k + "'";
                                      return std::nullopt;
                                  },
                                  [](auto& a, machine::Machine& m) {
                                      for (auto& k : a) m.keyboard().push(*keyCode(k));
                                  }});
    registerScriptCommand("type", {"type TEXT", 1, -1,
                                   [](auto& a) -> std::optional<std::string> {
                                       for (char c : a[0])
                                           if (!scanOf(c)) return std::string("no key types '") + c + "'";
                                       return std::nullopt;
                                   },
                                   [](auto& a, machine::Machine& m) {
                                       for (char c : a[0]) m.keyboard().push(*keyCode(std::string(1, c)));
                                   }});
    registerScriptCommand("hold", {"hold lshift|rshift|lctrl|rctrl|lalt|ralt", 1, 1,
                                   [](auto& a) { return err(shiftOf(a[0]).has_value(), "not a shift key"); },
                                   [](auto& a, machine::Machine& m) { m.keyboard().setShift(*shiftOf(a[0]), true); }});
    registerScriptCommand("release", {"release lshift|rshift|lctrl|rctrl|lalt|ralt", 1, 1,
                                      [](auto& a) { return err(shiftOf(a[0]).has_value(), "not a shift key"); },
                                      [](auto& a, machine::Machine& m) {
                                          m.keyboard().setShift(*shiftOf(a[0]), false);
                                      }});
    registerScriptCommand("press", {"press caps|num|scroll|insert", 1, 1,
                                    [](auto& a) { return err(lockOf(a[0]).has_value(), "not a lock key"); },
                                    [](auto& a, machine::Machine& m) {
                                        m.keyboard().setLockHeld(*lockOf(a[0]), true);
                                        m.keyboard().setLockHeld(*lockOf(a[0]), false);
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
        std::string args = sp == std::string::npos ? "" : rest.substr(rest.find_first_not_of(" \t", sp));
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
