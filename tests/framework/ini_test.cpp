#include "framework/ini.h"
#include "platform/cp866.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "framework/kesminfo.h"
#include "platform/runtime.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/text_lines.h"

namespace fs = std::filesystem;

namespace {

struct IniTest : MachineDirTest {
    void SetUp() override {
        MachineDirTest::SetUp();
        IniName = PString::fromUtf8((dir / "t.ini").string());
    }
    std::string slurp(const std::string& n = "t.ini") const { return MachineDirTest::slurp(n); }
    void put(const std::string& content, const std::string& n = "t.ini") const { MachineDirTest::put(n, content); }
    // The settings file's lines as the program reads them (CP866, line ends removed).
    std::vector<std::string> lines() {
        std::vector<std::string> v;
        Text f;
        Assign(f, IniName);
        Reset(f);
        PString s;
        while (!Eof(f)) {
            ReadLn(f, s);
            v.push_back(s.str());
        }
        Close(f);
        return v;
    }
};

// One step of a table row: o = openI(a), c = closeI, g = getS(a) expecting (res, b),
// l = getL(a) expecting (res, num), p = putS(a, b), n = putL(a, num), f = file holds b.
struct Op {
    char kind;
    std::string a = {}, b = {};
    bool res = false;
    int32_t num = 0;
};

std::string n(int i) { return std::to_string(i); }

// Lines "ka=a" ... "kb=b".
std::string keys(int a, int b) {
    std::string s;
    for (int i = a; i <= b; ++i) s += "k" + n(i) + "=" + n(i) + "\r\n";
    return s;
}

// Section S with k key lines and, normally, its trailing empty line.
std::string section(int k, bool trailingEmpty = true) { return "[S]\r\n" + keys(1, k) + (trailingEmpty ? "\r\n" : ""); }

TEST_F(IniTest, SectionsReadAndRewritten) {
    const std::string other = "; comment ahead\r\nloose line\r\n[A]\r\nx=1\r\n;note\r\n\r\n";
    const std::string s60(60, 'v'), s61(61, 'v');
    const std::string cyr58 = [] {
        std::string s;
        for (int i = 0; i < 58; ++i) s += "ж";  // 2 bytes each in the file, 1 in memory
        return s;
    }();
    struct Row {
        const char* what;
        bool exists;
        std::string file;
        std::vector<Op> ops;
    } rows[] = {
        {"missing file: created empty, then the header alone", false, "",
         {{'o', "KesmInfo"}, {'f', "", ""}, {'g', "x", "", true}, {'c'}, {'f', "", "[KesmInfo]\r\n"}}},
        {"unknown section: header appended without lines", true, other,
         {{'o', "S"}, {'c'}, {'f', "", other + "[S]\r\n"},
          {'o', "S"}, {'p', "a", "1"}, {'p', "b", "2"}, {'p', "c", "3"}, {'c'},
          {'f', "", other + "[S]\r\na=1\r\nb=2\r\nc=3\r\n\r\n"}}},
        {"read and close leaves the file byte for byte", true,
         other + "[S]\r\nk=" + std::string(58, 'w') + "\r\nн=Запись\r\n\r\n[B]\r\n" + std::string(255, 'z') + "\r\n\r\n",
         {{'o', "S"}, {'g', "н", "Запись"}, {'c'},
          {'f', "", other + "[S]\r\nk=" + std::string(58, 'w') + "\r\nн=Запись\r\n\r\n[B]\r\n" + std::string(255, 'z') +
                        "\r\n\r\n"}}},
        {"limits count code page characters", true, "[S]\r\nc=" + cyr58 + "\r\nd=" + cyr58 + "ж\r\n\r\n[B]\r\n" + cyr58 + "жжж\r\n",
         {{'o', "S"}, {'g', "c", cyr58}, {'g', "d", cyr58}, {'c'},
          {'f', "", "[S]\r\nc=" + cyr58 + "\r\nd=" + cyr58 + "\r\n\r\n[B]\r\n" + cyr58 + "жжж\r\n"}}},
        {"lines of the open section are cut to 60", true, "[S]\r\n" + s61 + "\r\nk=" + s61 + "\r\n",
         {{'o', "S"}, {'g', "k", s61.substr(0, 58)}, {'c'}, {'f', "", "[S]\r\n" + s60 + "\r\nk=" + s61.substr(0, 58) + "\r\n\r\n"}}},
        {"key Pos does not find the line of key Pos 1", true, "[S]\r\nPos 1=7\r\n",
         {{'o', "S"}, {'g', "Pos", "", true}, {'g', "Pos 1", "7"}, {'g', "os 1", "", true}}},
        {"blanks belong to the key and the value", true, "[S]\r\nKey = 5\r\n",
         {{'o', "S"}, {'g', "Key", "", true}, {'g', "Key ", " 5"}, {'l', "Key ", "", false, 5}}},
        {"a value may hold =", true, "[S]\r\na=b=c\r\n", {{'o', "S"}, {'g', "a", "b=c"}, {'g', "a=b", "c"}}},
        {"case matters in keys and names", true, "[s]\r\nk=1\r\n[S]\r\nK=2\r\n",
         {{'o', "S"}, {'g', "k", "", true}, {'g', "K", "2"}}},
        {"duplicate keys: the first is read and replaced", true, "[S]\r\nk=1\r\nk=2\r\n\r\n",
         {{'o', "S"}, {'g', "k", "1"}, {'p', "k", "9"}, {'c'}, {'f', "", "[S]\r\nk=9\r\nk=2\r\n\r\n"}}},
        {"a new key lands behind the trailing empty line", true, "[S]\r\nx=1\r\n\r\n[T]\r\n",
         {{'o', "S"}, {'p', "y", "2"}, {'c'}, {'f', "", "[S]\r\nx=1\r\n\r\ny=2\r\n\r\n[T]\r\n"}}},
        {"a section without its empty line gets one", true, "[S]\r\nx=1\r\n[T]\r\ny=2",
         {{'o', "S"}, {'c'}, {'f', "", "[S]\r\nx=1\r\n\r\n[T]\r\ny=2\r\n"}}},
        {"only the first section of a name is read, every one is rewritten", true, "[S]\r\na=1\r\n\r\n[S]\r\nb=2\r\n",
         {{'o', "S"}, {'g', "b", "", true}, {'p', "a", "5"}, {'c'}, {'f', "", "[S]\r\na=5\r\n\r\n[S]\r\na=5\r\n\r\n"}}},
        {"a line beginning with [ ends the section", true, "[S]\r\na=1\r\n[x\r\nb=2\r\n",
         {{'o', "S"}, {'g', "b", "", true}, {'c'}, {'f', "", "[S]\r\na=1\r\n\r\n[x\r\nb=2\r\n"}}},
        {"35-character name is its first 30", true, "[" + std::string(30, 'N') + "]\r\nk=1\r\n\r\n",
         {{'o', std::string(35, 'N')}, {'g', "k", "1"}, {'p', "k", "2"}, {'c'},
          {'f', "", "[" + std::string(30, 'N') + "]\r\nk=2\r\n\r\n"}}},
        {"putL writes plain decimal", true, "",
         {{'o', "S"}, {'n', "K", "", false, -5}, {'n', "M", "", false, INT32_MIN}, {'n', "P", "", false, 70}, {'c'},
          {'f', "", "[S]\r\nK=-5\r\nM=-2147483648\r\nP=70\r\n\r\n"}}},
        {"more than 22 lines: the rest is kept behind the buffered ones", true, "[A]\r\n" + section(25) + "[B]\r\n",
         {{'o', "S"}, {'g', "k22", "22"}, {'g', "k23", "", true}, {'p', "k1", "x"}, {'p', "k22", "y"}, {'c'},
          {'f', "", "[A]\r\n[S]\r\nk1=x\r\n" + keys(2, 21) + "k22=y\r\n" + keys(23, 25) + "\r\n[B]\r\n"}}},
        {"more than 22 lines without an empty line: it comes at the end", true, section(24, false),
         {{'o', "S"}, {'c'}, {'f', "", section(24)}}},
        {"only the loaded section keeps lines beyond the buffer", true, section(23) + section(24),
         {{'o', "S"}, {'c'}, {'f', "", section(23) + "[S]\r\n" + keys(1, 22) + "\r\n"}}},
        {"overlong UTF-8 forms are no line end or end of text, and come back as they were", true,
         "[A]\r\na=\xC0\x8D[S]\xC0\x9Az\r\n[S]\r\nk=1\r\n\r\n[B]\r\nb=1\r\n",
         {{'o', "S"}, {'c'}, {'f', "", "[A]\r\na=\xC0\x8D[S]\xC0\x9Az\r\n[S]\r\nk=1\r\n\r\n[B]\r\nb=1\r\n"}}},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove(dir / "t.ini");
        if (r.exists) put(r.file);
        for (auto& op : r.ops) {
            switch (op.kind) {
                case 'o': openI(PString::fromUtf8(op.a)); break;
                case 'c': closeI(); break;
                case 'g': {
                    ini_tStrValue v = "unchanged";
                    bool res = getS(ini_tPrmName::fromUtf8(op.a), v);
                    EXPECT_EQ(res, op.res) << op.a;
                    EXPECT_EQ(v.utf8(), op.res ? "unchanged" : op.b) << op.a;
                    break;
                }
                case 'l': {
                    int32_t v = 0;
                    EXPECT_EQ(getL(ini_tPrmName::fromUtf8(op.a), v), op.res) << op.a;
                    if (!op.res) {
                        EXPECT_EQ(v, op.num) << op.a;
                    }
                    break;
                }
                case 'p': putS(ini_tPrmName::fromUtf8(op.a), ini_tStrValue::fromUtf8(op.b)); break;
                case 'n': putL(ini_tPrmName::fromUtf8(op.a), op.num); break;
                case 'f':
                    ASSERT_TRUE(fs::exists(dir / "t.ini"));
                    EXPECT_EQ(slurp(), op.b);
                    EXPECT_FALSE(fs::exists(dir / "t.in"));
                    break;
            }
        }
    }
}

TEST_F(IniTest, GetLConvertsLikeValOnALongInt) {
    struct Row {
        const char* text;
        bool res;  // False: converted
        int32_t value;
    } rows[] = {
        {"12", false, 12},
        {" 12", false, 12},
        {"   -7", false, -7},
        {"+5", false, 5},
        {"00012", false, 12},
        {"$1F", false, 31},
        {"$1f", false, 31},
        {"-$1F", false, -31},
        {"$000000001F", false, 31},
        {"$FFFFFFFF", false, -1},
        {"$80000000", false, INT32_MIN},
        {"2147483647", false, INT32_MAX},
        {"-2147483648", false, INT32_MIN},
        {"12 ", true, 0},
        {"", true, 0},
        {" ", true, 0},
        {"1.5", true, 0},
        {"3000000000", true, 0},
        {"2147483648", true, 0},
        {"-2147483649", true, 0},
        {"$100000000", true, 0},
        {"$", true, 0},
        {"-", true, 0},
        {"+", true, 0},
        {"--1", true, 0},
        {"$1G", true, 0},
        {"0x1F", true, 0},
        {"1F", true, 0},
        {"\t5", true, 0},
        {"99999999999999999999", true, 0},
    };
    std::string file = "[S]\r\n";
    for (size_t i = 0; i < std::size(rows); ++i) file += "v" + n(int(i)) + "=" + rows[i].text + "\r\n";
    put(file);
    openI("S");
    for (size_t i = 0; i < std::size(rows); ++i) {
        int32_t v = 0;
        EXPECT_EQ(getL(ini_tPrmName::fromUtf8("v" + n(int(i))), v), rows[i].res) << "\"" << rows[i].text << "\"";
        if (!rows[i].res) {
            EXPECT_EQ(v, rows[i].value) << rows[i].text;
        }
    }
    int32_t v = 0;
    EXPECT_TRUE(getL("missing", v));
    closeI();
}

// Runs op (one of the numbered procedures) as the program, with its standard output.
using Outcome = ProgramRun;
int gOp;
int gHeld;
Outcome runOp(int op, int held = 0) {
    gOp = op;
    gHeld = held;
    Outcome o = runCaptured(
        [] {
            switch (gOp) {
                case 0: openI("S"); break;
                case 1: closeI(); break;
                case 2: { ini_tStrValue v; getS("k", v); break; }
                case 3: { int32_t v; getL("k", v); break; }
                case 4: putS("k", "1"); break;
                case 5: putL("k", 1); break;
                case 6: openI(""); { ini_tStrValue v; getS("k", v); } break;
                case 7: openI(""); closeI(); break;
                case 8:  // fill up to gHeld lines, then one new key
                    openI("S");
                    for (int i = 1; i <= gHeld; ++i) putS(ini_tPrmName::fromBytes("k" + n(i)), "v");
                    putS("new", "v");
                    closeI();
                    break;
                case 9:  // replace an existing key with the buffer full
                    openI("S");
                    putS("k1", "r");
                    closeI();
                    break;
                case 10: openI("S"); putS("new", "v"); closeI(); break;
                case 11: IOChecks = false; openI("S"); break;  // the caller's setting does not matter
            }
        },
        "/x/p.exe");
    IOChecks = true;
    return o;
}

TEST_F(IniTest, NoSectionOpenStopsTheProgram) {
    // A finished open/close leaves no section open; so does opening an empty name.
    openI("S");
    closeI();
    for (int op : {1, 2, 3, 4, 5, 6, 7}) {
        auto o = runOp(op);
        EXPECT_EQ(o.code, 255) << op;
        EXPECT_EQ(o.out, "ini: раздел не открыт.\n") << op;
    }
    EXPECT_EQ(slurp(), "[S]\r\n");  // nothing was rewritten
}

TEST_F(IniTest, AppendingStopsAt21LinesReplacingNever) {
    struct Row {
        int op, held;  // op 8: held lines put first; ops 9 and 10: the file holds them
        int code;
    } rows[] = {
        {8, 19, 0}, {8, 20, 0}, {8, 21, 255},   // 21 held: no room for a new line
        {9, 21, 0}, {9, 22, 0}, {10, 22, 255},  // 22 read from the file
    };
    for (auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "op " << r.op << " held " << r.held);
        std::string before = r.op == 8 ? "" : section(r.held, false);
        put(before);
        auto o = runOp(r.op, r.held);
        EXPECT_EQ(o.code, r.code);
        if (r.code != 0) {
            EXPECT_EQ(o.out, "ini: переполнение буфера.\n");
            EXPECT_EQ(slurp(), before);
            continue;
        }
        EXPECT_EQ(o.out, "");
        std::string want = "[S]\r\n";
        if (r.op == 8) {
            for (int i = 1; i <= r.held; ++i) want += "k" + n(i) + "=v\r\n";
            want += "new=v\r\n\r\n";
        } else {
            want += "k1=r\r\n" + keys(2, r.held) + "\r\n";
        }
        EXPECT_EQ(slurp(), want);
    }
}

TEST_F(IniTest, FileFailuresAreRunTimeErrors) {
    const std::string content = "[S]\r\nk=1\r\n\r\n";
    struct Row {
        const char* what;
        int op;  // 0: openI; 10: openI, putS, closeI; 11: openI with I/O checks off
        int code;
    } rows[] = {
        {"read-only settings file can be read", 0, 0},
        {"read-only settings file cannot be replaced", 10, 5},
        {"directory missing", 0, 3},
        {"settings file is a directory", 0, 5},
        {"temporary name is a directory", 10, 5},
        {"settings file is a directory, checks off", 11, 5},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto& r = rows[i];
        SCOPED_TRACE(r.what);
        std::error_code ec;
        fs::permissions(dir / "t.ini", fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir / "t.ini");
        fs::remove_all(dir / "t.in");
        IniName = PString::fromUtf8((dir / "t.ini").string());
        put(content);
        if (i <= 1) fs::permissions(dir / "t.ini", fs::perms::owner_read);
        if (i == 2) IniName = PString::fromUtf8((dir / "none" / "t.ini").string());
        if (i == 3 || i == 5) fs::remove(dir / "t.ini"), fs::create_directory(dir / "t.ini");
        if (i == 4) fs::create_directory(dir / "t.in");
        auto o = runOp(r.op);
        EXPECT_EQ(o.code, r.code);
        if (r.code) {
            EXPECT_EQ(o.out.rfind("Runtime error " + n(r.code) + " at ", 0), 0u) << o.out;
        } else {
            EXPECT_EQ(o.out, "");
        }
        if (i == 2) {
            EXPECT_FALSE(fs::exists(dir / "none"));  // nothing is created
        } else if (i != 3 && i != 5) {
            EXPECT_EQ(slurp(), content);  // the settings are never lost
        }
    }
}

// The lines outside section S (its headers included), as read by the program.
std::vector<std::string> outsideS(const std::vector<std::string>& lines) {
    std::vector<std::string> v;
    bool inS = false;
    for (auto& l : lines) {
        if (!l.empty() && l[0] == '[') inS = l == "[S]";
        else if (inS) continue;
        v.push_back(l);
    }
    return v;
}

// A random character as UTF-8: Latin, Cyrillic, CJK, emoji, the byte-order mark, or bytes that
// are no UTF-8 at all.
std::string randomChar(std::mt19937& rng) {
    static const char32_t ranges[][2] = {{0x20, 0x7E},     {0xA0, 0x17F},     {0x400, 0x45F},   {0x2500, 0x25A0},
                                         {0x4E00, 0x9FFF}, {0x1F300, 0x1F6FF}, {0xFEFF, 0xFEFF}, {0x80, 0x7FF}};
    unsigned pick = rng() % 10;
    if (pick >= 8) return std::string(1, static_cast<char>(0x80 + rng() % 0x80));  // a stray byte
    const auto& r = ranges[rng() % std::size(ranges)];
    char32_t c = r[0] + rng() % (r[1] - r[0] + 1);
    std::string u;
    if (c < 0x80) u += char(c);
    else if (c < 0x800) u += char(0xC0 | c >> 6), u += char(0x80 | (c & 0x3F));
    else if (c < 0x10000) u += char(0xE0 | c >> 12), u += char(0x80 | (c >> 6 & 0x3F)), u += char(0x80 | (c & 0x3F));
    else u += char(0xF0 | c >> 18), u += char(0x80 | (c >> 12 & 0x3F)), u += char(0x80 | (c >> 6 & 0x3F)), u += char(0x80 | (c & 0x3F));
    return u;
}

TEST_F(IniTest, ArbitraryBytesNeverLoseOtherSections) {
    static const char* const pieces[] = {
        "[S]", "[T]", "[", "]", "S", "k=", "k=v", "x=1", "=", ";", " ", "\r\n", "\r\n", "\r\n", "\r", "\n",
        "\r\r\n", "ж", "Запись", "\xD0", "\x80", "\xFF", "\xF0\x9F\x98\x80", "\xC0\x8D", "\xC1\x9B", "\xC0\x9A",
        "é", "€", "; café 5€", "\xEF\xBB\xBF",
    };
    std::mt19937 rng(20261221);
    for (int iter = 0; iter < 400; ++iter) {
        std::string file = iter % 4 == 1 ? "\xEF\xBB\xBF" : "";
        int count = rng() % 200;
        for (int i = 0; i < count; ++i) {
            unsigned pick = rng() % 100;
            if (pick < 50) file += pieces[rng() % std::size(pieces)];
            else if (pick < 75) file += randomChar(rng);
            else if (pick < 90) file += static_cast<char>(rng() % 256);
            else if (pick < 99) file += std::string(rng() % 300, 'a' + rng() % 26);
            else file += '\x1A';
        }
        if (iter % 3 == 0) {  // many lines in the open section
            file += "\r\n[S]\r\n";
            for (int i = 0; i < 30; ++i) file += "k" + n(i) + "=" + n(i) + "\r\n";
        }
        SCOPED_TRACE(testing::Message() << "iteration " << iter);
        put(file);
        auto before = lines();
        bool hadS = std::find(before.begin(), before.end(), "[S]") != before.end();

        openI("S");
        ASSERT_LE(iniHeld(), iniMaxLines);
        ini_tStrValue v;
        if (iniHeld() < 21 || !getS("k", v)) putS("k", "new");  // replaces, or appends while there is room
        if (iniHeld() < 21 || !getS("x", v)) putS("x", "1");
        std::vector<std::string> held;
        for (int i = 0; i < iniHeld(); ++i) held.push_back(iniHeldLine(i).str());
        ASSERT_LE(held.size(), size_t(iniMaxLines));
        closeI();

        auto after = lines();
        auto want = outsideS(before);
        if (!hadS) want.push_back("[S]");
        ASSERT_EQ(outsideS(after), want);
        // Byte for byte, whatever they hold.
        auto wantRaw = textlines::rawOutsideS(file);
        if (!hadS) wantRaw.push_back("[S]");
        ASSERT_EQ(textlines::rawOutsideS(slurp()), wantRaw);
        // Every header of S is followed by the buffered lines.
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] == "[S]") {
                ASSERT_GE(after.size() - i - 1, held.size());
                for (size_t k = 0; k < held.size(); ++k) ASSERT_EQ(after[i + 1 + k], held[k]);
            }
        // A second reading changes nothing.
        std::string once = slurp();
        openI("S");
        closeI();
        ASSERT_EQ(slurp(), once);
    }
}

}  // namespace
