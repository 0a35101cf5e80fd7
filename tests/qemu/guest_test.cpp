// duvoich-i810 through the linux-ports bridge inside an emulated PC: QEMU (TCG) boots a Debian
// kernel with a busybox initramfs built here, whose /init runs the static build of the program
// on QEMU's AC97 (an 82801AA) to play a file, then --bridge-report, and powers off. The serial console, the
// program's log and exit code and the WAVE file QEMU's audio back-end wrote are checked.
// Exit code 77 (skipped) when QEMU, a kernel image, busybox or cpio is missing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/audio.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBoundSeconds = 120;

std::string kernelImage() {
    if (const char* k = std::getenv("DUVO_GUEST_KERNEL")) return k;
    return DUVO_GUEST_KERNEL;
}

// A program on PATH, or "".
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && ::access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
    return "";
}

// An ELF executable without a program interpreter runs in an initramfs with no libraries.
bool staticElf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    Elf64_Ehdr h{};
    if (!f.read(reinterpret_cast<char*>(&h), sizeof h) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return false;
    for (int i = 0; i < h.e_phnum; ++i) {
        Elf64_Phdr p{};
        f.seekg(static_cast<std::streamoff>(h.e_phoff + uint64_t(i) * h.e_phentsize));
        if (!f.read(reinterpret_cast<char*>(&p), sizeof p)) return false;
        if (p.p_type == PT_INTERP) return false;
    }
    return true;
}

struct Tools {
    std::string qemu, busybox, cpio, missing;
};
Tools findTools() {
    Tools t;
    t.qemu = onPath("qemu-system-x86_64");
    t.cpio = onPath("cpio");
    t.busybox = onPath("busybox");
    if (t.busybox.empty() && fs::exists("/bin/busybox")) t.busybox = "/bin/busybox";
    if (t.qemu.empty()) t.missing = "qemu-system-x86_64 is not installed (qemu-system-x86)";
    else if (!fs::exists(kernelImage())) t.missing = "no kernel image at " + kernelImage() + " (tools/install-deps.sh)";
    else if (t.busybox.empty() || !staticElf(t.busybox)) t.missing = "no static busybox (busybox-static)";
    else if (t.cpio.empty()) t.missing = "cpio is not installed";
    return t;
}

// The serial console cut at the /init's "==== NAME" lines: NAME -> the lines after it.
std::map<std::string, std::string> sections(const std::string& serial) {
    std::map<std::string, std::string> s;
    std::istringstream in(serial);
    std::string line, name;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto at = line.find("==== ");  // the console's escape sequences may stand before it
        if (at != std::string::npos) {
            name = line.substr(at + 5);
            s[name];
        } else if (!name.empty()) {
            s[name] += line + "\n";
        }
    }
    return s;
}

// The guest's /init: the program through the bridge, then the report, then what the checks read.
const char* const kInit = R"(#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo 8 > /proc/sys/vm/nr_hugepages
cd /duvo
echo "==== report before"
./duvoich-i810 --bridge-report 2>&1
echo "==== run"
./duvoich-i810 --machine-backend=linux-ports --display=none --script=play.script --time-limit=90 $PARAMS >stdout.txt 2>stderr.txt
code=$?
cat stderr.txt
echo "==== exit $code"
echo "==== report after"
./duvoich-i810 --bridge-report 2>&1
echo "==== log"
cat duvoich-i810.log
echo "==== stdout"
head -40 stdout.txt
echo "==== end"
poweroff -f
)";

// 1.5 s of 44.1 kHz stereo in which no frame is silent, so every played frame can be found.
constexpr uint32_t kRate = 44100;
constexpr size_t kFrames = kRate * 3 / 2;
std::vector<int16_t> testSamples() {
    std::vector<int16_t> v(2 * kFrames);
    uint32_t x = 2026;
    for (size_t f = 0; f < kFrames; ++f) {
        for (int c = 0; c < 2; ++c) {
            x = x * 1103515245u + 12345u;
            v[2 * f + c] = static_cast<int16_t>(x >> 16);
        }
        if (!v[2 * f] && !v[2 * f + 1]) v[2 * f] = 1;
    }
    return v;
}
std::string waveFile(const std::vector<int16_t>& lr) {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char(v >> 8 * i);
        return s;
    };
    uint32_t data = static_cast<uint32_t>(lr.size() * 2);
    std::string w = "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(kRate, 4) +
                    le(kRate * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(data, 4);
    for (int16_t s : lr) w += le(static_cast<uint16_t>(s), 2);
    return w;
}

struct Guest {
    fs::path dir;
    std::string serial;
    bool finished = false;
    double seconds = 0;
};

// Builds the initramfs and runs QEMU on it, killed by its PID after the bound.
Guest boot(const Tools& t, const std::string& script, const std::string& params) {
    Guest g;
    g.dir = fs::path(DUVO_BIN_DIR) / "test-dirs" / "qemu-guest";
    testfiles::freshDir(g.dir);
    fs::path root = g.dir / "root";
    for (const char* d : {"bin", "proc", "sys", "dev", "duvo"}) fs::create_directories(root / d);
    fs::copy_file(t.busybox, root / "bin/busybox");
    fs::path exe = fs::path(DUVO_BIN_DIR) / "guest/duvoich-i810";
    // Without its debug information the initramfs is a quarter of the size.
    std::string strip = onPath("strip");
    if (strip.empty() ||
        std::system(("'" + strip + "' -o '" + (root / "duvo/duvoich-i810").string() + "' '" + exe.string() + "'").c_str()) != 0)
        fs::copy_file(exe, root / "duvo/duvoich-i810", fs::copy_options::overwrite_existing);
    for (const char* f : {"cours16.fnt", "bgi256.bgi"}) fs::copy_file(fs::path(DUVO_BIN_DIR) / f, root / "duvo" / f);
    testfiles::put(root / "duvo/play.script", script);
    testfiles::put(root / "duvo/test.wav", waveFile(testSamples()));
    std::string init = kInit;
    init.replace(init.find("$PARAMS"), 7, params);
    testfiles::put(root / "init", init);
    fs::permissions(root / "init", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    std::string pack = "cd '" + root.string() + "' && find . | '" + t.cpio + "' -o -H newc --quiet > ../initrd";
    if (std::system(pack.c_str()) != 0) {
        ADD_FAILURE() << "cpio could not pack the initramfs";
        return g;
    }
    std::vector<std::string> argv{t.qemu, "-accel", "tcg", "-m", "256", "-nographic", "-no-reboot",
                                  "-kernel", kernelImage(), "-initrd", (g.dir / "initrd").string(),
                                  "-append", "console=ttyS0 quiet panic=-1",
                                  "-device", "AC97,audiodev=snd0",
                                  "-audiodev", "wav,id=snd0,path=out.wav,out.mixing-engine=off"};
    auto child = testproc::runChild(argv, g.dir.string(), (g.dir / "serial.txt").string(),
                                    (g.dir / "serial.txt").string(), "/dev/null", kBoundSeconds);
    g.finished = !child.hung;
    g.seconds = child.seconds;
    g.serial = testfiles::slurp(g.dir / "serial.txt");
    return g;
}

Tools gTools;

// The channel lines of a report: every channel halted (CR 00h) with DCH set, after RR (CIV 00h).
void expectHalted(const std::string& report) {
    for (const char* ch : {"PCM in ", "PCM out", "mic    "}) {
        auto at = report.find(std::string(ch) + " CR ");
        ASSERT_NE(at, std::string::npos) << ch << " missing in\n" << report;
        unsigned cr = 0, sr = 0, civ = 0;
        ASSERT_EQ(std::sscanf(report.c_str() + at + 7, " CR %xh SR %xh CIV %xh", &cr, &sr, &civ), 3) << report;
        EXPECT_EQ(cr, 0u) << ch;
        EXPECT_TRUE(sr & 1) << ch << ": DCH clear, SR " << std::hex << sr;
        EXPECT_EQ(civ, 0u) << ch;
    }
}

// Played through QEMU's 82801AA: "p" plays the command-line file from its start to its end.
TEST(Guest, AFilePlayedThroughTheBridgeComesOutOfTheEmulatorSampleForSample) {
    Guest g = boot(gTools, "wait 2s\nkey p\nwait 8s\nkey esc\n", "-- test.wav");
    ASSERT_TRUE(g.finished) << "QEMU ran longer than " << kBoundSeconds << " s and was killed; serial:\n" << g.serial;
    std::printf("guest run: %.1f s\n", g.seconds);
    auto s = sections(g.serial);
    ASSERT_TRUE(s.count("end")) << "the guest's /init did not get to its end; serial:\n" << g.serial;

    const std::string& before = s["report before"];
    EXPECT_NE(before.find(" 8086:2415 82801AA (ICH)\n"), std::string::npos) << before;
    EXPECT_NE(before.find("command 0103h\n"), std::string::npos) << before;  // as QEMU's BIOS leaves it

    const std::string& run = s["run"];
    EXPECT_NE(run.find("duvoich-i810: linux-ports: driving 0000:00:"), std::string::npos) << run;
    EXPECT_NE(run.find("channels halted and reset, configuration put back as found"), std::string::npos) << run;
    EXPECT_EQ(s.count("exit 0"), 1u) << "exit marker: " << g.serial;

    const std::string& log = s["log"];
    EXPECT_NE(log.find(": PCI command 03h -> 07h: bus master enabled"), std::string::npos) << log;
    EXPECT_NE(log.find(". Kesmora: Halt. Zero ExitCode."), std::string::npos) << log;
    // The start-up report came from the real function's configuration space.
    EXPECT_NE(s["stdout"].find("00002415 - Device Identifier"), std::string::npos) << s["stdout"];
    EXPECT_NE(s["stdout"].find("00001AF4 - Subsystem vendor ID"), std::string::npos) << s["stdout"];

    const std::string& after = s["report after"];
    EXPECT_NE(after.find("command 0103h\n"), std::string::npos) << after;  // bus mastering off again
    expectHalted(after);

    // The file's frames exactly once, in order, with only silence around them.
    auto out = testaudio::soxRead((g.dir / "out.wav").string());
    EXPECT_EQ(out.rate, int(kRate));
    ASSERT_EQ(out.channels, 2);
    const auto in = testSamples();
    size_t frames = out.frames(), first = 0, last = frames;
    auto silent = [&](size_t f) { return out.samples[2 * f] == 0 && out.samples[2 * f + 1] == 0; };
    while (first < frames && silent(first)) ++first;
    while (last > first && silent(last - 1)) --last;
    ASSERT_EQ(last - first, kFrames) << "frames " << first << " to " << last << " of " << frames << " are sound";
    size_t bad = 0;
    while (bad < kFrames && out.samples[2 * (first + bad)] == in[2 * bad] &&
           out.samples[2 * (first + bad) + 1] == in[2 * bad + 1])
        ++bad;
    EXPECT_EQ(bad, kFrames) << "the first frame that differs";
}

}  // namespace

int main(int argc, char** argv) {
    gTools = findTools();
    if (!gTools.missing.empty()) {
        std::printf("skipped: %s\n", gTools.missing.c_str());
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
