// Host options and the front-ends' shared entry.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"

namespace host {

struct Options {
    std::string machineFile;                                // --machine=FILE or $DUVO_MACHINE
    std::vector<std::pair<std::string, std::string>> sets;  // --set=section.key=value
    std::string script;                                     // --script=FILE
    std::string baseDir;                                    // --base-dir=DIR
    std::string front = "auto";                             // --display=auto|none|window (none: headless)
    std::string clock;                                      // --clock=virtual|real, over clock.mode
    double timeLimit = -1;                                  // --time-limit=SECONDS of machine time
    std::string screenshotAtExit;                           // --screenshot-at-exit=FILE.png
    std::string stateAtExit;                                // --state-at-exit=FILE
    std::string audioOut;                                   // --audio-out=FILE.wav: the codec's line out
    std::string audioOutTap = "line";                       // --audio-out-tap=line|dac
    std::string backend = "sim";                            // --machine-backend=sim|linux-ports
    bool bridgeReport = false;                              // --bridge-report
    bool help = false;
};

// Takes the leading --name=value arguments; the rest are the program's parameters.
Options parseOptions(int argc, char** argv, std::vector<std::string>& programArgs);

// Front-end hooks: set up before the program runs, and finish after it ended.
struct FrontEnd {
    std::function<void(machine::Machine&)> begin;
    std::function<void(machine::Machine&, int exitCode)> end;
};

// Pieces of the host that extend the front-ends (screenshots, window) register here.
std::vector<std::function<void(const Options&, machine::Machine&)>>& startHooks();
std::vector<std::function<void(const Options&, machine::Machine&, int)>>& endHooks();

// Where relative file names of a script are taken from (--base-dir; empty: the current
// directory), and a script's file name as the host opens it.
std::string& baseDir();
std::string scriptFile(const std::string& name);

// --state-at-exit: writes what the program left in the machine (keyboard flags, lights, buffer).
void writeExitState(const Options& o, machine::Machine& m, int exitCode);
// The same key=value lines at any moment, to path.
void writeState(const std::string& path, machine::Machine& m, int exitCode);

// Sound in the window (built with it): the line out to the sound card and the microphone to the
// analog inputs set to `host`, while the window runs on the real clock.
void startHostAudio(machine::Machine& m);
void stopHostAudio();
// Frames the host's sound queues dropped or padded with silence to keep within their bound.
struct AudioHostCounters {
    uint64_t dropped = 0, padded = 0;
};
AudioHostCounters& audioHostCounters();

// Ending the run from outside the program (the window closed, a signal, the time limit): the
// host holds Ctrl and Right Shift, the program's halt keys, so that it ends through its exit
// procedures as the user's halt ends it. The first request counts: it gives the exit code of
// the process (-1: the program's own). A program that has not ended kGrace of machine time
// later is switched off (machine::PowerOff with that code, or 0). Input from the window and
// the scripts is not taken any more, so nothing lets the keys go.
class Ending {
public:
    explicit Ending(machine::Machine& m) : m_(m) {}
    static constexpr machine::Time kGrace = 5 * machine::kSec;
    void ask(const std::string& why, int code);
    bool asked() const { return asked_; }
    int code() const { return code_; }

private:
    machine::Machine& m_;
    bool asked_ = false;
    int code_ = -1;
};
inline Ending& ending(machine::Machine& m) { return m.state<Ending>(); }

// SIGINT, SIGTERM and SIGHUP ask the machine's program to end (code 128 + the signal); name
// is the deliverable's, for the line on standard error that says so. A second one takes the
// action the signal had before (the bridge's: channels halted, then the signal's own).
void catchEndSignals(machine::Machine& m, const std::string& name);

// The window front-end, when built in; returns the exit code or -1 when no display is there.
extern int (*runWindow)(const Options&, machine::Machine&, const std::function<int()>& program);

}  // namespace host
