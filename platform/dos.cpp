#include "platform/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "machine/machine.h"
#include "platform/dosnames.h"
#include "platform/runtime.h"

namespace {

void tick() { machine::current().charge(machine::cost::kCall); }

#define FAIL(code) IOFail((code), __builtin_return_address(0))

// DOS positions are 32-bit and a file's size a LongInt: a file holds at most 2 GiB - 1 bytes.
constexpr int64_t kMaxFileBytes = 0x7FFFFFFF;

bool parentExists(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return true;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int dosError(int e, const std::string& path) {
    switch (e) {
        case ENOENT: return parentExists(path) ? doserr::kFileNotFound : doserr::kPathNotFound;
        case ENOTDIR:
        case ENAMETOOLONG: return doserr::kPathNotFound;
        case EMFILE:
        case ENFILE: return doserr::kTooManyFiles;
        default: return doserr::kAccessDenied;
    }
}

bool hasWildcard(const std::string& p) { return p.find_first_of("*?") != std::string::npos; }

// The host hears once of each file the DOS layer refuses for what it is.
struct Refused {
    std::set<std::string> told;
};

void tellHost(const std::string& path, const std::string& why) {
    auto& told = machine::current().state<Refused>().told;
    if (!told.insert(path).second) return;
    std::string text = path + ": " + why;
    if (machine::current().host().note) machine::current().host().note(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

// Why DOS could not do this with an existing host file: a DOS code, or 0. Only regular files
// (and directories, which DOS denies) are DOS files; the program's own file is never written;
// the read-only attribute (no owner write bit) denies writing even to a privileged user.
int refusal(const DosPath& p, const struct stat& st, bool write) {
    if (S_ISDIR(st.st_mode)) return doserr::kAccessDenied;
    if (!S_ISREG(st.st_mode)) {
        tellHost(p.host, machine::notAFile(st.st_mode) + ", which DOS has no file for: refused (access denied)");
        return doserr::kAccessDenied;
    }
    if (st.st_size > kMaxFileBytes) {
        tellHost(p.host, std::to_string(st.st_size) +
                             " bytes, more than a DOS file can hold (2 GiB - 1): refused (access denied)");
        return doserr::kAccessDenied;
    }
    if (IsProgramFile(st)) {
        if (write) return doserr::kAccessDenied;
        if (!p.programName && IsProgramHostName(p.host)) return doserr::kFileNotFound;  // DOS knows it as NAME.exe
    }
    if (write && !(st.st_mode & S_IWUSR)) return doserr::kAccessDenied;
    return 0;
}

// Opens a DOS file the way DOS would. Returns fd or -DOS code. A device is the null device
// underneath: reading one gives nothing, what it does with writes is its own (devWrite).
int openHost(const DosPath& p, int flags) {
    if (p.badDrive) return -doserr::kPathNotFound;
    if (p.device != DosDevice::None) return ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (hasWildcard(p.host)) return -doserr::kFileNotFound;
    struct stat st {};
    bool write = (flags & O_ACCMODE) != O_RDONLY;
    if (::stat(p.host.c_str(), &st) == 0)
        if (int code = refusal(p, st, write)) return -code;
    // Not blocking on a FIFO put in its place meanwhile; what opened must be a file still.
    int fd = ::open(p.host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return -dosError(errno, p.host);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        int code = ::fstat(fd, &st) == 0 ? refusal(p, st, write) : doserr::kAccessDenied;
        ::close(fd);
        return -(code ? code : doserr::kAccessDenied);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// What untyped files have grown by since the machine's power-on (disk.full-after).
struct DiskUse {
    int64_t grown = 0;
};

int64_t& diskGrown() { return machine::current().state<DiskUse>().grown; }

// Bytes the files may still grow by; -1 without a limit.
int64_t diskLeft() {
    int64_t limit = machine::current().config().diskFullAfter;
    return limit < 0 ? -1 : std::max<int64_t>(0, limit - diskGrown());
}

bool writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Standard output: the console, CP866 inside, CR LF the terminal's line end.
struct StdOut {
    bool pendingCr = false;  // a CR written last, held until what follows shows the line end
    std::function<void(std::string_view)> listener;
};

void consoleWrite(std::string_view cp) {
    StdOut& o = machine::current().state<StdOut>();
    bool& pendingCr = o.pendingCr;
    std::string out;
    for (char c : cp) {
        if (pendingCr && c != '\n') out.push_back('\r');
        pendingCr = c == '\r';
        if (!pendingCr) out.push_back(c);
    }
    std::string u = cp866::toUtf8(out);
    std::fwrite(u.data(), 1, u.size(), stdout);
    std::fflush(stdout);
    if (o.listener) o.listener(u);
}

// A write to a device: NUL takes everything, CON shows it on the console; the printer and the
// serial lines have nothing attached, so DOS's critical error fails the write (160, device
// write fault). Returns the bytes taken, or -1 with the error set.
int devWrite(DosDevice d, const char* data, size_t size, const void* ra) {
    if (d == DosDevice::Con) consoleWrite(std::string_view(data, size));
    if (d == DosDevice::Printer || d == DosDevice::Serial) {
        IOFail(160, ra);
        return -1;
    }
    return static_cast<int>(size);
}

}  // namespace

// ---- text files ----

void Assign(Text& f, const PString& name) {
    tick();
    f = Text{};
    f.name = name;
    f.assigned = true;
}

// Reading a text keeps one block of it at a time; writing one collects a block before it goes out.
constexpr size_t kTextBlock = 65536;

// Writes out what a text holds for its file; false when the host refuses it (it is dropped).
static bool flushText(Text& f) {
    bool ok = writeAll(f.fd, f.out.data(), f.out.size());
    f.out.clear();
    return ok;
}

static bool openText(Text& f, int flags, FileState st, const void* ra) {
    if (InOutRes) return false;
    if (!f.assigned) {
        IOFail(doserr::kNotAssigned, ra);
        return false;
    }
    if (f.state != FileState::Closed) {
        flushText(f);
        ::close(f.fd);
        f.state = FileState::Closed;
    }
    DosPath p = ResolveDosName(f.name);
    f.device = p.device;
    int fd = openHost(p, flags);
    if (fd < 0) {
        IOFail(-fd, ra);
        return false;
    }
    f.fd = fd;
    f.state = st;
    f.in.clear();
    f.inPos = 0;
    f.inEof = false;
    f.bom = false;
    f.linesRead = 0;
    f.fromStart = false;
    f.written = 0;
    f.lineStart = true;
    return true;
}

namespace {

// The byte at the read position, the next block read when the block is used up: 1, or 0 at
// the end of the file, -1 when the host's read fails.
int textByte(Text& f, char& c) {
    if (f.inPos >= f.in.size()) {
        if (f.inEof) return 0;
        f.in.resize(kTextBlock);
        ssize_t n;
        do n = ::read(f.fd, f.in.data(), kTextBlock);
        while (n < 0 && errno == EINTR);
        f.in.resize(n > 0 ? static_cast<size_t>(n) : 0);
        f.inPos = 0;
        if (n <= 0) {
            f.inEof = n == 0;
            return n < 0 ? -1 : 0;
        }
    }
    c = f.in[f.inPos];
    return 1;
}

// The lines read from text files, as the program saw them and as their bytes stood, so that
// one written back unchanged goes out as it came in. The line read last is the usual case (a
// copy loop). Lines held longer are found by their text among those of the last two readings
// of their file, the earlier reading first: the settings file is read once to load a section
// and again to copy it, and the section's held lines are written during the second reading.
// A line the copy already wrote does not stand for a held one; held lines with one text go out
// in the order they were read, and again in that order when they are written once more.
// Each reading keeps its last kKeep lines (a program holds what it read last: the settings
// file's section is the end of the reading that loaded it), so a text of any length takes
// bounded memory and every line costs the same.
struct TextLines {
    static constexpr size_t kKeep = 4096;
    struct Line {
        std::string seen, raw;
        bool used = false;  // it stood for a line written
    };
    struct Reading {
        std::string file;
        std::deque<Line> lines;  // the last kKeep, the first of them number `first` of the text
        uint32_t first = 0;
    };
    // The lines of one text in one reading, in order: those dropped from the front are counted.
    struct Occurrences {
        std::deque<Line*> at;
        size_t dropped = 0, next = 0;  // next: where an unused one may be (counting the dropped)
        std::deque<size_t> handed;     // the ones given out for held lines, in order
        size_t cycle = 0;
    };
    struct Last {
        std::string seen, raw, file;
        uint32_t index = 0;  // its place in the text
        bool bom = false;
    } last;
    std::map<uint64_t, Reading> readings;  // the readings still counted
    std::unordered_map<std::string, std::map<uint64_t, Occurrences>> byText;
    struct Readings {
        uint64_t last = 0, before = 0;
    };
    std::unordered_map<std::string, Readings> readingsOf;  // by file name
    uint64_t count = 0;

    void forget(uint64_t reading) {
        auto r = readings.find(reading);
        if (r == readings.end()) return;
        for (const Line& l : r->second.lines)
            if (auto t = byText.find(l.seen); t != byText.end()) {
                t->second.erase(reading);
                if (t->second.empty()) byText.erase(t);
            }
        readings.erase(r);
    }

    uint64_t reading(const std::string& file) {
        Readings& r = readingsOf[file];
        forget(r.before);
        r.before = r.last;
        r.last = ++count;
        readings[r.last].file = file;
        return r.last;
    }

    void read(const Text& f, const std::string& seenText, const std::string& raw) {
        last = {seenText, raw, std::string(f.name.view()), f.linesRead, f.bom && f.linesRead == 0};
        auto r = readings.find(f.pass);
        if (r == readings.end()) return;
        Reading& rd = r->second;
        if (rd.lines.size() >= kKeep) {
            const Line& old = rd.lines.front();
            if (auto t = byText.find(old.seen); t != byText.end()) {
                if (auto o = t->second.find(f.pass); o != t->second.end()) {
                    o->second.at.pop_front();
                    ++o->second.dropped;
                    if (o->second.at.empty()) t->second.erase(o);
                }
                if (t->second.empty()) byText.erase(t);
            }
            rd.lines.pop_front();
            ++rd.first;
        }
        if (rd.lines.empty()) rd.first = f.linesRead;
        rd.lines.push_back({seenText, raw});
        byText[seenText][f.pass].at.push_back(&rd.lines.back());
    }

    // The bytes that stand for a line the program writes at the start of a line.
    std::string bytesOf(const Text& f, const std::string& text) {
        if (text == last.seen) {
            // The same line of the reading before is not one held any more.
            auto r = readings.find(readingsOf[last.file].before);
            if (r != readings.end() && last.index >= r->second.first &&
                last.index - r->second.first < r->second.lines.size()) {
                Line& l = r->second.lines[last.index - r->second.first];
                if (l.seen == text) l.used = true;
            }
            return (last.bom && f.fromStart && f.written == 0 ? "\xEF\xBB\xBF" : "") + last.raw;
        }
        auto t = byText.find(text);
        if (t != byText.end() && !t->second.empty()) {
            auto newest = readings.find(t->second.rbegin()->first);
            const Readings& r = readingsOf[newest == readings.end() ? last.file : newest->second.file];
            for (uint64_t reading : {r.before, r.last}) {
                auto o = t->second.find(reading);
                if (!reading || o == t->second.end()) continue;
                Occurrences& lines = o->second;
                lines.next = std::max(lines.next, lines.dropped);
                while (lines.next - lines.dropped < lines.at.size()) {
                    Line* l = lines.at[lines.next - lines.dropped];
                    if (!l->used) {
                        l->used = true;
                        lines.handed.push_back(lines.next);
                        return l->raw;
                    }
                    ++lines.next;
                }
                while (!lines.handed.empty() && lines.handed.front() < lines.dropped) lines.handed.pop_front();
                if (!lines.handed.empty())
                    return lines.at[lines.handed[lines.cycle++ % lines.handed.size()] - lines.dropped]->raw;
            }
        }
        return cp866::toUtf8(text);
    }
};

}  // namespace

__attribute__((noinline)) void Reset(Text& f) {
    tick();
    if (!openText(f, O_RDONLY, FileState::Input, __builtin_return_address(0))) return;
    char c;
    int got = textByte(f, c);
    if (got < 0) return FAIL(doserr::kDiskRead);
    // A byte-order mark is passed over.
    if (got && f.in.compare(0, 3, "\xEF\xBB\xBF") == 0) f.bom = true, f.inPos = 3;
    f.pass = machine::current().state<TextLines>().reading(std::string(f.name.view()));
}

__attribute__((noinline)) void Rewrite(Text& f) {
    tick();
    if (openText(f, O_WRONLY | O_CREAT | O_TRUNC, FileState::Output, __builtin_return_address(0))) f.fromStart = true;
}

__attribute__((noinline)) void Append(Text& f) {
    tick();
    if (!openText(f, O_WRONLY | O_APPEND, FileState::Output, __builtin_return_address(0)) || f.device != DosDevice::None)
        return;
    // A 1Ah in the last 128 bytes ends the text: the new lines go over the first one there.
    struct stat st {};
    if (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        off_t from = st.st_size > 128 ? st.st_size - 128 : 0;
        char tail[128];
        int rd = ::open(ResolveDosName(f.name).host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        ssize_t n = rd < 0 ? 0 : ::pread(rd, tail, sizeof tail, from);
        if (rd >= 0) ::close(rd);
        for (ssize_t i = 0; i < n; ++i)
            if (tail[i] == 0x1A) {
                if (::ftruncate(f.fd, from + i) != 0) FAIL(doserr::kDiskWrite);
                break;
            }
    }
}

__attribute__((noinline)) void Close(Text& f) {
    tick();
    if (InOutRes) return;
    if (f.state == FileState::Closed) {
        FAIL(doserr::kNotOpen);
        return;
    }
    bool written = f.state != FileState::Output || flushText(f);
    int r = ::close(f.fd);
    f.fd = -1;
    f.state = FileState::Closed;
    f.in.clear();
    f.in.shrink_to_fit();
    f.out.shrink_to_fit();
    if (r != 0 || !written) FAIL(doserr::kDiskWrite);
}

__attribute__((noinline)) void ReadLn(Text& f, PString& s) {
    tick();
    s = PString();
    if (InOutRes) return;
    if (f.state != FileState::Input) {
        FAIL(f.state == FileState::Closed ? doserr::kNotOpen : doserr::kNotOpenInput);
        return;
    }
    // At most 255 characters, of at most 4 bytes each; the rest of a longer line is passed over.
    constexpr size_t kRawKeep = 4 * PString::capacity() + 4;
    std::string raw;
    char c;
    int got;
    while ((got = textByte(f, c)) > 0) {
        // The rest of the line in this block: up to a CR or a 1Ah.
        const char* b = f.in.data() + f.inPos;
        const size_t n = f.in.size() - f.inPos;
        size_t k = 0;
        while (k < n && b[k] != '\r' && b[k] != 0x1A) ++k;
        raw.append(b, std::min(k, kRawKeep - std::min(kRawKeep, raw.size())));
        f.inPos += k;
        if (k == n) continue;
        if (b[k] == 0x1A) break;
        ++f.inPos;
        if ((got = textByte(f, c)) > 0 && c == '\n') ++f.inPos;
        break;
    }
    if (got < 0) return FAIL(doserr::kDiskRead);
    // The bytes that gave the 255 characters stand for the line.
    std::string seen;
    size_t used = 0;
    while (used < raw.size() && seen.size() < PString::capacity()) {
        seen.push_back(static_cast<char>(cp866::fromUnicode(cp866::decodeUtf8(raw, used))));
    }
    raw.resize(used);
    s.assignBytes(seen);
    machine::current().state<TextLines>().read(f, seen, raw);
    ++f.linesRead;
}

__attribute__((noinline)) bool Eof(Text& f) {
    tick();
    if (InOutRes) return true;
    if (f.state != FileState::Input) {
        FAIL(f.state == FileState::Closed ? doserr::kNotOpen : doserr::kNotOpenInput);
        return true;
    }
    char c;
    int got = textByte(f, c);
    if (got < 0) FAIL(doserr::kDiskRead);
    return got <= 0 || c == 0x1A;
}

// Writes text; a whole line that begins a line goes out as the bytes it was read from.
static void writeText(Text& f, const PString& s, bool line, const void* ra) {
    if (InOutRes) return;
    if (f.state != FileState::Output) {
        IOFail(f.state == FileState::Closed ? doserr::kNotOpen : doserr::kNotOpenOutput, ra);
        return;
    }
    if (f.device != DosDevice::None) {
        std::string text = s.str() + (line ? "\r\n" : "");
        if (devWrite(f.device, text.data(), text.size(), ra) < 0) return;
    } else {
        std::string bytes = line && f.lineStart ? machine::current().state<TextLines>().bytesOf(f, s.str())
                                                : cp866::toUtf8(s.view());
        if (line) bytes += "\r\n";
        f.out += bytes;
        f.written += bytes.size();
        if (f.out.size() >= kTextBlock && !flushText(f)) return IOFail(doserr::kDiskWrite, ra);
    }
    if (line || !s.empty()) f.lineStart = line;
}

__attribute__((noinline)) void Write(Text& f, const PString& s) {
    tick();
    writeText(f, s, false, __builtin_return_address(0));
}

__attribute__((noinline)) void WriteLn(Text& f, const PString& s) {
    tick();
    writeText(f, s, true, __builtin_return_address(0));
}

static void eraseName(const PString& name, bool assigned, bool open, const void* ra) {
    if (InOutRes) return;
    if (!assigned) return IOFail(doserr::kNotAssigned, ra);
    if (open) return IOFail(doserr::kAccessDenied, ra);
    DosPath p = ResolveDosName(name);
    if (p.badDrive) return IOFail(doserr::kPathNotFound, ra);
    struct stat st {};
    if (p.device != DosDevice::None || hasWildcard(p.host)) return IOFail(doserr::kFileNotFound, ra);
    if (::stat(p.host.c_str(), &st) == 0)
        if (int code = refusal(p, st, true)) return IOFail(code, ra);
    if (::unlink(p.host.c_str()) != 0) IOFail(dosError(errno, p.host), ra);
}

__attribute__((noinline)) void Erase(Text& f) {
    tick();
    eraseName(f.name, f.assigned, f.state != FileState::Closed, __builtin_return_address(0));
}

static void renameName(PString& name, const PString& target, bool replace, const void* ra) {
    if (InOutRes) return;
    DosPath from = ResolveDosName(name), to = ResolveDosName(target);
    if (from.badDrive || to.badDrive) return IOFail(doserr::kPathNotFound, ra);
    if (from.device != DosDevice::None) return IOFail(doserr::kFileNotFound, ra);
    if (to.device != DosDevice::None) return IOFail(doserr::kAccessDenied, ra);
    struct stat st {};
    if (::stat(from.host.c_str(), &st) != 0) return IOFail(dosError(errno, from.host), ra);
    if (int code = refusal(from, st, true)) return IOFail(code, ra);
    if (::stat(to.host.c_str(), &st) == 0) {
        if (!replace) return IOFail(doserr::kAccessDenied, ra);
        if (int code = refusal(to, st, true)) return IOFail(code, ra);
    }
    if (::rename(from.host.c_str(), to.host.c_str()) != 0) return IOFail(dosError(errno, to.host), ra);
    name = target;
}

__attribute__((noinline)) void Rename(Text& f, const PString& newName) {
    tick();
    renameName(f.name, newName, false, __builtin_return_address(0));
}

__attribute__((noinline)) void ReplaceFile(Text& f, const PString& target) {
    tick();
    renameName(f.name, target, true, __builtin_return_address(0));
}

// ---- untyped files ----

void Assign(File& f, const PString& name) {
    tick();
    uint32_t rs = f.recSize;
    f = File{};
    f.name = name;
    f.assigned = true;
    f.recSize = rs;
}

static void openFile(File& f, bool create, uint32_t recSize, const void* ra) {
    if (InOutRes) return;
    if (!f.assigned) return IOFail(doserr::kNotAssigned, ra);
    if (f.state != FileState::Closed) ::close(f.fd), f.state = FileState::Closed;
    DosPath p = ResolveDosName(f.name);
    f.device = p.device;
    int fd;
    if (create) {
        fd = openHost(p, O_RDWR | O_CREAT | O_TRUNC);
        f.writable = true;
    } else {
        fd = openHost(p, O_RDWR);
        f.writable = fd >= 0;
        if (fd == -doserr::kAccessDenied) fd = openHost(p, O_RDONLY);
    }
    if (fd < 0) return IOFail(-fd, ra);
    f.fd = fd;
    f.recSize = recSize ? recSize : 128;
    f.state = FileState::InOut;
}

__attribute__((noinline)) void Reset(File& f, uint32_t recSize) {
    tick();
    openFile(f, false, recSize, __builtin_return_address(0));
}

__attribute__((noinline)) void Rewrite(File& f, uint32_t recSize) {
    tick();
    openFile(f, true, recSize, __builtin_return_address(0));
}

__attribute__((noinline)) void Close(File& f) {
    tick();
    if (InOutRes) return;
    if (f.state == FileState::Closed) return FAIL(doserr::kNotOpen);
    int r = ::close(f.fd);
    f.fd = -1;
    f.state = FileState::Closed;
    if (r != 0) FAIL(doserr::kDiskWrite);
}

static bool checkOpen(File& f, const void* ra) {
    if (InOutRes) return false;
    if (f.state == FileState::Closed) {
        IOFail(doserr::kNotOpen, ra);
        return false;
    }
    return true;
}

__attribute__((noinline)) void BlockRead(File& f, void* buf, uint32_t count, uint32_t* result) {
    tick();
    const void* ra = __builtin_return_address(0);
    if (result) *result = 0;
    if (!checkOpen(f, ra)) return;
    size_t want = static_cast<size_t>(count) * f.recSize, got = 0;
    while (got < want) {
        ssize_t n = ::read(f.fd, static_cast<char*>(buf) + got, want - got);
        if (n < 0) return IOFail(doserr::kDiskRead, ra);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    uint32_t recs = static_cast<uint32_t>(got / f.recSize);
    if (got % f.recSize) ::lseek(f.fd, -static_cast<off_t>(got % f.recSize), SEEK_CUR);
    if (result) *result = recs;
    else if (recs < count) IOFail(doserr::kDiskRead, ra);
}

__attribute__((noinline)) void BlockWrite(File& f, const void* buf, uint32_t count, uint32_t* result) {
    tick();
    const void* ra = __builtin_return_address(0);
    if (result) *result = 0;
    if (!checkOpen(f, ra)) return;
    if (!f.writable) return IOFail(doserr::kAccessDenied, ra);
    size_t want = static_cast<size_t>(count) * f.recSize, done = 0;
    if (f.device != DosDevice::None) {
        if (devWrite(f.device, static_cast<const char*>(buf), want, ra) < 0) return;
        if (result) *result = count;
        return;
    }
    // A limited disk takes what fits; the file's growth is what counts against it. No file
    // grows past what DOS can address.
    int64_t left = diskLeft();
    struct stat st {};
    off_t pos = 0;
    bool regular = ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && (pos = ::lseek(f.fd, 0, SEEK_CUR)) >= 0;
    bool counted = left >= 0 && regular;
    size_t allowed = want;
    if (counted) {
        int64_t grow = int64_t(pos) + int64_t(want) - int64_t(st.st_size);
        if (grow > left) allowed = static_cast<size_t>(std::max<int64_t>(0, int64_t(want) - (grow - left)));
    }
    if (regular) allowed = static_cast<size_t>(std::clamp<int64_t>(kMaxFileBytes - pos, 0, int64_t(allowed)));
    while (done < allowed) {
        ssize_t n = ::write(f.fd, static_cast<const char*>(buf) + done, allowed - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (counted) diskGrown() += std::max<int64_t>(0, int64_t(pos) + int64_t(done) - int64_t(st.st_size));
    uint32_t recs = static_cast<uint32_t>(done / f.recSize);
    if (result) *result = recs;
    else if (recs < count) IOFail(doserr::kDiskWrite, ra);
}

__attribute__((noinline)) void Seek(File& f, int32_t rec) {
    tick();
    const void* ra = __builtin_return_address(0);
    if (!checkOpen(f, ra)) return;
    if (rec < 0) return IOFail(131, ra);  // DOS cannot seek before the start
    if (::lseek(f.fd, static_cast<off_t>(rec) * f.recSize, SEEK_SET) < 0) IOFail(doserr::kDiskRead, ra);
}

__attribute__((noinline)) int32_t FilePos(File& f) {
    tick();
    if (!checkOpen(f, __builtin_return_address(0))) return 0;
    return static_cast<int32_t>(::lseek(f.fd, 0, SEEK_CUR) / f.recSize);
}

__attribute__((noinline)) int32_t FileSize(File& f) {
    tick();
    if (!checkOpen(f, __builtin_return_address(0))) return 0;
    struct stat st {};
    if (f.device != DosDevice::None || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<int32_t>(st.st_size / f.recSize);
}

__attribute__((noinline)) bool Eof(File& f) {
    tick();
    if (!checkOpen(f, __builtin_return_address(0))) return true;
    struct stat st {};
    if (f.device != DosDevice::None || ::fstat(f.fd, &st) != 0) return true;
    return ::lseek(f.fd, 0, SEEK_CUR) >= st.st_size;
}

__attribute__((noinline)) void Erase(File& f) {
    tick();
    eraseName(f.name, f.assigned, f.state != FileState::Closed, __builtin_return_address(0));
}

__attribute__((noinline)) bool RewriteTemp(File& f, const PString& target, uint32_t recSize) {
    tick();
    const void* ra = __builtin_return_address(0);
    if (InOutRes) return false;
    if (f.state != FileState::Closed) ::close(f.fd), f.state = FileState::Closed;
    DosPath p = ResolveDosName(target);
    auto direct = [&] {
        f = File{};
        f.name = target;
        f.assigned = true;
        openFile(f, true, recSize, ra);
        return false;
    };
    if (p.device != DosDevice::None) return direct();
    // Where a create of target fails, this fails the same and makes nothing.
    if (p.badDrive) return IOFail(doserr::kPathNotFound, ra), false;
    if (hasWildcard(p.host)) return IOFail(doserr::kFileNotFound, ra), false;
    struct stat st {};
    bool exists = ::stat(p.host.c_str(), &st) == 0;
    if (exists)
        if (int code = refusal(p, st, true)) return IOFail(code, ra), false;
    if (!exists && !parentExists(p.host)) return IOFail(doserr::kPathNotFound, ra), false;
    // DOS names the file by eight hexadecimal digits from the clock, the next free one.
    std::string name(target.view());
    size_t cut = name.find_last_of("/\\");
    std::string prefix = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
    if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') prefix = name.substr(0, 2);  // "C:x"
    auto stamp = static_cast<uint32_t>(machine::current().now() / machine::kUs);
    for (int tries = 0; tries < 1000; ++tries, ++stamp) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", stamp);
        PString dosName = PString::fromBytes(prefix + hex);
        std::string hp = ResolveDosName(dosName).host;
        int fd = ::open(hp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        // A directory that takes no new file fails before its old file is touched.
        if (fd < 0) return IOFail(dosError(errno, hp), ra), false;
        f = File{};
        f.name = dosName;
        f.assigned = true;
        f.fd = fd;
        f.writable = true;
        f.recSize = recSize ? recSize : 128;
        f.state = FileState::InOut;
        return true;
    }
    return IOFail(doserr::kAccessDenied, ra), false;
}

__attribute__((noinline)) void ReplaceFile(File& f, const PString& target) {
    tick();
    const void* ra = __builtin_return_address(0);
    if (InOutRes || f.name == target) return;
    if (f.state != FileState::Closed) return IOFail(doserr::kAccessDenied, ra);
    renameName(f.name, target, true, ra);
}

PString DosTrueName(const PString& name) {
    tick();
    DosPath d = ResolveDosName(name);
    if (d.badDrive) return name;
    std::string p = d.host;
    if (d.device != DosDevice::None) {
        std::string base = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
        base = base.substr(0, std::min(base.find('.'), base.find(':')));
        for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return PString::fromBytes(base);
    }
    std::vector<std::string> parts;
    if (p.empty() || p[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) p = std::string(cwd) + "/" + p;
    }
    // Each part in turn: as long as the path so far exists, its real path (links resolved);
    // from the first missing part on, the rest as written.
    std::string at = "/";
    bool real = true;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            size_t s = at.rfind('/');
            at = s == 0 ? "/" : at.substr(0, s);
            continue;
        }
        std::string next = at == "/" ? "/" + part : at + "/" + part;
        char buf[PATH_MAX];
        if (real && ::realpath(next.c_str(), buf)) {
            at = buf;
            continue;
        }
        real = false;
        at = next;
    }
    PString t = DosName(at);
    if (d.programName) t += PString::fromBytes(name.view().substr(name.len() - 4));  // ".exe" as written
    return t;
}

bool DosSameFile(const PString& a, const PString& b) {
    tick();
    const DosPath pa = ResolveDosName(a), pb = ResolveDosName(b);
    struct stat sa {}, sb {};
    auto file = [](const DosPath& p, struct stat& st) {
        return p.device == DosDevice::None && !p.badDrive && ::stat(p.host.c_str(), &st) == 0;
    };
    if (!file(pa, sa) || !file(pb, sb)) return false;
    // The program's bare host name is no name of the program's file to DOS.
    auto bare = [](const DosPath& p, const struct stat& st) {
        return !p.programName && IsProgramFile(st) && IsProgramHostName(p.host);
    };
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && bare(pa, sa) == bare(pb, sb);
}

// ---- standard output ----

void OnStandardOutput(std::function<void(std::string_view)> listener) {
    machine::current().state<StdOut>().listener = std::move(listener);
}

void OutWrite(const PString& s) {
    tick();
    consoleWrite(s.view());
}

void OutFlush() {
    StdOut* o = machine::hasCurrent() ? machine::current().peekState<StdOut>() : nullptr;
    if (o && o->pendingCr) std::fputc('\r', stdout);
    if (o) o->pendingCr = false;
    std::fflush(stdout);
}

void OutWriteLn(const PString& s) {
    OutWrite(s);
    OutWrite("\r\n");
}

// ---- free disk space ----

namespace {

// The largest divisor of n that is at most 65535: it divides the part of n made of primes up
// to 65535, so those are taken out and its divisors tried.
uint64_t largestDivisorTo65535(uint64_t n) {
    static const std::vector<uint32_t> primes = [] {
        std::vector<bool> composite(65536);
        std::vector<uint32_t> p;
        for (uint32_t i = 2; i < 65536; ++i) {
            if (composite[i]) continue;
            p.push_back(i);
            for (uint32_t j = i * 2; j < 65536; j += i) composite[j] = true;
        }
        return p;
    }();
    if (n <= 0xFFFF) return n;
    std::vector<std::pair<uint64_t, int>> factors;
    uint64_t m = n;
    for (uint32_t p : primes) {
        if (uint64_t(p) * p > m) break;
        if (m % p) continue;
        int e = 0;
        while (m % p == 0) m /= p, ++e;
        factors.push_back({p, e});
    }
    if (m > 1 && m <= 0xFFFF) factors.push_back({m, 1});  // a last prime factor, small enough
    uint64_t best = 1;
    std::function<void(size_t, uint64_t)> tryFrom = [&](size_t i, uint64_t d) {
        if (i == factors.size()) {
            best = std::max(best, d);
            return;
        }
        for (int e = 0; e <= factors[i].second && d <= 0xFFFF; ++e, d *= factors[i].first) tryFrom(i + 1, d);
    };
    tryFrom(0, 1);
    return best;
}

}  // namespace

DiskFigures DiskFreeFigures(uint64_t freeBytes, uint64_t totalBytes) {
    static uint64_t lastFree = ~0ull, lastTotal = 0;
    static DiskFigures last{};
    if (freeBytes == lastFree && totalBytes == lastTotal) return last;
    constexpr uint64_t kMaxSpc = 0xFFFE;  // FFFFh means an invalid drive
    DiskFigures r{};
    bool exact = false;
    // For each sector size from the smallest: the fewest sectors a cluster (the most clusters,
    // at most FFFFh) that make the free bytes exactly.
    for (uint64_t bps = 512; bps <= 32768 && !exact; bps *= 2) {
        if (freeBytes % bps) continue;
        uint64_t n = freeBytes / bps;
        if (n == 0) {
            r = {1, 0, uint16_t(bps), 0};
            exact = true;
            break;
        }
        uint64_t clusters = largestDivisorTo65535(n), spc = n / clusters;
        if (spc <= kMaxSpc) {
            r = {uint16_t(spc), uint16_t(clusters), uint16_t(bps), 0};
            exact = true;
        }
    }
    if (!exact) {  // the smallest sector that lets the clusters fit, or the largest figures
        uint64_t bps = 512;
        while (bps < 32768 && (freeBytes / bps + 0xFFFE) / 0xFFFF > kMaxSpc) bps *= 2;
        uint64_t n = freeBytes / bps;
        uint64_t spc = std::clamp<uint64_t>((n + 0xFFFE) / 0xFFFF, 1, kMaxSpc);
        r = {uint16_t(spc), uint16_t(std::min<uint64_t>(n / spc, 0xFFFF)), uint16_t(bps), 0};
    }
    uint64_t cluster = uint64_t(r.sectorsPerCluster) * r.bytesPerSector;
    r.totalClusters = uint16_t(std::min<uint64_t>(std::max(totalBytes, freeBytes) / cluster, 0xFFFF));
    lastFree = freeBytes, lastTotal = totalBytes, last = r;
    return r;
}

void DosDiskFree(uint8_t drive, uint16_t& ax, uint16_t& bx, uint16_t& cx, uint16_t& dx) {
    tick();
    struct statvfs v {};
    if ((drive != 0 && drive != 3) || ::statvfs(".", &v) != 0) {
        ax = 0xFFFF;
        return;
    }
    int64_t setKb = machine::current().config().diskFreeKb;
    uint64_t freeBytes = setKb >= 0 ? uint64_t(setKb) * 1024 : uint64_t(v.f_bavail) * v.f_frsize;
    uint64_t totalBytes = setKb >= 0 ? uint64_t(setKb) * 1024 : uint64_t(v.f_blocks) * v.f_frsize;
    if (int64_t left = diskLeft(); left >= 0) freeBytes = std::min(freeBytes, uint64_t(left));
    DiskFigures f = DiskFreeFigures(freeBytes, totalBytes);
    ax = f.sectorsPerCluster;
    bx = f.freeClusters;
    cx = f.bytesPerSector;
    dx = f.totalClusters;
}

void DosIdle() {
    tick();
    machine::current().idle();
}

void GetIntVec(uint8_t intNo, IntVec& vector) {
    tick();
    const auto& v = machine::current().interrupts().vectors[intNo];
    vector.proc = v.handler;
    vector.owner = static_cast<uint8_t>(v.owner);
}

void SetIntVec(uint8_t intNo, IntVec vector) {
    auto& mc = machine::current();
    // DOS writes the table with interrupts disabled, so no request meets half a vector.
    mc.interrupts().vectors[intNo] = {vector.proc, static_cast<machine::VectorOwner>(vector.owner > 2 ? 2 : vector.owner)};
    tick();
}

// ---- heap ----

namespace {
// The free blocks of one machine's heap: offset -> size, in its memory. The whole heap is free
// when the machine starts.
struct Heap {
    std::map<uint32_t, uint32_t> free;
    explicit Heap(machine::Machine& m) { free[machine::Machine::kHeapBase] = m.heapSize(); }
};
std::map<uint32_t, uint32_t>& freeBlocks() { return machine::current().state<Heap>().free; }
uint32_t round8(uint32_t n) { return (n + 7) & ~7u; }
}  // namespace

void HeapReset() { machine::current().resetState<Heap>(); }

__attribute__((noinline)) void* GetMem(uint32_t size) {
    tick();
    auto& freeList = freeBlocks();
    uint32_t n = round8(size ? size : 1);
    for (auto it = freeList.begin(); it != freeList.end(); ++it)
        if (it->second >= n) {
            uint32_t at = it->first, left = it->second - n;
            freeList.erase(it);
            if (left) freeList[at + n] = left;
            std::memset(machine::current().mem() + at, 0, n);
            return machine::current().mem() + at;
        }
    RunErrorAt(203, __builtin_return_address(0));
}

__attribute__((noinline)) void FreeMem(void* p, uint32_t size) {
    tick();
    if (!p) return;
    auto& freeList = freeBlocks();
    uint32_t at = PhysAddr(p), n = round8(size ? size : 1);
    // A block outside the heap, or one that overlaps free memory, is an invalid pointer operation.
    const uint64_t heapEnd = uint64_t(machine::Machine::kHeapBase) + machine::current().heapSize();
    auto after = freeList.lower_bound(at);
    bool overlaps = (after != freeList.end() && after->first < uint64_t(at) + n) ||
                    (after != freeList.begin() && std::prev(after)->first + std::prev(after)->second > at);
    if (p < machine::current().mem() || at < machine::Machine::kHeapBase || at % 8 || at + uint64_t(n) > heapEnd ||
        overlaps)
        RunErrorAt(204, __builtin_return_address(0));
    auto it = freeList.emplace(at, n).first;
    auto next = std::next(it);
    if (next != freeList.end() && at + it->second == next->first) {
        it->second += next->second;
        freeList.erase(next);
    }
    if (it != freeList.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second == it->first) {
            prev->second += it->second;
            freeList.erase(it);
        }
    }
}

uint32_t MaxAvail() {
    tick();
    uint32_t best = 0;
    for (auto& [at, n] : freeBlocks()) best = std::max(best, n);
    return best;
}

uint32_t MemAvail() {
    tick();
    uint32_t sum = 0;
    for (auto& [at, n] : freeBlocks()) sum += n;
    return sum;
}

uint32_t PhysAddr(const void* p) {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - machine::current().mem());
}

void* PhysPtr(uint32_t phys) { return machine::current().mem() + phys; }

uint32_t BusAddr(const void* p) { return machine::current().busBase() + PhysAddr(p); }
