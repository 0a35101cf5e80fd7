// Names between the host and the program: host paths are UTF-8 (or any bytes), the program's
// names are code page 866. A path part that code page 866 cannot hold reaches the program as a
// short alias, as DOS gave long names 8.3 aliases, and the alias leads back to the host file.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/dosnames.h"

namespace {

bool exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// A Cyrillic letter in upper case (code page 866 holds both cases of those it has).
char32_t upperCyrillic(char32_t c) {
    if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
    if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
    return c;
}

// A name in upper case as DOS compares names: ASCII and Cyrillic letters; other bytes as they are.
std::string upper(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t at = i;
        char32_t c = cp866::decodeUtf8(s, i);
        if (c >= 0x0400 && c <= 0x045F) cp866::appendUtf8(out, upperCyrillic(c));
        else if (c < 0x80) out += static_cast<char>(std::toupper(static_cast<int>(c)));
        else out.append(s, at, i - at);
    }
    return out;
}

// A Latin letter with marks as its base letters ("é" E, "ß" SS); empty for other characters.
std::string latinBase(char32_t c) {
    static const char* const k00C0 =  // U+00C0..U+00FF, one field per character ("" none)
        "A A A A A A AE C E E E E I I I I D N O O O O O - O U U U U Y TH SS "
        "A A A A A A AE C E E E E I I I I D N O O O O O - O U U U U Y TH Y ";
    static const char* const k0100 =  // U+0100..U+017F
        "A A A A A A C C C C C C C C D D D D E E E E E E E E E E G G G G G G G G H H H H "
        "I I I I I I I I I I IJ IJ J J K K K L L L L L L L L L L N N N N N N N N N O O O O "
        "O O OE OE R R R R R R S S S S S S S S T T T T T T U U U U U U U U U U U U W W Y Y "
        "Y Z Z Z Z Z Z S ";
    const char* table = nullptr;
    size_t index = 0;
    if (c >= 0xC0 && c <= 0xFF) table = k00C0, index = c - 0xC0;
    else if (c >= 0x100 && c <= 0x17F) table = k0100, index = c - 0x100;
    if (!table) return {};
    const char* p = table;
    for (size_t i = 0; i < index && *p; ++i) p = std::strchr(p, ' ') + 1;
    std::string out(p, std::strchr(p, ' '));
    return out == "-" ? std::string() : out;
}

// The characters of a name part as an alias keeps them, upper case: letters and digits (Latin
// letters with marks as their base letters), the Cyrillic letters code page 866 holds, and the
// marks DOS allows in names; the rest is dropped. UTF-8, as the host's names are.
std::string aliasChars(std::string_view part) {
    std::string out;
    for (size_t i = 0; i < part.size();) {
        char32_t c = cp866::decodeUtf8(part, i);
        if (c < 0x80) {
            if (std::isalnum(static_cast<int>(c)) || std::strchr("!#$%&'()-@^_`{}", static_cast<int>(c)))
                out += static_cast<char>(std::toupper(static_cast<int>(c)));
        } else if (std::string base = latinBase(c); !base.empty()) {
            out += base;
        } else if (c >= 0x0400 && c <= 0x045F && cp866::fromUnicode(upperCyrillic(c)) != '?') {
            cp866::appendUtf8(out, upperCyrillic(c));
        }
    }
    return out;
}

// The first n characters of a name.
std::string firstChars(const std::string& s, size_t n) {
    size_t i = 0;
    for (size_t k = 0; k < n && i < s.size(); ++k) cp866::decodeUtf8(s, i);
    return s.substr(0, i);
}

// 16 bits of a name, for a part that keeps no character at all.
std::string hash4(std::string_view part) {
    uint32_t h = 2166136261u;
    for (char c : part) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", (h ^ (h >> 16)) & 0xFFFF);
    return buf;
}

// The basis and extension of a part's alias: up to 8 and 3 characters.
std::pair<std::string, std::string> aliasStem(const std::string& part) {
    size_t dot = part.rfind('.');
    if (dot == 0 || dot == std::string::npos) dot = part.size();
    std::string basis = aliasChars(std::string_view(part).substr(0, dot));
    std::string ext = dot < part.size() ? aliasChars(std::string_view(part).substr(dot + 1)) : "";
    if (basis.empty()) basis = hash4(part);
    return {basis, firstChars(ext, 3)};
}

std::string aliasText(const std::pair<std::string, std::string>& stem, int n) {
    std::string tail = "~";
    tail += std::to_string(n);
    std::string alias = firstChars(stem.first, 8 - tail.size());
    alias += tail;
    if (!stem.second.empty()) {
        alias += '.';
        alias += stem.second;
    }
    return alias;
}

// Whether a part reaches the program as it stands: valid UTF-8 of characters code page 866
// holds, and for a file that is there, none of the characters a DOS name cannot hold as one
// name ("\" separates, ":" ends a drive letter, "*" and "?" are wildcards). A name still to be
// made keeps them, so that "*.*", "a\b" and "C:x" mean what they mean to DOS.
bool holdsAsIs(const std::string& part, bool isThere) {
    if (cp866::toUtf8(cp866::fromUtf8(part)) != part) return false;
    return !isThere || part.find_first_of("\\:*?") == std::string::npos;
}

std::string join(const std::string& dir, const std::string& part) {
    if (dir.empty()) return part;
    return dir == "/" ? "/" + part : dir + "/" + part;
}

// The aliases of a directory's parts that need one (plus `extra`, a part still to be made),
// numbered ~1, ~2, ... in byte order of the names that share a basis, numbers that an entry
// of the directory already has as its own name left out. Alias (upper case) -> host name.
std::map<std::string, std::string> aliasesOf(const std::string& dir, const std::string& extra = "") {
    std::vector<std::string> names, taken;
    if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            taken.push_back(upper(n));
            if (!holdsAsIs(n, true)) names.push_back(n);
        }
        ::closedir(d);
    }
    if (!extra.empty() && std::find(names.begin(), names.end(), extra) == names.end()) names.push_back(extra);
    std::sort(names.begin(), names.end());
    std::map<std::string, std::string> out;
    std::map<std::pair<std::string, std::string>, int> used;
    for (const std::string& n : names) {
        auto stem = aliasStem(n);
        int& k = used[stem];
        std::string a;
        do a = upper(aliasText(stem, ++k));
        while (std::find(taken.begin(), taken.end(), a) != taken.end() || out.count(a));
        out[a] = n;
    }
    return out;
}

// The aliases given to the program: it may name a file that is not there yet by one.
struct Aliases {
    std::map<std::pair<std::string, std::string>, std::string> given;  // (host dir, ALIAS) -> part
};

std::vector<std::string> split(const std::string& p) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        parts.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// The host part a DOS part names in dir: the part itself where it is there; else an alias
// this machine gave, or one of the directory's; else, for a part with "?" (a character a
// text file held that code page 866 cannot), the one entry that reads so; else as written.
std::string resolvePart(const std::string& dir, const std::string& part) {
    if (part.empty() || part == "." || part == ".." || exists(join(dir, part))) return part;
    bool aliasLike = part.find('~') != std::string::npos, lossy = part.find('?') != std::string::npos;
    if (!aliasLike && !lossy) return part;
    std::string key = upper(part);
    if (aliasLike) {
        if (machine::hasCurrent()) {
            auto& given = machine::current().state<Aliases>().given;
            if (auto it = given.find({dir, key}); it != given.end()) return it->second;
        }
        auto all = aliasesOf(dir);
        if (auto it = all.find(key); it != all.end()) return it->second;
    }
    if (lossy) {
        std::string found;
        int matches = 0;
        std::string want = cp866::fromUtf8(part);
        if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (cp866::fromUtf8(e->d_name) == want && !holdsAsIs(e->d_name, true)) found = e->d_name, ++matches;
            ::closedir(d);
        }
        if (matches == 1) return found;
    }
    return part;
}

// The program's own file: its host path, and the identities of it and of its directory.
struct ProgramFile {
    std::string path, base;
    bool known = false;
    dev_t dev = 0, dirDev = 0;
    ino_t ino = 0, dirIno = 0;
};

ProgramFile* programFile() {
    if (!machine::hasCurrent()) return nullptr;
    ProgramFile& p = machine::current().state<ProgramFile>();
    return p.known ? &p : nullptr;
}

std::string dirOf(const std::string& p) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string baseOf(const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

DosDevice deviceOf(const std::string& path) {
    std::string base = baseOf(path);
    base = base.substr(0, base.find('.'));
    if (!base.empty() && base.back() == ':') base.pop_back();  // "PRN:" as DOS takes it
    for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (base == "nul") return DosDevice::Nul;
    if (base == "con") return DosDevice::Con;
    if (base == "prn" || (base.size() == 4 && base.compare(0, 3, "lpt") == 0 && base[3] >= '1' && base[3] <= '3'))
        return DosDevice::Printer;
    if (base == "aux" || (base.size() == 4 && base.compare(0, 3, "com") == 0 && base[3] >= '1' && base[3] <= '4'))
        return DosDevice::Serial;
    return DosDevice::None;
}

}  // namespace

void DosSetProgramFile(const std::string& hostPath) {
    ProgramFile& p = machine::current().state<ProgramFile>();
    p = ProgramFile{};
    struct stat st {}, dir {};
    if (::stat(hostPath.c_str(), &st) != 0 || ::stat(dirOf(hostPath).c_str(), &dir) != 0) return;
    p = {hostPath, baseOf(hostPath), true, st.st_dev, dir.st_dev, st.st_ino, dir.st_ino};
}

bool IsProgramFile(const struct stat& st) {
    const ProgramFile* p = programFile();
    return p && st.st_dev == p->dev && st.st_ino == p->ino;
}

bool IsProgramHostName(const std::string& hostPath) {
    const ProgramFile* p = programFile();
    struct stat dir {};
    return p && baseOf(hostPath) == p->base && ::stat(dirOf(hostPath).c_str(), &dir) == 0 && dir.st_dev == p->dirDev &&
           dir.st_ino == p->dirIno;
}

DosPath ResolveDosName(const PString& name) {
    DosPath r;
    std::string p = cp866::toUtf8(name.view());
    for (char& c : p)
        if (c == '\\') c = '/';
    // A drive letter: C: is the drive the program runs on, "C:x" x in the current directory.
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        if (std::toupper(static_cast<unsigned char>(p[0])) != 'C') {
            r.badDrive = true;
            r.host = p;
            return r;
        }
        p.erase(0, 2);
        if (p.empty()) p = ".";
    }
    r.device = deviceOf(p);
    if (p.find_first_of("~?") != std::string::npos && !exists(p)) {
        auto parts = split(p);
        std::string dir, out;
        for (size_t i = 0; i < parts.size(); ++i) {
            std::string part = i == 0 && parts[0].empty() ? "" : resolvePart(dir, parts[i]);
            out += (i ? "/" : "") + part;
            dir = i == 0 && parts[0].empty() ? "/" : join(dir, part);
        }
        p = out;
    }
    // The program's own file under its program name: a binary without an extension is "NAME.exe".
    if (p.size() > 4 && !exists(p) && upper(p.substr(p.size() - 4)) == ".EXE") {
        struct stat st {};
        std::string bare = p.substr(0, p.size() - 4);
        if (::stat(bare.c_str(), &st) == 0 && IsProgramFile(st) && IsProgramHostName(bare)) {
            p = bare;
            r.programName = true;
        }
    }
    r.host = p;
    return r;
}

PString DosName(const std::string& hostPath) {
    auto parts = split(hostPath);
    std::string dir, out;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string shown = part;
        bool root = i == 0 && part.empty();
        if (!root && !part.empty() && !holdsAsIs(part, exists(join(dir, part)))) {
            for (auto& [alias, name] : aliasesOf(dir, part))
                if (name == part) {
                    shown = alias;
                    if (machine::hasCurrent()) machine::current().state<Aliases>().given[{dir, alias}] = part;
                    break;
                }
        }
        out += (i ? "/" : "") + shown;
        dir = root ? "/" : join(dir, part);
    }
    return PString::fromUtf8(out);
}
