// The language run time: parameters, halt and run-time errors, the exit chain, I/O result.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/shortstr.h"

using ExitProcType = void (*)();

// Exit chain: a unit keeps ExitProc, installs its own procedure, and that procedure first
// puts the kept one back. The run time calls the current one until none is left.
extern ExitProcType ExitProc;
extern int ExitCode;           // the program's exit code (0..255 in effect)
extern bool ErrorAddrSet;      // the end is a run-time error
extern uint32_t ErrorAddr;     // its fault address: segment in the high word, offset in the low
extern bool ExitChainRunning;  // the program has ended: its exit procedures run

[[noreturn]] void Halt(int code = 0);
[[noreturn]] void RunError(int code);                         // fault address: the caller
[[noreturn]] void RunErrorAt(int code, const void* address);  // fault address: this code address

int ParamCount();
PString ParamStr(int i);  // 0: the program's full path, with ".exe" when it has no extension

// I/O checking: with checks on (the default) a failing file operation is a run-time error
// with its DOS or I/O code. With checks off the code stays in InOutRes until IOResult reads it,
// and file operations do nothing while it is not 0.
extern int InOutRes;
extern bool IOChecks;
int IOResult();
struct IOChecksOff {
    bool saved;
    IOChecksOff() : saved(IOChecks) { IOChecks = false; }
    ~IOChecksOff() { IOChecks = saved; }
};
// The opposite, for a unit whose own file operations always stop on failure ({$I+}).
struct IOChecksOn {
    bool saved;
    IOChecksOn() : saved(IOChecks) { IOChecks = true; }
    ~IOChecksOn() { IOChecks = saved; }
};
// Sets InOutRes; with checks on, raises the run-time error at the given code address.
void IOFail(int code, const void* address);

// Val on a LongInt: leading blanks, an optional sign, then decimal digits within the signed
// 32-bit range or "$" and hexadecimal digits (either case) within 32 bits, taken as a signed
// pattern; nothing may follow. False when s does not convert (v is then unchanged).
bool ValLong(const PString& s, int32_t& v);

// Random numbers as the run time makes them; the seed comes from the machine settings.
extern uint32_t RandSeed;
uint16_t Random(uint16_t range);

// Called by the host: runs the program's main procedure, then the exit chain, and returns the
// process exit code. args are the program's parameters 1..n as the host gave them (UTF-8).
int RunProgram(void (*programMain)(), const std::string& exePath, const std::vector<std::string>& args);

// Code address -> fault address (segment:offset counted from the start of the image).
uint32_t FaultAddress(const void* codeAddress);
