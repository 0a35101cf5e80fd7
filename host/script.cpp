#include "host/script.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "host/host.h"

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
    double t = v * ns;
    if (!(t <= double(kMaxWait))) return std::nullopt;  // longer than any run, or not a number
    return static_cast<machine::Time>(t + 0.5);
}

namespace {

using machine::KeyCode;
namespace keys = machine::keys;

// Names of the keys that type no character of their own, with their make codes.
struct KeyName {
    const char* name;
    KeyCode key;
};
constexpr KeyName kNames[] = {
    {"minus", {0x0C}},      {"equals", {0x0D}},       {"lbracket", {0x1A}},    {"rbracket", {0x1B}},
    {"semicolon", {0x27}},  {"apostrophe", {0x28}},   {"grave", {0x29}},       {"backslash", {0x2B}},
    {"comma", {0x33}},      {"period", {0x34}},       {"slash", {0x35}},       {"space", {0x39}},
    {"esc", {0x01}},        {"backspace", {0x0E}},    {"tab", {0x0F}},         {"enter", {0x1C}},
    {"up", {0x48, true}},   {"down", {0x50, true}},   {"left", {0x4B, true}},  {"right", {0x4D, true}},
    {"home", {0x47, true}}, {"end", {0x4F, true}},    {"pgup", {0x49, true}},  {"pgdn", {0x51, true}},
    {"insert", {0x52, true}}, {"delete", {0x53, true}},
    {"kp-home", {0x47}},    {"kp-up", {0x48}},        {"kp-pgup", {0x49}},     {"kp-left", {0x4B}},
    {"kp-5", {0x4C}},       {"kp-right", {0x4D}},     {"kp-end", {0x4F}},      {"kp-down", {0x50}},
    {"kp-pgdn", {0x51}},    {"kp-ins", {0x52}},       {"kp-del", {0x53}},      {"kp-enter", {0x1C, true}},
    {"kp-star", {0x37}},    {"kp-minus", {0x4A}},     {"kp-plus", {0x4E}},     {"kp-slash", {0x35, true}},
    {"f1", {0x3B}},         {"f2", {0x3C}},           {"f3", {0x3D}},          {"f4", {0x3E}},
    {"f5", {0x3F}},         {"f6", {0x40}},           {"f7", {0x41}},          {"f8", {0x42}},
    {"f9", {0x43}},         {"f10", {0x44}},          {"f11", {0x57}},         {"f12", {0x58}},
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<KeyCode> shiftOf(const std::string& name) {
    std::string s = lower(name);
    if (s == "lshift") return keys::kLShift;
    if (s == "rshift") return keys::kRShift;
    if (s == "lctrl") return keys::kLCtrl;
    if (s == "rctrl") return keys::kRCtrl;
    if (s == "lalt") return keys::kLAlt;
    if (s == "ralt") return keys::kRAlt;
    return std::nullopt;
}

std::optional<KeyCode> lockOf(const std::string& name) {
    std::string s = lower(name);
    if (s == "caps" || s == "capslock") return keys::kCaps;
    if (s == "num" || s == "numlock") return keys::kNum;
    if (s == "scroll" || s == "scrolllock") return keys::kScroll;
    if (s == "insert") return keys::kInsert;
    return std::nullopt;
}

bool heldOrLock(const std::string& n) { return shiftOf(n) || lockOf(n); }

// A key to press and the shift keys to hold around it: "a", "A", "~", "esc", "F1",
// "Shift+Grave", "ctrl+[", "Ctrl+Alt+A", "rshift+a".
struct Chord {
    KeyCode key;
    std::vector<KeyCode> mods;
};

std::optional<Chord> parseChord(const std::string& name) {
    Chord c;
    std::string rest = name;
    auto addMod = [&](KeyCode k) {
        if (std::find(c.mods.begin(), c.mods.end(), k) == c.mods.end()) c.mods.push_back(k);
    };
    for (size_t plus; rest.size() > 1 && (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
        std::string mod = lower(rest.substr(0, plus));
        if (mod == "shift") addMod(keys::kLShift);
        else if (mod == "ctrl") addMod(keys::kLCtrl);
        else if (mod == "alt") addMod(keys::kLAlt);
        else if (auto sh = shiftOf(mod)) addMod(*sh);
        else return std::nullopt;
        rest = rest.substr(plus + 1);
    }
    if (rest.size() == 1) {
        char ch = rest[0];
        // A letter names its key: an upper-case one adds Shift, as typing it would.
        char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        auto t = machine::Keyboard::keyFor(std::isalpha(static_cast<unsigned char>(ch)) ? lc : ch);
        if (!t) return std::nullopt;
        c.key = t->key;
        if (t->shift || std::isupper(static_cast<unsigned char>(ch))) addMod(keys::kLShift);
        return c;
    }
    std::string n = lower(rest);
    for (auto& k : kNames)
        if (n == k.name) {
            c.key = k.key;
            return c;
        }
    return std::nullopt;
}

bool isRaw(const std::string& name) { return name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X'); }

// Presses and releases a chord the way fingers would: the shift keys it names that are not
// held yet go down first and up last.
void strike(const Chord& c, machine::Keyboard& kb) {
    std::vector<KeyCode> pressed;
    for (KeyCode m : c.mods)
        if (!kb.isDown(m)) {
            kb.press(m);
            pressed.push_back(m);
        }
    kb.press(c.key);
    kb.release(c.key);
    for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) kb.release(*it);
}

std::optional<std::string> err(bool ok, const std::string& what) {
    return ok ? std::nullopt : std::optional<std::string>(what);
}

const bool kBuiltins = [] {
    registerScriptCommand("wait", {"wait DURATION (250, 250ms, 2s, 3ticks; a bare number is milliseconds)", 1, 1,
                                   [](auto& a) { return err(duration(a[0]).has_value(), "bad duration"); },
                                   [](auto&, machine::Machine&) {}});
    registerScriptCommand("key", {"key NAME...", 1, 64,
                                  [](auto& a) -> std::optional<std::string> {
                                      for (auto& k : a)
                                          if (!keyCode(k) && !heldOrLock(k)) return "unknown key '" + k + "'";
                                      return std::nullopt;
                                  },
                                  [](auto& a, machine::Machine& m) {
                                      auto& kb = m.keyboard();
                                      for (auto& k : a) {
                                          if (isRaw(k)) {
                                              kb.push(*keyCode(k));
                                          } else if (auto c = parseChord(k)) {
                                              strike(*c, kb);
                                          } else {
                                              KeyCode held = shiftOf(k) ? *shiftOf(k) : *lockOf(k);
                                              kb.press(held);
                                              kb.release(held);
                                          }
                                      }
                                  }});
    registerScriptCommand("type", {"type TEXT", 1, -1,
                                   [](auto& a) -> std::optional<std::string> {
                                       for (char c : a[0])
                                           if (!machine::Keyboard::keyFor(c))
                                               return std::string("no key types '") + c + "'";
                                       return std::nullopt;
                                   },
                                   [](auto& a, machine::Machine& m) {
                                       // Exactly as written, whatever is held: the keystroke goes in as it stands.
                                       for (char c : a[0]) {
                                           auto t = *machine::Keyboard::keyFor(c);
                                           m.keyboard().push(machine::Keyboard::keystroke(t.key, t.shift));
                                       }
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
                                           KeyCode k = shiftOf(a[0]) ? *shiftOf(a[0]) : *lockOf(a[0]);
                                           if (e.down) m.keyboard().press(k);
                                           else m.keyboard().release(k);
                                       }});
    }
    registerScriptCommand("press", {"press caps|num|scroll|insert", 1, 1,
                                    [](auto& a) { return err(lockOf(a[0]).has_value(), "not a lock key"); },
                                    [](auto& a, machine::Machine& m) {
                                        m.keyboard().press(*lockOf(a[0]));
                                        m.keyboard().release(*lockOf(a[0]));
                                    }});
    return true;
}();

}  // namespace

std::optional<uint16_t> keyCode(const std::string& name) {
    if (isRaw(name)) {
        try {
            size_t pos;
            unsigned long v = std::stoul(name, &pos, 16);
            if (pos == name.size() && v <= 0xFFFF) return static_cast<uint16_t>(v);
        } catch (...) {
        }
        return std::nullopt;
    }
    auto c = parseChord(name);
    if (!c) return std::nullopt;
    machine::Keyboard kb;  // a keyboard of its own: nothing held, no lock on
    strike(*c, kb);
    if (!kb.hasKey()) return std::nullopt;
    return kb.front();
}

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
        if (l.name == "wait") end_ = std::min(end_ + *duration(l.args[0]), machine::kNever / 2);
}

void ScriptRunner::start() {
    m_.scheduler().at(m_.now(), [this] { step(); });
}

// Once the run is being ended from outside, no line runs (nothing lets the halt keys go).
void ScriptRunner::step() {
    if (ending(m_).asked()) return;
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
    while (!pending_.empty() && m_.now() >= holdUntil_ && !ending(m_).asked()) {
        ScriptLine l = pending_.front();
        pending_.erase(pending_.begin());
        if (l.name == "wait") holdUntil_ = m_.now() + *duration(l.args[0]);
        else scriptCommands().at(l.name).run(l.args, m_);
    }
}

}  // namespace host
