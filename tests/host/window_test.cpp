// The window front-end under a virtual X server: what the window shows, keys from X, closing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/screenshot.h"
#include "tests/scenario/run_test.h"
#include "tests/support/key_combos.h"
#include "tests/support/audio.h"
#include "tests/support/machine_fixture.h"
#include "tests/wave/wave_fixture.h"

#ifdef DUVO_WINDOW
#include <SDL.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// An Xvfb of the test's own; the server picks a free display number.
struct Xvfb {
    pid_t pid = -1;
    std::string display;

    bool start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1), ::dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string num;
        pollfd p{fds[0], POLLIN, 0};
        auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end && ::poll(&p, 1, 200) >= 0) {
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            char c;
            if (::read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            num += c;
        }
        ::close(fds[0]);
        if (num.empty()) return false;
        display = ":" + num;
        return true;
    }
    ~Xvfb() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

std::string sh(const std::string& display, const std::string& cmd) {
    std::string full = "DISPLAY=" + display + " timeout 20 " + cmd + " 2>/dev/null";  // never hangs a test
    std::string out;
    if (FILE* f = ::popen(full.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

std::string findWindow(const std::string& display, const std::string& name) {
    auto end = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < end) {
        std::istringstream ids(sh(display, "xdotool search --name " + name));
        std::string id;
        if (ids >> id) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

// A window's contents through xwd (ZPixmap, TrueColor, 24 or 32 bits a pixel).
bool capture(const std::string& display, const std::string& id, const std::string& file, int& w, int& h,
             std::vector<uint32_t>& px) {
    sh(display, "xwd -silent -id " + id + " -out " + file);
    const std::string d = testfiles::slurp(file);
    if (d.size() < 100) return false;
    auto u32 = [&](size_t o) {
        return (uint32_t(uint8_t(d[o])) << 24) | (uint32_t(uint8_t(d[o + 1])) << 16) | (uint32_t(uint8_t(d[o + 2])) << 8) |
               uint8_t(d[o + 3]);
    };
    uint32_t hsize = u32(0), byteOrder = u32(28), bpp = u32(44), bpl = u32(48), ncolors = u32(76);
    w = static_cast<int>(u32(16)), h = static_cast<int>(u32(20));
    size_t off = hsize + size_t(ncolors) * 12, step = bpp / 8;
    if (u32(8) != 2 || (bpp != 24 && bpp != 32) || d.size() < off + size_t(bpl) * h) return false;
    px.assign(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto* b = reinterpret_cast<const uint8_t*>(d.data() + off + size_t(y) * bpl + size_t(x) * step);
            uint32_t v = byteOrder == 0 ? (uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0])
                                        : (uint32_t(b[step - 3]) << 16 | uint32_t(b[step - 2]) << 8 | b[step - 1]);
            px[size_t(y) * w + x] = v;
        }
    return true;
}

bool waitExit(pid_t pid, int& status, int seconds) {
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

// Starts duvo686 in a window on x, in win's directory, with these options after ./duvo686;
// standard output and error go to out.txt and err.txt there. Its process ID.
pid_t startInWindow(const Xvfb& x, const scenario::Run& win, std::vector<std::string> options) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(win.dir().c_str()) != 0) _exit(126);
        ::setenv("DISPLAY", x.display.c_str(), 1);
        int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1), ::dup2(err, 2);
        options.insert(options.begin(), "./duvo686");
        std::vector<char*> argv;
        for (auto& o : options) argv.push_back(o.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// A program still running when its test ends early is killed.
struct Reap {
    pid_t& pid;
    ~Reap() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    }
};

TEST(WindowFront, ShowsTheScreenAsHeadlessAndEndsOnEsc) {
    Xvfb x;
    if (!x.start()) GTEST_SKIP() << "Xvfb cannot start here";
    scenario::Run headless;
    // The editor shows the free disk space: both runs get the same.
    auto hr = headless.run("wait 1s\nscreenshot h.png\nkey esc\n", {}, "", {"--set=disk.free-kb=1000"});
    ASSERT_EQ(hr.exitCode, 0) << hr.err;
    int hw = 0, hh = 0;
    std::vector<uint32_t> hpx;
    ASSERT_TRUE(host::readPng(headless.path("h.png"), hw, hh, hpx));

    // The pointer starts in the middle of the X screen, where the window will open; an enter
    // event there would move the program's cursor away from where the headless run has it.
    sh(x.display, "xdotool mousemove 1279 1023");
    scenario::Run win;
    pid_t pid = startInWindow(x, win, {"--front=window", "--screenshot-at-exit=exit.png", "--set=disk.free-kb=1000"});
    Reap reap{pid};
    std::string id = findWindow(x.display, "duvo686");
    ASSERT_NE(id, "") << win.read("err.txt");
    // Wait until the start-up screen is drawn: the palette strip's last bar is blue, and the
    // units after it (the banner last) have drawn too.
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    auto end = Clock::now() + std::chrono::seconds(15);
    bool drawn = false;
    const int pathTop = 767 - 40 + 30;  // the path line of the information bar, 8 rows
    // Pixels that differ from the headless picture, but for the program path, which names the
    // run's directory.
    auto differing = [&](bool report) {
        int diff = 0;
        for (int y = 0; y < 768; ++y)
            for (int xx = 0; xx < 1024; ++xx)
                if ((y < pathTop || y >= pathTop + 8) && px[size_t(y) * 1024 + xx] != hpx[size_t(y) * 1024 + xx] &&
                    ++diff < 5 && report)
                    ADD_FAILURE() << xx << "," << y << ": " << std::hex << px[size_t(y) * 1024 + xx] << " headless "
                                  << hpx[size_t(y) * 1024 + xx];
        return diff;
    };
    while (!drawn && Clock::now() < end) {
        drawn = capture(x.display, id, win.path("win.xwd"), w, h, px) && w == 1024 && h == 768 &&
                px[size_t(768 - 40 + 5) * 1024 + 205] == 0x3C3CFF && px.size() == hpx.size() && differing(false) == 0;
        if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(hpx.size(), px.size());
    EXPECT_EQ(differing(true), 0);

    sh(x.display, "xdotool windowfocus --sync " + id + " key Escape");
    int status = 0;
    bool exited = waitExit(pid, status, 20);
    pid = -1;
    ASSERT_TRUE(exited) << win.read("err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << win.read("err.txt");
    EXPECT_NE(win.read("out.txt").find("Halt. Zero ExitCode."), std::string::npos) << win.read("out.txt");
    std::vector<uint32_t> exitPx;
    ASSERT_TRUE(host::readPng(win.path("exit.png"), hw, hh, exitPx));
    EXPECT_EQ(exitPx, px) << "the window showed the framebuffer exactly";
}

// In the window, as headless: SIGTERM and the time limit end the program through its halt keys
// and exit procedures, with the exit code of the end, and the host writes --state-at-exit.
TEST(WindowFront, ASignalAndTheTimeLimitEndTheProgramThroughItsHaltKeys) {
    Xvfb x;
    if (!x.start()) GTEST_SKIP() << "Xvfb cannot start here";
    struct Row {
        const char* what;
        const char* option;
        int code;
    } rows[] = {{"SIGTERM", "--time-limit=100", 143}, {"the time limit", "--time-limit=3", 124}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        scenario::Run win;
        pid_t pid = startInWindow(x, win, {"--front=window", row.option, "--state-at-exit=state.txt"});
        Reap reap{pid};
        ASSERT_NE(findWindow(x.display, "duvo686"), "") << win.read("err.txt");
        if (row.code == 143) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the program is in its main loop
            ::kill(pid, SIGTERM);
        }
        int status = 0;
        bool exited = waitExit(pid, status, 20);
        pid = -1;
        ASSERT_TRUE(exited) << win.read("err.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.code) << status << win.read("err.txt");
        const std::string out = win.read("out.txt");
        EXPECT_NE(out.find("AddLog: Kesmora: User-halt signal detected..."), std::string::npos) << out;
        EXPECT_NE(out.find("AddLog: . Kesmora: Halt. Zero ExitCode."), std::string::npos) << out;
        EXPECT_NE(win.read("state.txt").find("exit-code=" + std::to_string(row.code) + "\n"), std::string::npos);
    }
}

#ifdef DUVO_WINDOW
struct WindowKeys : MachineTest {
    Xvfb x;
    // Runs body inside the window front-end; it pumps events whenever the machine idles.
    void inWindow(const std::function<void(const std::string& id)>& body) {
        ::setenv("DISPLAY", x.display.c_str(), 1);
        host::Options o;
        int code = host::runWindow(o, *m, [&] {
            std::string id = findWindow(x.display, "duvo");
            EXPECT_NE(id, "");
            sh(x.display, "xdotool windowfocus --sync " + id);
            // X has moved the focus; SDL must have taken the focus event too before input comes,
            // or it may drop a button press within 10 ms of it (its focus click-through rule) or
            // take keys held already as held before the focus.
            EXPECT_TRUE(idleUntil([] { return SDL_GetKeyboardFocus() != nullptr; })) << "the window never got the focus";
            auto past = Clock::now() + std::chrono::milliseconds(30);
            idleUntil([&] { return Clock::now() >= past; });
            body(id);
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
    // Lets the machine idle until cond holds or 10 s of real time pass.
    bool idleUntil(const std::function<bool()>& cond) {
        auto end = Clock::now() + std::chrono::seconds(10);
        while (!cond() && Clock::now() < end) {
            m->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }
};

TEST_F(WindowKeys, RealKeysBecomeBiosKeystrokesAndFlags) {
    if (!x.start()) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_NE(host::runWindow, nullptr);
    inWindow([&](const std::string&) {
        auto& kb = m->keyboard();
        sh(x.display, "xdotool key --delay 30 a shift+b ctrl+c F1 shift+F2 Escape Up KP_Enter Return");
        const uint16_t want[] = {0x1E61, 0x3042, 0x2E03, 0x3B00, 0x5500, 0x011B, 0x48E0, 0xE00D, 0x1C0D};
        ASSERT_TRUE(idleUntil([&] { return kb.buffered() >= std::size(want); })) << kb.buffered();
        for (uint16_t k : want) EXPECT_EQ(kb.pop(), k);
        EXPECT_EQ(kb.flags() & 0x0F, 0) << "every shift key released";
        sh(x.display, "xdotool keydown Shift_R keydown Control_L");
        EXPECT_TRUE(idleUntil([&] { return (kb.flags() & 0x0105) == 0x0105; })) << std::hex << kb.flags();
        sh(x.display, "xdotool keyup Shift_R keyup Control_L");
        EXPECT_TRUE(idleUntil([&] { return (kb.flags() & 0x0105) == 0; })) << std::hex << kb.flags();
        sh(x.display, "xdotool key Caps_Lock");
        EXPECT_TRUE(idleUntil([&] { return (kb.flags() & 0x40) != 0; })) << "Caps Lock toggled on";
        EXPECT_EQ(kb.buffered(), 0u);
    });
}

// The same table as the script's: both hosts hand the keyboard presses and releases only.
TEST_F(WindowKeys, CombinationsGiveTheSameKeystrokesAsFromAScript) {
    if (!x.start()) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_NE(host::runWindow, nullptr);
    inWindow([&](const std::string&) {
        auto& kb = m->keyboard();
        const size_t n = std::size(keycombos::kCombos);
        for (size_t first = 0; first < n; first += 10) {
            size_t count = std::min<size_t>(10, n - first);
            std::string cmd = "xdotool key --delay 20";
            for (size_t i = first; i < first + count; ++i) cmd += std::string(" ") + keycombos::kCombos[i].x;
            sh(x.display, cmd);
            ASSERT_TRUE(idleUntil([&] { return kb.buffered() >= count && (kb.flags() & 0x0F) == 0; }))
                << kb.buffered() << " after " << cmd;
            for (size_t i = first; i < first + count; ++i)
                EXPECT_EQ(kb.pop(), keycombos::kCombos[i].stored) << keycombos::kCombos[i].x;
            EXPECT_EQ(kb.buffered(), 0u) << cmd;
        }
    });
}

TEST_F(WindowKeys, RealMouseMovesThePointerInScreenPixels) {
    if (!x.start()) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_NE(host::runWindow, nullptr);
    m->vga().setGraphicsMode(1024, 768, 256);
    inWindow([&](const std::string& id) {
        auto& mouse = m->mouse();
        sh(x.display, "xdotool mousemove --window " + id + " 300 200");
        EXPECT_TRUE(idleUntil([&] { return mouse.x() == 300 && mouse.y() == 200; })) << mouse.x() << "," << mouse.y();
        sh(x.display, "xdotool mousedown 3");
        EXPECT_TRUE(idleUntil([&] { return mouse.buttons() == 2; })) << int(mouse.buttons());
        sh(x.display, "xdotool mousedown 1 mouseup 3");
        EXPECT_TRUE(idleUntil([&] { return mouse.buttons() == 1; })) << int(mouse.buttons());
        sh(x.display, "xdotool mouseup 1 mousemove --window " + id + " 1023 767");
        EXPECT_TRUE(idleUntil([&] { return mouse.buttons() == 0 && mouse.x() == 1023 && mouse.y() == 767; }))
            << mouse.x() << "," << mouse.y();
    });
}

TEST_F(WindowKeys, ClosingTheWindowHoldsTheHaltKeys) {
    if (!x.start()) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_NE(host::runWindow, nullptr);
    inWindow([&](const std::string&) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        auto& kb = m->keyboard();
        EXPECT_TRUE(idleUntil([&] { return (kb.flags() & 0x05) == 0x05; })) << std::hex << kb.flags();
        sh(x.display, "xdotool keyup Shift_R keyup Control_L");  // a release does not undo the close
        for (int i = 0; i < 50; ++i) m->idle();
        EXPECT_EQ(kb.flags() & 0x05, 0x05);
    });
}
#endif

}  // namespace

namespace {

// A 1 kHz tone at -12 dBFS on both channels, 16-bit stereo at 48 kHz, as raw bytes.
std::string toneRaw(int seconds) {
    std::string tone;
    for (int f = 0; f < 48000 * seconds; ++f) {
        auto v = static_cast<int16_t>(std::lround(32768 * 0.25 * std::sin(2 * M_PI * 1000.0 * f / 48000)));
        for (int c = 0; c < 2; ++c) tone += std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
    }
    return tone;
}

// duvo686 in a window on x, in win's directory, with these arguments after ./duvo686; SDL's disk
// audio driver is its sound card: out.raw what it plays, in.raw (when there) its microphone.
// The exit status once it ended (false when it did not within seconds).
bool runWindowSound(const Xvfb& x, const scenario::Run& win, const std::vector<std::string>& args, int& status,
                    int seconds) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(win.dir().c_str()) != 0) _exit(126);
        ::setenv("DISPLAY", x.display.c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", "out.raw", 1);
        ::setenv("SDL_DISKAUDIOFILEIN", "in.raw", 1);
        ::setenv("SDL_DISKAUDIODELAY", "10", 1);  // a 10 ms buffer every 10 ms, as a sound card's clock
        int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1), ::dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>("./duvo686")};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv("./duvo686", argv.data());
        _exit(127);
    }
    return waitExit(pid, status, seconds);
}

// The window's sound through SDL's disk audio driver: the microphone is a file of a tone, the
// sound card another file. The line input set to `host` hears the tone, the mix passes it at
// 0 dB, and the line out brings it to the card at its level, with nothing dropped.
TEST(WindowSound, TheLineOutReachesTheCardAndTheMicrophoneTheLineInput) {
    Xvfb x;
    if (!x.start()) GTEST_SKIP() << "Xvfb cannot start here";
    scenario::Run win;
    win.write("in.raw", toneRaw(8));
    win.write("input.script", "wait 4s\nkey esc\n");
    int status = 0;
    ASSERT_TRUE(runWindowSound(x, win,
                               {"--front=window", "--script=input.script", "--set=analog.line=host",
                                "--set=codec.boot-regs=02:0000,10:0808", "--state-at-exit=state.txt"},
                               status, 30))
        << win.read("err.txt");
    EXPECT_EQ(WEXITSTATUS(status), 0) << win.read("err.txt");
    std::string raw = win.read("out.raw");
    ASSERT_GT(raw.size(), 4u * 48000 * 3) << win.read("err.txt");
    std::vector<int16_t> lr(raw.size() / 2);
    std::memcpy(lr.data(), raw.data(), lr.size() * 2);
    // The disk driver keeps a sound card's time only roughly, and a loaded host can stall the
    // program for a moment (the suite runs in parallel, maybe under the sanitizers): frames may be
    // dropped or padded to hold the bound, which only lowers the level a little.
    auto st = win.exitState();
    EXPECT_LT(std::stoul(st["audio.host-dropped"]), 48000u * 4 / 10);
    // A second in the middle: the tone at -12 dBFS on both channels.
    auto [l, r] = testaudio::sineLevel(lr, 48000 * 2, 48000 * 3);
    EXPECT_NEAR(l, -12.04, 1.5);
    EXPECT_NEAR(r, -12.04, 1.5);
}

// What a user does in the window, heard through SDL's disk audio driver (a 10 ms buffer every
// 10 ms, its microphone a file of a 1 kHz tone at -12 dBFS): plays a file of that tone and hears
// it at its level; records the microphone into a file that holds the tone; monitors the line
// input, which the loopback brings to the card. Mixer paths at 0 dB, master and PCM unmuted.
TEST(WindowSound, AUserPlaysRecordsTheMicrophoneAndMonitorsTheLineInput) {
    Xvfb x;
    if (!x.start()) GTEST_SKIP() << "Xvfb cannot start here";
    const std::string tone = toneRaw(12);
    struct Row {
        const char* what;
        const char* key;
        std::string regs;   // codec.boot-regs besides master and PCM out at 0 dB
        const char* input;  // the analog input that hears the microphone, if any
    } rows[] = {
        {"plays a file", "p", "", nullptr},
        {"records the microphone", "r", ",1A:0000,1C:0000", "mic1"},
        {"monitors the line input", "l", ",1A:0404,1C:0000", "line"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        scenario::Run win;
        win.write("in.raw", tone);
        wavetest::Wav src;
        src.freq = 48000;
        src.data = tone.substr(0, 4 * 48000 * 10);
        win.write("src.wav", src.build());
        win.write("duvo686.ini", "[Editor]\r\nTo Name=rec.wav\r\nRecording Freq=48000\r\n");
        win.write("input.script", std::string("wait 2s\nkey ") + row.key + "\nwait 4s\nkey s\nwait 1s\nkey esc\n");
        std::vector<std::string> args{"--front=window", "--clock=real", "--script=input.script",
                                      "--set=codec.boot-regs=02:0000,18:0808" + row.regs, "--state-at-exit=state.txt"};
        if (row.input) args.push_back(std::string("--set=analog.") + row.input + "=host");
        args.push_back("src.wav");
        int status = 0;
        ASSERT_TRUE(runWindowSound(x, win, args, status, 60)) << win.read("err.txt");
        EXPECT_EQ(WEXITSTATUS(status), 0) << win.read("err.txt");
        auto st = win.exitState();
        EXPECT_EQ(st["audio.dac-empty"], "0");
        if (std::string(row.key) == "r") {
            // Four seconds of the microphone; a second in the middle holds the tone at its level.
            auto rec = testaudio::soxRead(win.path("rec.wav"));
            ASSERT_GT(rec.frames(), 48000u * 3);
            auto [l, r] = testaudio::sineLevel(rec.samples, 48000, 48000 * 2);
            EXPECT_NEAR(l, -12.04, 2);
            EXPECT_NEAR(r, -12.04, 2);
            continue;
        }
        // The card: a second in the middle of the transfer (it ran from second 2 to 6 of the
        // run) holds the tone at its level.
        std::string raw = win.read("out.raw");
        ASSERT_GT(raw.size(), 4u * 48000 * 5) << win.read("err.txt");
        std::vector<int16_t> lr(raw.size() / 2);
        std::memcpy(lr.data(), raw.data(), lr.size() * 2);
        auto [l, r] = testaudio::sineLevel(lr, 48000 * 3 + 24000, 48000 * 4 + 24000);
        EXPECT_NEAR(l, -12.04, 2);
        EXPECT_NEAR(r, -12.04, 2);
    }
}

TEST(WindowSound, UnderTheVirtualClockTheWindowSaysItPlaysNothing) {
    Xvfb x;
    if (!x.start()) GTEST_SKIP() << "Xvfb cannot start here";
    scenario::Run win;
    win.write("input.script", "wait 1s\nkey esc\n");
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(win.dir().c_str()) != 0) _exit(126);
        ::setenv("DISPLAY", x.display.c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", "out.raw", 1);
        int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::execl("./duvo686", "./duvo686", "--front=window", "--clock=virtual", "--script=input.script",
                static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_TRUE(waitExit(pid, status, 30));
    std::string err = win.read("err.txt");
    size_t at = err.find("the window plays no sound");
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find("the window plays no sound", at + 1), std::string::npos) << err;
    EXPECT_FALSE(win.exists("out.raw"));
}

}  // namespace
