// DOS services: files with DOS error codes, standard output, the idle call, the heap.
// Names are the host's; "\" is taken as "/", "C:" is the drive the program runs on (another
// drive letter is an invalid drive: 3), and the devices NUL, CON, PRN, AUX, COM1-COM4 and
// LPT1-LPT3 (any case, any extension, any directory) are never host files. Only regular files
// below 2 GiB are DOS files: others are refused (5) and the host is told once which and why.
// Text files and standard output are CP866 inside and UTF-8 outside.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shortstr.h"

// DOS and run-time I/O error codes.
namespace doserr {
constexpr int kFileNotFound = 2, kPathNotFound = 3, kTooManyFiles = 4, kAccessDenied = 5;
constexpr int kDiskRead = 100, kDiskWrite = 101, kNotAssigned = 102, kNotOpen = 103, kNotOpenInput = 104,
              kNotOpenOutput = 105;
}  // namespace doserr

enum class FileState : uint8_t { Closed, Input, Output, InOut };

// The character devices. Reading one gives nothing; NUL takes what is written, CON shows it
// on standard output, the printer and serial lines (nothing attached) fail a write with 160.
enum class DosDevice : uint8_t { None, Nul, Con, Printer, Serial };

struct Text {
    PString name;
    bool assigned = false;
    FileState state = FileState::Closed;
    int fd = -1;
    DosDevice device = DosDevice::None;
    std::string in;      // read buffer: one block of the file's bytes
    size_t inPos = 0;
    bool inEof = false;  // the file has no more blocks
    bool bom = false;         // the text began with a UTF-8 byte-order mark
    uint32_t linesRead = 0;
    uint64_t pass = 0;        // which reading of a text this is (the DOS layer counts them)
    bool fromStart = false;   // opened by Rewrite: what is written begins the file
    uint64_t written = 0;     // bytes written since the open
    std::string out;          // written, not yet handed to the host (a block at most)
    bool lineStart = true;    // the next write begins a line
};

struct File {  // untyped or typed file: positions count records of recSize bytes
    PString name;
    bool assigned = false;
    FileState state = FileState::Closed;
    int fd = -1;
    DosDevice device = DosDevice::None;
    bool writable = false;
    uint32_t recSize = 128;
};

// The DOS name of a host path, as the program is given it (its own path, its parameters): a
// part that code page 866 cannot hold as it stands gets an alias of up to eight characters,
// "~", a number, and up to three of its extension ("josé-müller" JOSE-M~1, "müller.wav"
// MULLER~1.WAV, "тонü.wav" ТОНU~1.WAV), numbered in byte order of the directory's names that
// share it, so the same directory gives the same alias on every run. Every alias opens its
// file again; so does a part with "?" where a text file held a character code page 866 cannot
// (the one file of its directory that reads so).
PString DosName(const std::string& hostPath);
// The program's own file (RunProgram gives it): the program knows it by its program name
// (ParamStr(0): "duvo686.exe" for a binary "duvo686"), under which it reads; its bare host name
// is no file to DOS (2). No name writes, replaces, renames or erases it (5).
void DosSetProgramFile(const std::string& hostPath);

// With I/O checks on, a failure is the run-time error of its code; otherwise see IOResult.
void Assign(Text& f, const PString& name);
void Reset(Text& f);    // open for reading
void Rewrite(Text& f);  // create or truncate
void Append(Text& f);   // open for writing at the end; a missing file is error 2
// What is written goes to the host a block at a time and at the close: a write the host
// refuses is error 101 at the WriteLn that fills a block, or at the Close.
void Close(Text& f);
// A line ends at CR (a LF after it is skipped); 1Ah ends the text. The program sees a line's
// UTF-8 in code page 866, each character that code page cannot hold (and each byte that is not
// UTF-8) as "?"; a UTF-8 byte-order mark at the start is passed over. A line the program writes
// as it read it goes out as the bytes it was read from, mark included where it begins a file:
// lines passed through come back byte for byte.
void ReadLn(Text& f, PString& s);
bool Eof(Text& f);
void Write(Text& f, const PString& s);
void WriteLn(Text& f, const PString& s = PString());
void Erase(Text& f);
void Rename(Text& f, const PString& newName);         // DOS rename: fails with 5 when newName exists
void ReplaceFile(Text& f, const PString& target);     // renames f over target in one step

void Assign(File& f, const PString& name);
void Reset(File& f, uint32_t recSize = 128);    // open existing, read/write when allowed
void Rewrite(File& f, uint32_t recSize = 128);  // create or truncate
void Close(File& f);  // a close the host refuses (its last writes lost) is error 101
// With result given, a short transfer is no error; without, short read is 100, short write 101.
void BlockRead(File& f, void* buf, uint32_t count, uint32_t* result = nullptr);
void BlockWrite(File& f, const void* buf, uint32_t count, uint32_t* result = nullptr);
void Seek(File& f, int32_t rec);
int32_t FilePos(File& f);
int32_t FileSize(File& f);
bool Eof(File& f);
void Erase(File& f);
// The file that is to replace target, written whole before it takes target's place (INT 21h
// 5Ah): f is created under a fresh name in target's directory, for reading and writing, and
// true is returned. A Rewrite of target that would fail (missing directory 3, a directory or
// read-only file 5, a wildcard 2) fails the same here and nothing is created; so does a
// directory that takes no new file (5): target is never written in place. A device is opened
// as Rewrite would (false: f is target).
bool RewriteTemp(File& f, const PString& target, uint32_t recSize = 128);
void ReplaceFile(File& f, const PString& target);  // renames the closed f over target in one step

// INT 21h 60h: the canonical full name of a file: absolute, "/" between its parts, "." and ".."
// and symbolic links resolved; parts that do not exist (yet) stay as written. Two names of one
// file give one text. A device gives its own name ("NUL", "LPT1"); a name on an invalid drive
// stays as written.
PString DosTrueName(const PString& name);
// Whether two names name one existing file (one device, one file number): also the names of a
// file with several links, which their true names keep apart. Devices are no such file.
bool DosSameFile(const PString& a, const PString& b);

// Standard output (CP866 inside; CR LF becomes the terminal's line end).
void OutWrite(const PString& s);
void OutWriteLn(const PString& s = PString());
// A CR at the end of the output waits for what follows; the run time's end writes it out.
void OutFlush();
// Host hook: each piece of the current machine's standard output as it goes out (UTF-8).
void OnStandardOutput(std::function<void(std::string_view)> listener);

// INT 21h 36h: free space of a drive (0 = the default drive, 1 = A:, 2 = B:, 3 = C: ...).
// AX sectors per cluster (FFFFh: invalid drive, BX CX DX then unchanged), BX free clusters,
// CX bytes per sector, DX clusters on the drive. The default drive is C:, the file system of
// the host's current directory (or the machine's disk.free-kb); every other drive is invalid.
// With the machine's disk.full-after the drive holds only what untyped files may still grow:
// a BlockWrite past it writes what fits and fails with 101.
void DosDiskFree(uint8_t drive, uint16_t& ax, uint16_t& bx, uint16_t& cx, uint16_t& dx);
// The 16-bit figures DosDiskFree gives for these byte counts: their product is the free
// bytes exactly wherever three such factors make it, else the nearest product below.
struct DiskFigures {
    uint16_t sectorsPerCluster, freeClusters, bytesPerSector, totalClusters;
};
DiskFigures DiskFreeFigures(uint64_t freeBytes, uint64_t totalBytes);

// INT 28h: the DOS idle call.
void DosIdle();

// Interrupt vectors (INT 21h 35h get, 25h set). A vector is a far pointer: the handler and who
// put it there; a procedure of the program makes one of its own. Hardware interrupt handlers
// run with interrupts disabled and return with them enabled again.
using InterruptProc = void (*)();
struct IntVec {
    InterruptProc proc = nullptr;
    uint8_t owner = 0;  // 0 the ROM BIOS, 1 a resident driver, 2 the program
    IntVec() = default;
    IntVec(InterruptProc p) : proc(p), owner(2) {}  // NOLINT: a procedure's address
    bool operator==(const IntVec&) const = default;
};
void GetIntVec(uint8_t intNo, IntVec& vector);
void SetIntVec(uint8_t intNo, IntVec vector);

// Heap: 8-byte granularity inside the machine's conventional memory. GetMem fails with
// run-time error 203; physical addresses are segment * 16 + offset of the real-mode pointer.
void* GetMem(uint32_t size);
void FreeMem(void* p, uint32_t size);
uint32_t MaxAvail();
uint32_t MemAvail();
uint32_t PhysAddr(const void* p);
void* PhysPtr(uint32_t phys);
// The address a bus master (a DMA engine) uses for p: every address the program gives an audio
// controller comes from here. The physical address under the simulation; on real hardware that
// plus the bus address of the memory that holds the arena.
uint32_t BusAddr(const void* p);
void HeapReset();  // start-up of the run time
