// Entry of each deliverable: host options, the machine, a front-end, then the program.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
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
#define DUVO_DELIVERABLE 0
#endif
#ifndef DUVO_NAME
#define DUVO_NAME "duvo686"
#endif

namespace host {

Options parseOptions(int argc, char** argv, std::vector<std::string>& programArgs) {
    Options o;
    if (const char* env = std::getenv("DUVO_MACHINE")) o.machineFile = env;
    // -h or --help anywhere ahead of "--" asks for the help, whatever else is there.
    for (int k = 1; k < argc && std::string(argv[k]) != "--"; ++k)
        if (std::string(argv[k]) == "-h" || std::string(argv[k]) == "--help") {
            o.help = true;
            return o;
        }
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0) break;
        if (a == "--bridge-report") {
            o.bridgeReport = true;
            continue;
        }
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
            if (v == "none") v = "headless";
            if (v != "auto" && v != "headless" && v != "window")
                throw std::runtime_error("--display=auto|none|window");
            o.front = v;
        } else if (k == "clock") {
            if (v != "virtual" && v != "real") throw std::runtime_error("--clock=virtual|real");
            o.clock = v;
        } else if (k == "time-limit") {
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

int main(int argc, char** argv) {
    const char* me = DUVO_NAME;
    host::Options opt;
    std::vector<std::string> args;
    machine::MachineConfig cfg;
    std::vector<host::ScriptLine> script;
    std::vector<std::string> settingsGiven;
    auto deliverable = static_cast<machine::Deliverable>(DUVO_DELIVERABLE);
    try {
        opt = host::parseOptions(argc, argv, args);
        if (opt.help) {
            usage();
            return 0;
        }
        cfg = machine::defaultConfig(deliverable);
        if (!opt.machineFile.empty()) machine::loadConfigFile(opt.machineFile, cfg, &settingsGiven);
        for (auto& [k, v] : opt.sets) {
            machine::applySetting(k, v, cfg, "--set");
            settingsGiven.push_back(k);
        }
        if (!opt.clock.empty()) cfg.clockMode = opt.clock;
        if (!opt.script.empty()) script = host::parseScript(machine::readInputFile(opt.script, "script"), opt.script);
    } catch (std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", me, e.what());
        return 2;
    }

    if (opt.bridgeReport) {
        std::string out, refusal;
        int code = host::bridge::report(host::bridge::Env::system(), deliverable, out, refusal);
        std::fputs(out.c_str(), stdout);
        if (code) std::fprintf(stderr, "%s: --bridge-report: %s\n", me, refusal.c_str());
        return code;
    }
    // Declared before the machine: the machine's ports refer to it, and it outlives them.
    std::unique_ptr<host::bridge::Bridge> bridge;
    if (opt.backend == "linux-ports") {
        auto s = host::bridge::start(host::bridge::Env::system(), deliverable, cfg, opt, settingsGiven);
        if (!s.bridge) {
            std::fprintf(stderr, "%s: linux-ports: %s\n", me, s.refusal.c_str());
            return s.exitCode;
        }
        bridge = std::move(s.bridge);
        cfg.audio = "none";  // the real function takes the simulated one's place
        cfg.clockMode = "real";
    }

    // Input piped in or read from a file is meant for the headless host.
    struct stat in {};
    bool pipedIn = ::fstat(0, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISREG(in.st_mode));
    bool window = opt.front == "window" || (opt.front == "auto" && opt.script.empty() && !pipedIn && host::runWindow &&
                                             std::getenv("DISPLAY") && *std::getenv("DISPLAY"));
    host::baseDir() = opt.baseDir;
    if (opt.front == "window" && !host::runWindow) {
        std::fprintf(stderr, "%s: this build has no window front-end\n", me);
        return 2;
    }
    // Headless without a script takes script commands typed on standard input, in real time.
    bool live = !window && opt.script.empty();
    bool real = cfg.clockMode == "real" || (cfg.clockMode == "auto" && (window || live));
    machine::Machine m(cfg, real ? machine::Clock::Mode::Real : machine::Clock::Mode::Virtual,
                       bridge ? bridge->memory() : machine::HostMemory{});
    if (bridge) {
        bridge->attach(m);
        std::fprintf(stderr, "%s: linux-ports: %s\n", me, bridge->describe().c_str());
    }
    machine::setCurrent(&m);
    m.host().note = [me](const std::string& text) { std::fprintf(stderr, "%s: %s\n", me, text.c_str()); };
    HeapReset();

    std::unique_ptr<host::ScriptRunner> runner;
    if (!script.empty()) {
        runner = std::make_unique<host::ScriptRunner>(m, script);
        runner->start();
    }
    double limit = opt.timeLimit;
    // Typed input has no length known in advance: its bound starts when it ends (below).
    if (live) limit = -1;
    else if (limit < 0 && !window && !real) limit = static_cast<double>(runner ? runner->endTime() : 0) / 1e9 + 60;
    if (limit >= 0) {
        std::string why = "time limit of " + std::to_string(static_cast<long>(limit)) + " s machine time reached";
        if (runner && opt.timeLimit < 0) {
            char at[32];
            std::snprintf(at, sizeof at, "%g", static_cast<double>(runner->endTime()) / 1e9);
            why += std::string("; the script ended at ") + at + " s and the program is still running";
        }
        m.scheduler().at(static_cast<machine::Time>(limit * 1e9), [&m, me, why] { endFromOutside(m, me, why, 124); });
    }
    std::unique_ptr<host::LiveScript> liveInput;
    auto startLive = [&] {
        // Once standard input has ended, the program gets a bounded time to end by itself.
        double bound = opt.timeLimit >= 0 ? opt.timeLimit : 60;
        if (pipedIn)
            std::fprintf(stderr,
                         "%s: running headless: no script given, so it reads script commands from standard input, "
                         "one a line; the run ends %g s of machine time after that input ends\n",
                         me, bound);
        else
            std::fprintf(stderr,
                         "%s: running headless; type script commands (key esc, type TEXT, hold rshift, ...) "
                         "and Enter; the run ends %g s of machine time after the input ends (Ctrl+D)\n",
                         me, bound);
        liveInput = std::make_unique<host::LiveScript>(m, 0);
        auto armOnEnd = [&liveInput, &m, me, bound, armed = false]() mutable {
            if (armed || !liveInput->ended()) return;
            armed = true;
            std::string why = "standard input ended and the program is still running after " +
                              std::to_string(static_cast<long>(bound)) + " s more machine time";
            m.scheduler().at(m.now() + static_cast<machine::Time>(bound * 1e9),
                             [&m, me, why] { endFromOutside(m, me, why, 124); });
        };
        m.host().poll = [&liveInput, armOnEnd]() mutable {
            liveInput->poll();
            armOnEnd();
        };
        m.host().wait = [&liveInput, armOnEnd](machine::Time until) mutable {
            liveInput->wait(until);
            armOnEnd();
        };
    };
    if (live) startLive();

    // A font or driver file not found: said once, at the error screen or at the end.
    bool hinted = false;
    auto hint = [&hinted, me, exe = exePath(argv[0])] {
        if (hinted) return;
        std::string h = dataFileHint(me, exe);
        if (!h.empty()) std::fprintf(stderr, "%s\n", h.c_str());
        hinted = !h.empty();
    };
    // The error screen waits for the halt keys alone; say once what it shows and how to leave.
    m.host().onQuiet = [&m, me, window, &hint, told = false]() mutable {
        if (told || !ExitChainRunning || ExitCode == 0 || !m.vga().graphics()) return;
        told = true;
        char what[96];
        if (ErrorAddrSet)
            std::snprintf(what, sizeof what, "run-time error %d at %04X:%04X", ExitCode, ErrorAddr >> 16,
                          ErrorAddr & 0xFFFF);
        else
            std::snprintf(what, sizeof what, "a halt with exit code %d", ExitCode);
        std::fprintf(stderr, "%s: the program ended with %s and shows its error screen; Ctrl+Right Shift%s leaves it\n",
                     me, what, window ? " (or closing the window)" : "");
        hint();
    };
    for (auto& h : host::startHooks()) h(opt, m);
    host::catchEndSignals(m, me);
    // The fatal text that ended the program, from its "AddLog: " line on standard output (not
    // the closing "." line, nor a text of a program that was ending already).
    std::string fatal, line;
    OnStandardOutput([&fatal, &line](std::string_view out) {
        for (char c : out) {
            if (c != '\n') {
                if (c != '\r') line += c;
                continue;
            }
            if (fatal.empty() && !ExitChainRunning && line.rfind("AddLog: ", 0) == 0 && line.size() > 8 && line[8] != '.')
                fatal = line.substr(8);
            line.clear();
        }
    });
    int code;
    auto program = [&] { return RunProgram(ProgramMain, exePath(argv[0]), args); };
    try {
        code = window ? host::runWindow(opt, m, program) : program();
        if (window && code == -1) {  // no window could be opened: the program has not run
            std::fprintf(stderr, "%s: no window; running headless\n", me);
            if (!runner) startLive();
            code = program();
        }
        // Ended from outside (a signal, the time limit): the exit code says so.
        if (host::ending(m).asked() && host::ending(m).code() >= 0) code = host::ending(m).code();
    } catch (machine::PowerOff& p) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", me, p.what());
        code = p.code;
    }
    if (!fatal.empty())
        std::fprintf(stderr, "%s: the program ended with the fatal text \"%s\"; its log: %s\n", me, fatal.c_str(),
                     ResolveDosName(LogName).host.c_str());
    if (bridge) {
        bridge->restore();
        std::fprintf(stderr, "%s: linux-ports: channels halted and reset, configuration put back as found\n", me);
        if (unsigned n = bridge->droppedWrites())
            std::fprintf(stderr, "%s: linux-ports: %u configuration writes to other functions dropped\n", me, n);
    }
    hint();
    for (auto& h : host::endHooks()) h(opt, m, code);
    host::writeExitState(opt, m, code);
    machine::setCurrent(nullptr);
    return code;
}
