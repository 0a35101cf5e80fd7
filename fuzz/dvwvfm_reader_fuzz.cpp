// libFuzzer target: arbitrary bytes as the current and insert WAVE file. Each input must end
// in a defined way: read and delivered, a reader message, or the short-read I/O error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/kesminfo.h"
#include "fuzz/scratch_dir.h"
#include "machine/machine.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "wave/dvwvfm.h"
#include "wave/dvwvfm_private.h"

namespace {

std::string gDir;
bool gCompleted;

const char* const kMessages[] = {
    "RIFF-сигнатура неверна", "RIFF-длина не верна", "WAVE-сигнатура неверна", "fmt -сигнатура неверна",
    "Не PCM формат", "Неадекватное число каналов", "Неадекватная частота дискретизации",
    "Кривое число бит на канал", "Косое значение среднего потока байт в секунду",
    "Идиотское значение выравнивания", "Так и не был найден блок \"data\"",
    "Как бы отрицательный размер блока \"data\"", "ChangeFormat: сам себе удивляюсь :(( ",
};

PString name(const char* n) { return PString::fromUtf8(gDir + "/" + n); }

void body() {
    wvfmNewFile(name("in.wav"), name("in.wav"));
    if (wvRlen < 0 || wvRdata < 0 || (wvRchanels != 1 && wvRchanels != 2) || (wvRrate != 1 && wvRrate != 2) ||
        wvRfreq == 0)
        std::abort();
    static wvtFrame buf[8192];
    uint16_t n = 0;
    wvRposB = 0;
    int32_t total = 0;
    do {
        getSamples(buf, wvtFilterIndex(total % 6), 8192, n);
        total += n;
    } while (n > 0);
    if (total > wvRlen) std::abort();
    for (int32_t p : {0, wvRlen / 2, wvRlen - 1, wvRlen, -1}) {
        wvPosS = p;
        int16_t l, r;
        getSample(l, r);
    }
    int32_t to = wvRlen < 20000 ? wvRlen : 20000;
    if (to > 0) {
        CopyToFile(name("in.wav"), name("copy.wav"), 0, to / 2, to / 2, to, [](float) {});
        ChangeFormat(name("conv.wav"), 0, to, 1, 1, 8000, wvflSm2Bt, [](float) {});
    }
    gCompleted = true;
}

bool setUp() {
    gDir = fuzzScratchDir("dvwvfm_fuzz");
    static machine::Machine m(machine::defaultConfig(machine::Deliverable::Via686), machine::Clock::Mode::Virtual);
    machine::setCurrent(&m);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // the program's own output
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setUp();
    (void)ready;
    std::ofstream(gDir + "/in.wav", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::filesystem::remove(gDir + "/prog.log");
    gCompleted = false;
    RunProgram(
        [] {
            HeapReset();
            wvfmInit();
            LogName = name("prog.log");
            body();
        },
        gDir + "/prog.exe", {});
    // A run-time error leaves the file that failed open; the next input starts clean.
    for (File* f : {&wvRfile, &wvIfile})
        if (f->state != FileState::Closed) {
            ::close(f->fd);
            f->state = FileState::Closed;
        }
    if (gCompleted) return 0;
    if (ErrorAddrSet && ExitCode == 100) return 0;  // the file ends inside a header or the data
    if (ErrorAddrSet && ExitCode == 215) return 0;  // a copy's frame count overflows 32-bit sizes
    std::ifstream log(gDir + "/prog.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (ExitCode == 0 && !ErrorAddrSet)
        for (const char* m : kMessages)
            if (text.find(m) != std::string::npos) return 0;
    std::fprintf(stderr, "undefined end: exit code %d, log: %s\n", ExitCode, text.c_str());
    std::abort();
}
