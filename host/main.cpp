// Entry of each deliverable: host options, the machine, a front-end, then the program.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/duvo.h"
#include "framework/kesminfo.h"
#include "host/bridge.h"
#include "host/host.h"
#include "host/script.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/dosnames.h"
#include "platform/graph.h"
#include "platform/runtime.h"

#ifndef DUVO_DELIVERABLE
// A default for builds that define no deliverable; main and usage cast the number to
// machine::Deliverable to choose the settings' defaults and their description.
#define DUVO_DELIVERABLE 0
#endif
#ifndef DUVO_NAME
#define DUVO_NAME "duvo686"
#endif

namespace host {

// Reads options from the left until "--" or the first argument that does not begin with "--". A
// bad option throws std::runtime_error, which main turns into one line on standard error and exit
// code 2.
Options parseOptions(int argc, char** argv, std::vector<std::string>& programArgs) {
    Options o;
    // Taken first, so that a --machine option met later replaces it.
    if (const char* env = std::getenv("DUVO_MACHINE")) o.machineFile = env;
    // -h or --help anywhere ahead of "--" asks for the help, whatever else is there.
    for (int k = 1; k < argc && std::string(argv[k]) != "--"; ++k)
        if (std::string(argv[k]) == "-h" || std::string(argv[k]) == "--help") {
            // Returning here leaves the other arguments unread, so a mistake among them cannot get
            // in the way of the help.
            o.help = true;
            return o;
        }
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            // Steps over the "--" itself; what follows goes to the program even when it begins
            // with dashes.
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0) break;
        // Has to be tested before the search for "=", since this option takes no value and would
        // be refused there.
        if (a == "--bridge-report") {
            o.bridgeReport = true;
            continue;
        }
        // The first "=" ends the name, and later ones belong to the value: "--set=a.b=c=d" gives k
        // "set" and v "a.b=c=d", which is split once more into "a.b" and "c=d".
        auto eq = a.find('=');
        if (eq == std::string::npos) throw std::runtime_error("host option without a value: " + a);
        std::string k = a.substr(2, eq - 2), v = a.substr(eq + 1);
        if (k == "machine") o.machineFile = v;
        else if (k == "set") {
            auto e2 = v.find('=');
            if (e2 == std::string::npos) throw std::runtime_error("--set needs section.key=value");
            o.sets.emplace_back(v.substr(0, e2), v.substr(e2 + 1));
        } else if (k == "script") o.script = v;
        else if (k == "display" || k == "front") {
            // From here on the front-end is called "headless"; "none" is just its spelling on the
            // command line.
            if (v == "none") v = "headless";
            if (v != "auto" && v != "headless" && v != "window")
                throw std::runtime_error("--display=auto|none|window");
            o.front = v;
        } else if (k == "clock") {
            if (v != "virtual" && v != "real") throw std::runtime_error("--clock=virtual|real");
            o.clock = v;
        } else if (k == "time-limit") {
            // The end pointer must reach the end of the text, so "10s" is refused. An empty value
            // would pass that test and has its own. The upper bound keeps the later product with
            // 1e9 at 1e18 or less, within a signed 64-bit count.
            char* end = nullptr;
            o.timeLimit = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(o.timeLimit >= 0 && o.timeLimit <= 1e9))  // NaN fails too
                throw std::runtime_error("--time-limit needs seconds, got '" + v + "'");
        }
        else if (k == "base-dir") o.baseDir = v;
        else if (k == "screenshot-at-exit") o.screenshotAtExit = v;
        else if (k == "state-at-exit") o.stateAtExit = v;
        else if (k == "audio-out") o.audioOut = v;
        else if (k == "audio-out-tap") {
            if (v != "line" && v != "dac") throw std::runtime_error("--audio-out-tap=line|dac");
            o.audioOutTap = v;
        } else if (k == "machine-backend") {
            if (v != "sim" && v != "linux-ports") throw std::runtime_error("--machine-backend=sim|linux-ports");
            o.backend = v;
        } else if (k == "audio-in") {
            if (v.empty()) throw std::runtime_error("--audio-in needs a WAVE file");
            // A shorthand for --set=analog.line=..., kept in the same list, so it takes effect in
            // command-line order among the --set options.
            o.sets.emplace_back("analog.line", "wave " + v);
        }
        else throw std::runtime_error("unknown host option --" + k);
    }
    for (; i < argc; ++i) programArgs.emplace_back(argv[i]);
    return o;
}

}  // namespace host

static std::string exePath(const char* argv0) {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length. Where
    // the link cannot be read, argv[0] serves instead.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0;
}

// When the program has not found its font or its driver file: one line on what to do.
static std::string dataFileHint(const char* me, const std::string& exe) {
    namespace fs = std::filesystem;
    std::string missing;
    if (PString d = GraphMissingDriverFile(); Length(d)) missing = ResolveDosName(d).host;
    else if (ErrorAddrSet && ExitCode == doserr::kFileNotFound && !fs::exists(ResolveDosName(FontName).host))
        missing = ResolveDosName(FontName).host;
    if (missing.empty()) return {};
    std::error_code ec;
    fs::path dir = fs::path(exe).parent_path();
    std::string ini = ResolveDosName(IniName).host, here = fs::current_path(ec).string();
    std::string line = std::string(me) + ": " + missing + " was not found; ";
    if (fs::exists(dir / "cours16.fnt") && fs::exists(dir / "bgi256.bgi") && !fs::equivalent(dir, here, ec))
        return line + "the font and driver files lie in " + dir.string() +
               ": start the program there, or set FontName=+/cours16.fnt and GrPath=+ under [KesmInfo] in " + ini +
               " (\"+\" is the program's directory)";
    return line + "put the font and driver files (cours16.fnt, bgi256.bgi) in the current directory, or name them "
                  "under [KesmInfo] in " + ini + " (FontName=FILE, GrPath=DIRECTORY)";
}

// The time limit: the program is ended through its halt keys, the run with exit code 124.
static void endFromOutside(machine::Machine& m, const char* me, const std::string& why, int code) {
    if (host::ending(m).asked()) return;
    std::fprintf(stderr, "%s: %s; the program is ended as Ctrl+Right Shift ends it\n", me, why.c_str());
    host::ending(m).ask(why, code);
}

static void usage() {
    auto d = static_cast<machine::Deliverable>(DUVO_DELIVERABLE);
    std::cout << "usage: " DUVO_NAME " [host options] [WAVE file [P|rate] [H|channels] [bytes]]\n"
                 "host options (before the program's parameters):\n"
                 "  --machine=FILE             machine settings (also $DUVO_MACHINE)\n"
                 "  --set=section.key=value    one machine setting, after the file\n"
                 "  --display=auto|none|window\n"
                 "                             a window, or headless (none); auto: a window when a\n"
                 "                             display is there, no script is given and standard input\n"
                 "                             is no pipe or file\n"
                 "  --clock=virtual|real       the machine's clock (overrides clock.mode)\n"
                 "  --script=FILE              input script (headless)\n"
                 "  --base-dir=DIR             where relative file names of a script are taken from\n"
                 "                             (default: the current directory)\n"
                 "  --time-limit=SECONDS       end the run after this much machine time, through the\n"
                 "                             program's halt keys (exit code 124); input typed on\n"
                 "                             standard input: after its end\n"
                 "  --screenshot-at-exit=FILE  PNG of the screen when the program ends\n"
                 "  --state-at-exit=FILE       keyboard flags, lights and buffer when the program ends\n"
                 "  --audio-out=FILE.wav       the codec's line out over the run, 16-bit stereo 48 kHz\n"
                 "  --audio-out-tap=line|dac   what --audio-out writes: the line out, or the DAC's input\n"
                 "                             at the DAC rate, bit for bit, as the controller delivered it\n"
                 "  --audio-in=FILE.wav        the line input plays this file (analog.line = wave FILE)\n"
                 "  --machine-backend=sim|linux-ports\n"
                 "                             sim: the simulated machine; linux-ports (duvoich-*, root):\n"
                 "                             a real ICH AC'97 function, its ports and memory for DMA\n"
                 "  --bridge-report            the ICH function linux-ports would drive, its command\n"
                 "                             register and channels, read without writing; then exit\n"
                 "machine settings ([section] then key = value):\n"
              << machine::describeSettings(d);
}

namespace {

// What the steps of one run share. The bridge is declared before the machine: the machine's
// ports refer to it, and it outlives them; the scripts go before the machine does.
struct Run {
    const char* me = DUVO_NAME;
    machine::Deliverable deliverable = static_cast<machine::Deliverable>(DUVO_DELIVERABLE);
    std::string exe;  // the program's own path
    host::Options opt;
    std::vector<std::string> args;  // the program's parameters
    machine::MachineConfig cfg;
    std::vector<host::ScriptLine> script;
    std::vector<std::string> settingsGiven;
    std::unique_ptr<host::bridge::Bridge> bridge;
    bool pipedIn = false;  // standard input is a pipe or a file
    bool window = false;
    bool live = false;  // headless, script commands typed on standard input
    bool real = false;  // the real clock
    std::unique_ptr<machine::Machine> m;
    std::unique_ptr<host::ScriptRunner> runner;
    std::unique_ptr<host::LiveScript> liveInput;
    bool hinted = false;
    std::string fatal, line;  // the fatal text, and the line of standard output it is taken from
};

// The host options, the machine settings (defaults, file, --set, --clock) and the script; a
// fault in any of them ends the run with code 2. -h prints the help.
std::optional<int> readOptions(Run& r, int argc, char** argv) {
    r.exe = exePath(argv[0]);
    try {
        r.opt = host::parseOptions(argc, argv, r.args);
        if (r.opt.help) {
            usage();
            return 0;
        }
        r.cfg = machine::defaultConfig(r.deliverable);
        if (!r.opt.machineFile.empty()) machine::loadConfigFile(r.opt.machineFile, r.cfg, &r.settingsGiven);
        for (auto& [k, v] : r.opt.sets) {
            machine::applySetting(k, v, r.cfg, "--set");
            r.settingsGiven.push_back(k);
        }
        if (!r.opt.clock.empty()) r.cfg.clockMode = r.opt.clock;
        if (!r.opt.script.empty())
            r.script = host::parseScript(machine::readInputFile(r.opt.script, "script"), r.opt.script);
    } catch (std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", r.me, e.what());
        return 2;
    }
    return std::nullopt;
}

// --bridge-report: what linux-ports would drive, read without writing; the run ends with it.
int bridgeReport(const Run& r) {
    std::string out, refusal;
    int code = host::bridge::report(host::bridge::Env::system(), r.deliverable, out, refusal);
    std::fputs(out.c_str(), stdout);
    if (code) std::fprintf(stderr, "%s: --bridge-report: %s\n", r.me, refusal.c_str());
    return code;
}

// linux-ports: the real ICH function takes the simulated audio's place, on the real clock. A
// bridge that refuses ends the run with its code.
std::optional<int> startBridge(Run& r) {
    if (r.opt.backend != "linux-ports") return std::nullopt;
    auto s = host::bridge::start(host::bridge::Env::system(), r.deliverable, r.cfg, r.opt, r.settingsGiven);
    if (!s.bridge) {
        std::fprintf(stderr, "%s: linux-ports: %s\n", r.me, s.refusal.c_str());
        return s.exitCode;
    }
    r.bridge = std::move(s.bridge);
    r.cfg.audio = "none";
    r.cfg.clockMode = "real";
    return std::nullopt;
}

// The window, or headless with a script or with commands typed on standard input, and the
// clock that goes with it. Input piped in or read from a file is meant for the headless host.
std::optional<int> chooseFrontEnd(Run& r) {
    struct stat in {};
    r.pipedIn = ::fstat(0, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISREG(in.st_mode));
    r.window = r.opt.front == "window" || (r.opt.front == "auto" && r.opt.script.empty() && !r.pipedIn &&
                                           host::runWindow && std::getenv("DISPLAY") && *std::getenv("DISPLAY"));
    host::baseDir() = r.opt.baseDir;
    if (r.opt.front == "window" && !host::runWindow) {
        std::fprintf(stderr, "%s: this build has no window front-end\n", r.me);
        return 2;
    }
    r.live = !r.window && r.opt.script.empty();
    r.real = r.cfg.clockMode == "real" || (r.cfg.clockMode == "auto" && (r.window || r.live));
    return std::nullopt;
}

// The machine, with the bridge attached, as the current one; its notes go to standard error.
void buildMachine(Run& r) {
    r.m = std::make_unique<machine::Machine>(r.cfg, r.real ? machine::Clock::Mode::Real : machine::Clock::Mode::Virtual,
                                             r.bridge ? r.bridge->memory() : machine::HostMemory{});
    if (r.bridge) {
        r.bridge->attach(*r.m);
        std::fprintf(stderr, "%s: linux-ports: %s\n", r.me, r.bridge->describe().c_str());
    }
    machine::setCurrent(r.m.get());
    r.m->host().note = [me = r.me](const std::string& text) { std::fprintf(stderr, "%s: %s\n", me, text.c_str()); };
    HeapReset();
}

// The script starts, and the time limit is set: --time-limit, or on the virtual clock headless
// a minute after the script's end. Typed input has no length known in advance: its bound starts
// when it ends (startTypedInput).
void scriptAndTimeLimit(Run& r) {
    machine::Machine& m = *r.m;
    if (!r.script.empty()) {
        r.runner = std::make_unique<host::ScriptRunner>(m, r.script);
        r.runner->start();
    }
    double limit = r.opt.timeLimit;
    if (r.live) limit = -1;
    else if (limit < 0 && !r.window && !r.real)
        limit = static_cast<double>(r.runner ? r.runner->endTime() : 0) / 1e9 + 60;
    if (limit < 0) return;
    std::string why = "time limit of " + std::to_string(static_cast<long>(limit)) + " s machine time reached";
    if (r.runner && r.opt.timeLimit < 0) {
        char at[32];
        std::snprintf(at, sizeof at, "%g", static_cast<double>(r.runner->endTime()) / 1e9);
        why += std::string("; the script ended at ") + at + " s and the program is still running";
    }
    m.scheduler().at(static_cast<machine::Time>(limit * 1e9),
                     [&m, me = r.me, why] { endFromOutside(m, me, why, 124); });
}

// Headless without a script: script commands typed on standard input, in real time. Once the
// input has ended, the program gets a bounded time to end by itself.
void startTypedInput(Run& r) {
    double bound = r.opt.timeLimit >= 0 ? r.opt.timeLimit : 60;
    if (r.pipedIn)
        std::fprintf(stderr,
                     "%s: running headless: no script given, so it reads script commands from standard input, "
                     "one a line; the run ends %g s of machine time after that input ends\n",
                     r.me, bound);
    else
        std::fprintf(stderr,
                     "%s: running headless; type script commands (key esc, type TEXT, hold rshift, ...) "
                     "and Enter; the run ends %g s of machine time after the input ends (Ctrl+D)\n",
                     r.me, bound);
    machine::Machine& m = *r.m;
    r.liveInput = std::make_unique<host::LiveScript>(m, 0);
    auto armOnEnd = [&r, &m, bound, armed = false]() mutable {
        if (armed || !r.liveInput->ended()) return;
        armed = true;
        std::string why = "standard input ended and the program is still running after " +
                          std::to_string(static_cast<long>(bound)) + " s more machine time";
        m.scheduler().at(m.now() + static_cast<machine::Time>(bound * 1e9),
                         [&m, me = r.me, why] { endFromOutside(m, me, why, 124); });
    };
    m.host().poll = [&r, armOnEnd]() mutable {
        r.liveInput->poll();
        armOnEnd();
    };
    m.host().wait = [&r, armOnEnd](machine::Time until) mutable {
        r.liveInput->wait(until);
        armOnEnd();
    };
}

// A font or driver file not found: said once, at the error screen or at the end.
void hintOnce(Run& r) {
    if (r.hinted) return;
    std::string h = dataFileHint(r.me, r.exe);
    if (!h.empty()) std::fprintf(stderr, "%s\n", h.c_str());
    r.hinted = !h.empty();
}

// The error screen waits for the halt keys alone; said once what it shows and how to leave.
void noteErrorScreen(Run& r) {
    r.m->host().onQuiet = [&r, told = false]() mutable {
        if (told || !ExitChainRunning || ExitCode == 0 || !r.m->vga().graphics()) return;
        told = true;
        char what[96];
        if (ErrorAddrSet)
            std::snprintf(what, sizeof what, "run-time error %d at %04X:%04X", ExitCode, ErrorAddr >> 16,
                          ErrorAddr & 0xFFFF);
        else
            std::snprintf(what, sizeof what, "a halt with exit code %d", ExitCode);
        std::fprintf(stderr, "%s: the program ended with %s and shows its error screen; Ctrl+Right Shift%s leaves it\n",
                     r.me, what, r.window ? " (or closing the window)" : "");
        hintOnce(r);
    };
}

// The start hooks (screenshots, audio out, ...) and the signals that end the run.
void startHooksAndSignals(Run& r) {
    for (auto& h : host::startHooks()) h(r.opt, *r.m);
    host::catchEndSignals(*r.m, r.me);
}

// The fatal text that ended the program, from its "AddLog: " line on standard output (not the
// closing "." line, nor a text of a program that was ending already).
void watchFatalText(Run& r) {
    OnStandardOutput([&r](std::string_view out) {
        for (char c : out) {
            if (c != '\n') {
                if (c != '\r') r.line += c;
                continue;
            }
            if (r.fatal.empty() && !ExitChainRunning && r.line.rfind("AddLog: ", 0) == 0 && r.line.size() > 8 &&
                r.line[8] != '.')
                r.fatal = r.line.substr(8);
            r.line.clear();
        }
    });
}

// The program, in the window or headless (headless when no window could be opened); its exit
// code, or the one of an end from outside (a signal, the time limit) or of the power switched off.
int runProgram(Run& r) {
    auto program = [&r] { return RunProgram(ProgramMain, r.exe, r.args); };
    int code;
    try {
        code = r.window ? host::runWindow(r.opt, *r.m, program) : program();
        if (r.window && code == -1) {  // no window could be opened: the program has not run
            std::fprintf(stderr, "%s: no window; running headless\n", r.me);
            if (!r.runner) startTypedInput(r);
            code = program();
        }
        if (host::ending(*r.m).asked() && host::ending(*r.m).code() >= 0) code = host::ending(*r.m).code();
    } catch (machine::PowerOff& p) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", r.me, p.what());
        code = p.code;
    }
    return code;
}

// After the program: the fatal text, the bridge's real function put back as found, the hint,
// the end hooks and the exit state; the machine is no longer the current one.
int finish(Run& r, int code) {
    if (!r.fatal.empty())
        std::fprintf(stderr, "%s: the program ended with the fatal text \"%s\"; its log: %s\n", r.me, r.fatal.c_str(),
                     ResolveDosName(LogName).host.c_str());
    if (r.bridge) {
        r.bridge->restore();
        std::fprintf(stderr, "%s: linux-ports: channels halted and reset, configuration put back as found\n", r.me);
        if (unsigned n = r.bridge->droppedWrites())
            std::fprintf(stderr, "%s: linux-ports: %u configuration writes to other functions dropped\n", r.me, n);
    }
    hintOnce(r);
    for (auto& h : host::endHooks()) h(r.opt, *r.m, code);
    host::writeExitState(r.opt, *r.m, code);
    machine::setCurrent(nullptr);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    Run r;
    if (auto code = readOptions(r, argc, argv)) return *code;
    if (r.opt.bridgeReport) return bridgeReport(r);
    if (auto code = startBridge(r)) return *code;
    if (auto code = chooseFrontEnd(r)) return *code;
    buildMachine(r);
    scriptAndTimeLimit(r);
    if (r.live) startTypedInput(r);
    noteErrorScreen(r);
    startHooksAndSignals(r);
    watchFatalText(r);
    return finish(r, runProgram(r));
}
