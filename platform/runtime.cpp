#include "platform/runtime.h"

#include <cmath>
#include <limits>

#include "machine/machine.h"
#include "platform/dos.h"

ExitProcType ExitProc = nullptr;
int ExitCode = 0;
bool ErrorAddrSet = false;
uint32_t ErrorAddr = 0;
bool ExitChainRunning = false;
int InOutRes = 0;
bool IOChecks = true;
uint32_t RandSeed = 0;

namespace {
struct HaltUnwind {};  // carries control out of the program to the run time
std::string gExePath;
std::vector<std::string> gArgs;
}  // namespace

extern "C" char __executable_start;  // NOLINT: start of the image, from the linker

uint32_t FaultAddress(const void* codeAddress) {
    auto rel = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(codeAddress) -
                                     reinterpret_cast<uintptr_t>(&__executable_start));
    return rel;  // image offset: its high word reads as the segment
}

void Halt(int code) {
    ExitCode = code;
    ErrorAddrSet = false;
    ErrorAddr = 0;
    throw HaltUnwind{};
}

void RunErrorAt(int code, const void* address) {
    ExitCode = code;
    ErrorAddrSet = true;
    ErrorAddr = FaultAddress(address);
    throw HaltUnwind{};
}

__attribute__((noinline)) void RunError(int code) { RunErrorAt(code, __builtin_return_address(0)); }

int IOResult() {
    int r = InOutRes;
    InOutRes = 0;
    return r;
}

void IOFail(int code, const void* address) {
    InOutRes = code;
    if (IOChecks) {
        InOutRes = 0;
        RunErrorAt(code, address);
    }
}

bool ValLong(const PString& s, int32_t& v) {
    size_t i = 1, n = Length(s);
    while (i <= n && s[i] == ' ') ++i;
    bool neg = false;
    if (i <= n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    bool hex = i <= n && s[i] == '$';
    if (hex) ++i;
    if (i > n) return false;
    uint64_t acc = 0;
    for (; i <= n; ++i) {
        uint8_t c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        acc = acc * (hex ? 16 : 10) + d;
        if (acc > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return false;
    }
    if (hex) {
        uint32_t u = static_cast<uint32_t>(acc);
        v = static_cast<int32_t>(neg ? 0u - u : u);
        return true;
    }
    if (!neg && acc > 0x7FFFFFFF) return false;
    v = static_cast<int32_t>(neg ? -static_cast<int64_t>(acc) : static_cast<int64_t>(acc));
    return true;
}

uint16_t Random(uint16_t range) {
    machine::current().charge(machine::cost::kCall);
    RandSeed = RandSeed * 134775813u + 1u;
    return static_cast<uint16_t>((static_cast<uint64_t>(RandSeed) * range) >> 32);
}

int ParamCount() { return static_cast<int>(gArgs.size()); }

PString ParamStr(int i) {
    if (i == 0) {
        // DOS names the program with its extension; a host binary without one reads as .exe,
        // so names derived from the last "." stay beside the program.
        PString name = DosName(gExePath);
        std::string_view v = name.view();
        size_t slash = v.rfind('/');
        if (v.substr(slash == std::string::npos ? 0 : slash + 1).find('.') == std::string::npos) name += ".exe";
        return name;
    }
    if (i < 0 || i > ParamCount()) return {};
    return DosName(gArgs[i - 1]);
}

static bool coprocessorPresent() {
    // The program needs 80-bit extended reals; the machine may also be built without an FPU.
    return std::numeric_limits<long double>::digits == 64 && machine::current().config().fpu;
}

static std::string hex4(uint32_t v) {
    static const char* d = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, v >>= 4) s[i] = d[v & 15];
    return s;
}

int RunProgram(void (*programMain)(), const std::string& exePath, const std::vector<std::string>& args) {
    gExePath = exePath;
    gArgs = args;
    DosSetProgramFile(exePath);
    ExitProc = nullptr;
    ExitCode = 0;
    ErrorAddrSet = false;
    ErrorAddr = 0;
    ExitChainRunning = false;
    InOutRes = 0;
    IOChecks = true;
    RandSeed = machine::current().config().randomSeed;
    if (!coprocessorPresent()) {
        OutWriteLn("Numeric co-processor required");
        return 255;
    }
    try {
        programMain();
        ExitCode = 0;
        ErrorAddrSet = false;
    } catch (HaltUnwind&) {
    }
    ExitChainRunning = true;
    while (ExitProc) {
        ExitProcType p = ExitProc;
        ExitProc = nullptr;
        try {
            p();
        } catch (HaltUnwind&) {
        }
    }
    ExitChainRunning = false;
    if (ErrorAddrSet)
        OutWriteLn(PString::fromBytes("Runtime error " + std::to_string(ExitCode) + " at " +
                                      hex4(ErrorAddr >> 16) + ":" + hex4(ErrorAddr & 0xFFFF) + "."));
    OutFlush();
    return ExitCode & 0xFF;
}
