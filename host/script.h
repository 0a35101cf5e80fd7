// Input scripts: one command a line, run against the machine's clock.
//   wait 250 | wait 250ms | wait 2s | wait 3ticks    script time moves on
//   key esc | key a | key Shift+Grave | key 0x297E    press and release (held keys count)
//   type some text                          one keystroke per character, as written
//   down lshift | up lshift                 shift keys lshift rshift lctrl rctrl lalt ralt and
//                                           lock keys caps num scroll insert (hold/release: shift keys)
//   press caps                              a lock key down and up
// Blank lines and lines starting with "#" are skipped. Other front-end pieces add commands.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

struct ScriptCommand {
    std::string usage;
    int minArgs = 0, maxArgs = 0;  // maxArgs -1: the rest of the line is one argument
    // Checks the arguments when the script is loaded; returns an error text.
    std::function<std::optional<std::string>(const std::vector<std::string>&)> check;
    std::function<void(const std::vector<std::string>&, machine::Machine&)> run;
};

// Registry of script commands; front-end pieces add their own.
std::map<std::string, ScriptCommand>& scriptCommands();
bool registerScriptCommand(const std::string& name, ScriptCommand c);

struct ScriptLine {
    int line;
    std::string name;
    std::vector<std::string> args;
};

// Parses a script; throws std::runtime_error "file:line: message".
std::vector<ScriptLine> parseScript(const std::string& text, const std::string& fileName);
// The keystroke a key name gives on a keyboard where nothing else is held and no lock is on:
// "esc", "a", "Shift+Grave", "ctrl+[", "alt+x", or a raw code "0x297E". Keys reach the machine
// as presses and releases; its keyboard makes the keystrokes.
std::optional<uint16_t> keyCode(const std::string& name);
// "250ms", "2s", "3ticks", "500us"; none for a wait longer than kMaxWait.
constexpr machine::Time kMaxWait = 1000000 * machine::kSec;
std::optional<machine::Time> duration(const std::string& s);

// Runs a parsed script on the machine's clock: commands until a wait, then an event at the
// end of the wait. done() is true once every line has run.
class ScriptRunner {
public:
    ScriptRunner(machine::Machine& m, std::vector<ScriptLine> lines);
    void start();
    bool done() const { return next_ >= lines_.size(); }
    machine::Time endTime() const { return end_; }

private:
    void step();
    machine::Machine& m_;
    std::vector<ScriptLine> lines_;
    size_t next_ = 0;
    machine::Time end_ = 0;
};

// Script commands typed live on standard input (headless runs without a script file): each
// line runs when it arrives; a wait holds back the lines after it.
class LiveScript {
public:
    LiveScript(machine::Machine& m, int fd) : m_(m), fd_(fd) {}
    void poll();  // reads what has arrived, runs what is due
    // Real clock: waits until machine time `until` or until input arrives, then polls.
    void wait(machine::Time until);
    bool ended() const { return eof_ && pending_.empty(); }  // input closed, every line run

private:
    machine::Machine& m_;
    int fd_;
    std::string partial_;
    std::vector<ScriptLine> pending_;
    machine::Time holdUntil_ = 0;
    bool eof_ = false;
};

}  // namespace host
