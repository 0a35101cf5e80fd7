// Script commands of the pointing device:
//   mouse X Y                              move the pointer to screen pixel (X, Y)
//   button left|right|middle down|up       press or release a button
//   click X Y [left|right|middle]          move there; a timer tick later the button (left when
//                                          none is named) down for one tick
#include <optional>
#include <string>

#include "host/script.h"

namespace {

std::optional<int> coordinate(const std::string& s) {
    if (s.empty() || s.size() > 5) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    int v = std::stoi(s);
    return v <= 8191 ? std::optional<int>(v) : std::nullopt;  // 8 driver units a pixel in 16 bits
}

std::optional<machine::Mouse::Button> buttonOf(const std::string& s) {
    if (s == "left") return machine::Mouse::Left;
    if (s == "right") return machine::Mouse::Right;
    if (s == "middle") return machine::Mouse::Middle;
    return std::nullopt;
}

const bool kRegistered = [] {
    host::registerScriptCommand(
        "mouse", {"mouse X Y (screen pixels, 0..8191)", 2, 2,
                  [](auto& a) -> std::optional<std::string> {
                      if (!coordinate(a[0]) || !coordinate(a[1])) return "bad position '" + a[0] + " " + a[1] + "'";
                      return std::nullopt;
                  },
                  [](auto& a, machine::Machine& m) { m.mouse().moveTo(*coordinate(a[0]), *coordinate(a[1])); }});
    host::registerScriptCommand(
        "button", {"button left|right|middle down|up", 2, 2,
                   [](auto& a) -> std::optional<std::string> {
                       if (!buttonOf(a[0])) return "not a mouse button '" + a[0] + "'";
                       if (a[1] != "down" && a[1] != "up") return "expected down or up, got '" + a[1] + "'";
                       return std::nullopt;
                   },
                   [](auto& a, machine::Machine& m) { m.mouse().setButton(*buttonOf(a[0]), a[1] == "down"); }});
    host::registerScriptCommand(
        "click", {"click X Y [left|right|middle] (screen pixels: the pointer there, a tick later the button down for "
                  "a tick; left when none is named)",
                  2, 3,
                  [](auto& a) -> std::optional<std::string> {
                      if (!coordinate(a[0]) || !coordinate(a[1])) return "bad position '" + a[0] + " " + a[1] + "'";
                      if (a.size() == 3 && !buttonOf(a[2])) return "not a mouse button '" + a[2] + "'";
                      return std::nullopt;
                  },
                  [](auto& a, machine::Machine& m) {
                      // As a hand does it: the pointer there first, so the program has seen it
                      // arrive before the button goes down.
                      const machine::Time tick = *host::duration("1tick");
                      const auto b = a.size() == 3 ? *buttonOf(a[2]) : machine::Mouse::Left;
                      m.mouse().moveTo(*coordinate(a[0]), *coordinate(a[1]));
                      m.scheduler().at(m.now() + tick, [&m, b] { m.mouse().setButton(b, true); });
                      m.scheduler().at(m.now() + 2 * tick, [&m, b] { m.mouse().setButton(b, false); });
                  }});
    return true;
}();

}  // namespace
