#include "platform/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/runtime.h"
#include "tests/support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

struct DosTest : MachineDirTest {
    void SetUp() override {
        MachineDirTest::SetUp();
        IOChecks = false;
        IOResult();
    }
    void TearDown() override {
        IOChecks = true;
        MachineDirTest::TearDown();
    }
    PString name(const std::string& n) { return PString::fromUtf8((dir / n).string()); }
};

TEST_F(DosTest, OpenErrorsCarryTheDosCodes) {
    put("ro.txt", "x");
    fs::permissions(dir / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directories(dir / "sub");
    struct Row {
        std::string file;
        char op;  // a = Append, w = Rewrite, r = Reset
        int code;
    } rows[] = {
        {"missing.txt", 'a', 2}, {"missing.txt", 'r', 2}, {"nodir/x.txt", 'r', 3}, {"nodir/x.txt", 'w', 3},
        {"ro.txt", 'a', 5},      {"ro.txt", 'w', 5},      {"ro.txt", 'r', 0},      {"sub", 'w', 5},
        {"*.*", 'r', 2},         {"NUL", 'w', 0},         {"nul.txt", 'a', 0},     {"sub/Nul.Wav", 'r', 0},
    };
    for (auto& r : rows) {
        Text f;
        Assign(f, name(r.file));
        if (r.op == 'a') Append(f);
        if (r.op == 'w') Rewrite(f);
        if (r.op == 'r') Reset(f);
        EXPECT_EQ(IOResult(), r.code) << r.file << " " << r.op;
        if (f.state != FileState::Closed) Close(f);
    }
}

TEST_F(DosTest, ChecksOnMakeAFailureARunTimeError) {
    IOChecks = true;
    static PString n;
    n = name("missing.txt");
    auto [code, out] = runCaptured([] {
        Text f;
        Assign(f, n);
        Reset(f);
    });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(out.rfind("Runtime error 2 at ", 0), 0u) << out;
}

TEST_F(DosTest, AFailureBlocksLaterOperationsUntilIOResult) {
    Text f;
    Assign(f, name("missing.txt"));
    Reset(f);
    Assign(f, name("new.txt"));
    Rewrite(f);  // skipped: InOutRes is still 2
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
    EXPECT_EQ(IOResult(), 2);
    Rewrite(f);
    EXPECT_EQ(IOResult(), 0);
    Close(f);
    EXPECT_TRUE(fs::exists(dir / "new.txt"));
}

TEST_F(DosTest, TextLinesEndAtCrAndAreUtf8OnDisk) {
    put("in.txt", std::string("one\r\ntwo\rthree\nstill three\r\n\r\n") + "Запись\r\nafter\x1A" + "hidden\r\n");
    Text f;
    Assign(f, name("in.txt"));
    Reset(f);
    std::vector<std::string> lines;
    while (!Eof(f)) {
        PString s;
        ReadLn(f, s);
        lines.push_back(s.utf8());
    }
    Close(f);
    EXPECT_EQ(IOResult(), 0);
    std::vector<std::string> want{"one", "two", "three\nstill three", "", "Запись", "after"};
    EXPECT_EQ(lines, want);

    Text g;
    Assign(g, name("out.txt"));
    Rewrite(g);
    Write(g, "Запись");
    WriteLn(g, " 1");
    WriteLn(g);
    Close(g);
    EXPECT_EQ(slurp("out.txt"), "Запись 1\r\n\r\n");
}

TEST_F(DosTest, LongLinesAreCutAt255) {
    put("long.txt", std::string(300, 'x') + "\r\nnext\r\n");
    Text f;
    Assign(f, name("long.txt"));
    Reset(f);
    PString s;
    ReadLn(f, s);
    EXPECT_EQ(Length(s), 255u);
    ReadLn(f, s);
    EXPECT_EQ(s.str(), "next");
    Close(f);
}

TEST_F(DosTest, AppendAddsAtTheEnd) {
    put("log.txt", "a\r\n");
    Text f;
    Assign(f, name("log.txt"));
    Append(f);
    WriteLn(f, "b");
    Close(f);
    EXPECT_EQ(slurp("log.txt"), "a\r\nb\r\n");
}

TEST_F(DosTest, AppendWritesOverAnEndOfTextMarkInTheLastBlock) {
    std::string far = "\x1A" + std::string(200, 'x');
    struct Row {
        std::string before, after;
    } rows[] = {
        {"a\r\n\x1A", "a\r\nb\r\n"},
        {"a\x1A\x1Ajunk", "ab\r\n"},  // from the first mark on
        {far, far + "b\r\n"},           // a mark before the last 128 bytes stays
    };
    for (auto& r : rows) {
        put("log.txt", r.before);
        Text f;
        Assign(f, name("log.txt"));
        Append(f);
        WriteLn(f, "b");
        Close(f);
        EXPECT_EQ(IOResult(), 0);
        EXPECT_EQ(slurp("log.txt"), r.after);
    }
}

TEST_F(DosTest, RenameAndReplace) {
    put("a.txt", "A");
    put("b.txt", "B");
    Text f;
    Assign(f, name("a.txt"));
    Rename(f, name("b.txt"));
    EXPECT_EQ(IOResult(), 5);  // DOS does not rename over a file
    ReplaceFile(f, name("b.txt"));
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(slurp("b.txt"), "A");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    Erase(f);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
    Erase(f);
    EXPECT_EQ(IOResult(), 2);
}

TEST_F(DosTest, BackslashesSeparateDirectories) {
    fs::create_directories(dir / "fonts");
    put("fonts/f.txt", "x\r\n");
    Text f;
    std::string n = (dir / "fonts").string() + "\\f.txt";
    Assign(f, PString::fromUtf8(n));
    Reset(f);
    EXPECT_EQ(IOResult(), 0);
    Close(f);
}

TEST_F(DosTest, BlockReadShortIsErrorOnlyWithoutACount) {
    put("data.bin", std::string(10, 'z'));
    File f;
    Assign(f, name("data.bin"));
    Reset(f, 1);
    EXPECT_EQ(FileSize(f), 10);
    char buf[16];
    uint32_t got = 99;
    BlockRead(f, buf, 16, &got);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(IOResult(), 0);
    Seek(f, 4);
    EXPECT_EQ(FilePos(f), 4);
    BlockRead(f, buf, 8);
    EXPECT_EQ(IOResult(), 100);
    Close(f);

    Reset(f, 4096);  // typed file of 4096-byte records
    BlockRead(f, buf, 0);
    EXPECT_EQ(FileSize(f), 0);
    Close(f);
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(DosTest, WritesAndSizesOfUntypedFiles) {
    File f;
    Assign(f, name("w.bin"));
    Rewrite(f, 1);
    BlockWrite(f, "abcdef", 6);
    EXPECT_EQ(FileSize(f), 6);
    Seek(f, 0);
    BlockWrite(f, "X", 1);
    Close(f);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(slurp("w.bin"), "Xbcdef");

    fs::permissions(dir / "w.bin", fs::perms::owner_read);
    Reset(f, 1);  // a read-only file opens for reading
    EXPECT_EQ(IOResult(), 0);
    BlockWrite(f, "Y", 1);
    EXPECT_EQ(IOResult(), 5);
    Close(f);

    Assign(f, PString("nul"));
    Rewrite(f, 1);
    BlockWrite(f, "abc", 3);
    EXPECT_EQ(FileSize(f), 0);
    Close(f);
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(DosTest, ATemporaryReplacesItsTargetOnlyWhenPutInPlace) {
    put("old.wav", "OLD");
    File f;
    ASSERT_TRUE(RewriteTemp(f, name("old.wav"), 1));
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(slurp("old.wav"), "OLD");  // untouched while the new one is written
    const std::string temp = PString(f.name).utf8();
    EXPECT_EQ(fs::path(temp).parent_path(), dir);
    EXPECT_EQ(fs::path(temp).filename().string().size(), 8u);
    BlockWrite(f, "NEW!", 4);
    Close(f);
    ReplaceFile(f, name("old.wav"));
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(slurp("old.wav"), "NEW!");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // Two at a time get two names; a name without a directory lands in the current one.
    File a, b;
    testfiles::WorkingDir here(dir);
    ASSERT_TRUE(RewriteTemp(a, "x.wav", 1));
    ASSERT_TRUE(RewriteTemp(b, "x.wav", 1));
    EXPECT_FALSE(a.name == b.name);
    EXPECT_EQ(Pos('/', a.name), 0);
    Close(a);
    Close(b);
    Erase(a);
    Erase(b);
    EXPECT_EQ(IOResult(), 0);
}

TEST_F(DosTest, ATemporaryFailsWhereACreateOfItsTargetWould) {
    put("ro.wav", "RO");
    fs::permissions(dir / "ro.wav", fs::perms::owner_read);
    fs::create_directories(dir / "sub");
    struct Row {
        std::string target;
        int code;
    } rows[] = {{"nodir/x.wav", 3}, {"ro.wav", 5}, {"sub", 5}, {"a*.wav", 2}, {"?.wav", 2}};
    for (auto& r : rows) {
        File f;
        EXPECT_FALSE(RewriteTemp(f, name(r.target), 1)) << r.target;
        EXPECT_EQ(IOResult(), r.code) << r.target;
        EXPECT_EQ(f.state, FileState::Closed);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // nothing made
    EXPECT_EQ(slurp("ro.wav"), "RO");
}

TEST_F(DosTest, DevicesAreWrittenDirectly) {
    for (const char* n : {"NUL", "sub/nul.wav"}) {
        File f;
        EXPECT_FALSE(RewriteTemp(f, PString::fromUtf8(n), 1)) << n;
        EXPECT_EQ(IOResult(), 0);
        EXPECT_EQ(f.name, PString::fromUtf8(n));
        BlockWrite(f, "abc", 3);
        Close(f);
        ReplaceFile(f, PString::fromUtf8(n));
        EXPECT_EQ(IOResult(), 0);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
}

// What a name does: r Reset (File), w Rewrite (File), t RewriteTemp, e Erase, a Append (Text),
// l ReadLn of a Reset (Text), o Rewrite and WriteLn (Text), p Rename of another file to it.
int dosOp(const PString& name, char op) {
    File f;
    Text t;
    Assign(f, name);
    Assign(t, name);
    switch (op) {
        case 'r': Reset(f, 1); break;
        case 'w': Rewrite(f, 1); break;
        case 't': RewriteTemp(f, name, 1); break;
        case 'e': Erase(f); break;
        case 'a': Append(t); break;
        case 'l': {
            Reset(t);
            PString s;
            if (t.state != FileState::Closed && !Eof(t)) ReadLn(t, s);
            break;
        }
        case 'o': Rewrite(t), WriteLn(t, "line"); break;
        case 'p': {
            Text other;
            Assign(other, "other.txt");
            Rewrite(other);
            Close(other);
            ReplaceFile(other, name);
            int code = IOResult();
            Erase(other);
            IOResult();
            return code;
        }
    }
    int code = IOResult();
    if (f.state != FileState::Closed) Close(f);
    if (t.state != FileState::Closed) Close(t);
    if (op == 't' && f.name != name) Erase(f);  // the temporary made
    IOResult();
    return code;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> v;
    for (auto& e : fs::recursive_directory_iterator(dir)) v.push_back(fs::relative(e.path(), dir).string());
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(DosTest, TheProgramsFileReadsUnderItsProgramNameAndIsNeverWritten) {
    put("prog", "MZ binary");
    fs::create_hard_link(dir / "prog", dir / "link.wav");
    testfiles::WorkingDir here(dir);
    DosSetProgramFile((dir / "prog").string());
    struct Row {
        const char* name;
        char op;
        int code;
    } rows[] = {
        {"prog.exe", 'r', 0}, {"PROG.EXE", 'r', 2}, {"prog", 'r', 2},   {"prog", 'l', 2},
        {"prog.exe", 'w', 5}, {"prog", 'w', 5},     {"prog.exe", 'o', 5}, {"prog", 'a', 5},
        {"prog", 't', 5},     {"prog.exe", 't', 5}, {"prog", 'e', 5},     {"prog.exe", 'e', 5},
        {"prog", 'p', 5},     {"prog.exe", 'p', 5}, {"link.wav", 'r', 0}, {"link.wav", 'w', 5},
        {"link.wav", 't', 5},
    };
    for (auto& r : rows) EXPECT_EQ(dosOp(PString::fromUtf8(r.name), r.op), r.code) << r.name << " " << r.op;
    EXPECT_EQ(slurp("prog"), "MZ binary");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"link.wav", "prog"}));
    // Read under its program name, and read only.
    File f;
    Assign(f, "prog.exe");
    Reset(f, 1);
    char buf[9];
    BlockRead(f, buf, 9);
    EXPECT_EQ(std::string(buf, 9), "MZ binary");
    BlockWrite(f, "x", 1);
    EXPECT_EQ(IOResult(), 5);
    Close(f);
    EXPECT_TRUE(DosSameFile("prog.exe", "link.wav"));
    EXPECT_FALSE(DosSameFile("prog.exe", "prog"));
    EXPECT_EQ(fs::path(DosTrueName("prog.exe").utf8()).filename(), "prog.exe");
}

TEST_F(DosTest, CIsTheDriveTheProgramRunsOnAndOtherLettersAreInvalidDrives) {
    fs::create_directories(dir / "sub");
    testfiles::WorkingDir here(dir);
    const std::string abs = "c:" + (dir / "sub").string() + "/abs.txt";
    struct Row {
        std::string name;
        char op;
        int code;
    } rows[] = {
        {"C:a.txt", 'o', 0}, {"c:sub\\b.txt", 'o', 0}, {abs, 'o', 0}, {"C:a.txt", 'l', 0}, {"C:a.txt", 't', 0},
        {"D:a.txt", 'o', 3}, {"d:a.txt", 'l', 3},      {"Z:a.txt", 'w', 3}, {"D:a.txt", 't', 3}, {"D:a.txt", 'e', 3},
        {"A:\\a.txt", 'r', 3}, {"C:a.txt", 'e', 0},
    };
    for (auto& r : rows) EXPECT_EQ(dosOp(PString::fromUtf8(r.name), r.op), r.code) << r.name << " " << r.op;
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"sub", "sub/abs.txt", "sub/b.txt"}));
    EXPECT_EQ(DosTrueName("C:sub\\b.txt"), DosTrueName("sub/b.txt"));
    EXPECT_EQ(DosTrueName("D:b.txt").str(), "D:b.txt");
    EXPECT_FALSE(DosSameFile("D:sub\\b.txt", "sub/b.txt"));
}

TEST_F(DosTest, DeviceNamesAreNeverHostFiles) {
    fs::create_directories(dir / "sub");
    testfiles::WorkingDir here(dir);
    // CON shows what is written on standard output; the printer and serial lines have nothing
    // attached (160, device write fault); reading a device gives nothing.
    struct Row {
        const char* name;
        int writeCode;
    } rows[] = {
        {"con", 0},      {"CON.wav", 0},  {"sub/Con", 0}, {"prn", 160}, {"PRN:", 160}, {"lpt1", 160}, {"LPT3.txt", 160},
        {"aux", 160},    {"com1", 160},   {"Com4.wav", 160}, {"nul", 0},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PString name = PString::fromUtf8(row.name);
        const auto& r = row;
        File f;
        Assign(f, name);
        testing::internal::CaptureStdout();
        Rewrite(f, 1);
        BlockWrite(f, "RIFF", 4);
        EXPECT_EQ(IOResult(), r.writeCode);
        EXPECT_EQ(FileSize(f), 0);
        Close(f);
        EXPECT_FALSE(RewriteTemp(f, name, 1));  // written directly, no temporary
        Close(f);
        Text t;
        Assign(t, name);
        Rewrite(t);
        WriteLn(t, "Запись");
        EXPECT_EQ(IOResult(), r.writeCode);
        Close(t);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, r.writeCode == 0 && std::string(r.name) != "nul" ? "RIFFЗапись\n" : "");
        Reset(t);
        EXPECT_TRUE(Eof(t));
        Close(t);
        Reset(f, 1);
        uint32_t got = 9;
        char buf[4];
        BlockRead(f, buf, 4, &got);
        EXPECT_EQ(got, 0u);
        Close(f);
        EXPECT_EQ(dosOp(name, 'e'), 2);
        EXPECT_EQ(IOResult(), 0);
    }
    EXPECT_EQ(DosTrueName("sub\\lpt2.txt").str(), "LPT2");
    EXPECT_FALSE(DosSameFile("con", "CON"));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"sub"});
    // Names that only look like devices are files.
    for (const char* n : {"com5", "lpt4.txt", "console", "con2.wav", "nul1"}) EXPECT_EQ(dosOp(PString::fromUtf8(n), 'o'), 0) << n;
    EXPECT_EQ(namesIn(dir).size(), 6u);
}

TEST_F(DosTest, AnAliasHoldsCyrillicAndOpensItsFileAgain) {
    // Code page 866 holds the Cyrillic letters, not "ü", "é" or CJK; a ":" is no part of a DOS name.
    struct Row {
        std::string host, alias;
    } rows[] = {
        {"тонü.wav", "ТОНU~1.WAV"}, {"звук音楽.wav", "ЗВУК~1.WAV"}, {"été-ёж", "ETE-ЁЖ~1"}, {"a:b.wav", "AB~1.WAV"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.host);
        put(r.host, "data " + r.host);
        PString dos = DosName((dir / r.host).string());
        EXPECT_EQ(fs::path(dos.utf8()).filename().string(), r.alias);
        Text t;
        Assign(t, dos);
        Reset(t);
        PString s;
        ReadLn(t, s);
        Close(t);
        EXPECT_EQ(IOResult(), 0);
        EXPECT_EQ(s, PString::fromUtf8("data " + r.host));
        // In lower case too, as DOS compares names.
        std::string lower = fs::path(dos.utf8()).parent_path().string() + "/" +
                            (r.host == "тонü.wav" ? "тонu~1.wav" : fs::path(dos.utf8()).filename().string());
        Assign(t, PString::fromUtf8(lower));
        Reset(t);
        EXPECT_EQ(IOResult(), 0);
        Close(t);
    }
    // An alias in a directory's name leads there too.
    fs::create_directories(dir / "тонü");
    put("тонü/x.wav", "x\r\n");
    Text t;
    Assign(t, PString::fromUtf8(DosName((dir / "тонü").string()).utf8() + "\\X.WAV"));
    Reset(t);
    EXPECT_EQ(IOResult(), 2);  // names are the host's, "X.WAV" is not "x.wav"
    Assign(t, PString::fromUtf8(DosName((dir / "тонü").string()).utf8() + "\\x.wav"));
    Reset(t);
    EXPECT_EQ(IOResult(), 0);
    Close(t);
}

TEST_F(DosTest, TrueNamesAreOneTextForEverySpellingOfAFile) {
    put("src.wav", "x");
    fs::create_directories(dir / "sub");
    fs::create_symlink(dir / "src.wav", dir / "link.wav");
    fs::create_directory_symlink(dir / "sub", dir / "dirlink");
    const fs::path real = fs::canonical(dir);
    const std::string abs = (real / "src.wav").string();
    testfiles::WorkingDir here(dir);
    for (std::string n : {std::string("src.wav"), std::string("./src.wav"), std::string("sub/../src.wav"),
                          std::string("sub\\..\\src.wav"), abs, std::string("link.wav"),
                          std::string("dirlink/../src.wav"), std::string(".//src.wav")})
        EXPECT_EQ(DosTrueName(PString::fromUtf8(n)).utf8(), abs) << n;
    // Names of files still to be made: the existing part resolved, the rest as written.
    EXPECT_EQ(DosTrueName("dirlink/new.wav").utf8(), (real / "sub/new.wav").string());
    EXPECT_EQ(DosTrueName("none/x/../y.wav").utf8(), (real / "none/y.wav").string());
    EXPECT_EQ(DosTrueName("*.*").utf8(), (real / "*.*").string());
    EXPECT_EQ(DosTrueName("Src.wav").utf8(), (real / "Src.wav").string());  // case counts
    EXPECT_EQ(DosTrueName("nul.wav").str(), "NUL");
    EXPECT_EQ(DosTrueName("/..").str(), "/");
}

TEST_F(DosTest, OneFileUnderTwoNamesIsTheSameFile) {
    put("src.wav", "x");
    put("other.wav", "x");
    fs::create_hard_link(dir / "src.wav", dir / "hard.wav");
    fs::create_symlink(dir / "src.wav", dir / "link.wav");
    testfiles::WorkingDir here(dir);
    struct Row {
        const char *a, *b;
        bool same;
    } rows[] = {
        {"src.wav", "hard.wav", true},  {"hard.wav", "./link.wav", true}, {"src.wav", "other.wav", false},
        {"src.wav", "none.wav", false}, {"none.wav", "none.wav", false},  {"nul", "NUL.wav", false},
    };
    for (auto& r : rows) EXPECT_EQ(DosSameFile(PString::fromUtf8(r.a), PString::fromUtf8(r.b)), r.same) << r.a << " " << r.b;
    EXPECT_NE(DosTrueName("src.wav"), DosTrueName("hard.wav"));  // what the true names cannot show
}

TEST_F(DosTest, AFullDiskTakesWhatFitsThenFailsWith101) {
    cfg.diskFullAfter = 2048;
    boot();
    uint16_t ax, bx, cx, dx;
    auto freeBytes = [&] {
        DosDiskFree(0, ax, bx, cx, dx);
        return int64_t(ax) * bx * cx;
    };
    EXPECT_EQ(freeBytes(), 2048);
    const std::string old(1000, 'o'), a(1000, 'a'), b(1536, 'b'), c(1024, 'c');
    put("old.bin", old);
    File f;
    Assign(f, name("old.bin"));
    Reset(f, 1);
    BlockWrite(f, a.data(), 1000);  // over the old bytes: no growth
    EXPECT_EQ(IOResult(), 0);
    BlockWrite(f, b.data(), 1536);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(freeBytes(), 512);
    uint32_t done = 9;
    BlockWrite(f, c.data(), 1024, &done);  // with a count: short, no error
    EXPECT_EQ(done, 512u);
    EXPECT_EQ(IOResult(), 0);
    BlockWrite(f, "z", 1);
    EXPECT_EQ(IOResult(), 101);
    Close(f);
    EXPECT_EQ(slurp("old.bin"), a + b + c.substr(0, 512));
    EXPECT_EQ(freeBytes(), 0);
    Assign(f, PString("NUL"));  // the null device takes everything
    Rewrite(f, 1);
    BlockWrite(f, "abc", 3);
    Close(f);
    EXPECT_EQ(IOResult(), 0);
    // A new machine starts with its own disk.
    boot();
    EXPECT_EQ(freeBytes(), 2048);
}

TEST_F(DosTest, HeapIsFirstFitWithEightByteGranularity) {
    uint32_t all = MaxAvail();
    EXPECT_EQ(all, m->heapSize());
    void* a = GetMem(5);
    void* b = GetMem(100);
    EXPECT_EQ(PhysAddr(a) % 8, 0u);
    EXPECT_EQ(PhysAddr(b) - PhysAddr(a), 8u);
    FreeMem(a, 5);
    void* c = GetMem(8);
    EXPECT_EQ(c, a);  // the freed block is reused first
    FreeMem(c, 8);
    FreeMem(b, 100);
    EXPECT_EQ(MaxAvail(), all);  // neighbours merge again

    IOChecks = true;
    EXPECT_EQ(runCaptured([] { GetMem(0xFFFFFF0); }).code, 203);
}

TEST_F(DosTest, FreeingWhatIsNotAllocatedIsAnInvalidPointerOperation) {
    IOChecks = true;
    using Proc = void (*)();
    Proc procs[] = {
        [] {  // twice
            void* a = GetMem(16);
            GetMem(16);
            FreeMem(a, 16);
            FreeMem(a, 16);
        },
        [] { FreeMem(PhysPtr(0x100), 16); },  // below the heap
        [] {                                   // reaching into free memory
            void* a = GetMem(16);
            FreeMem(a, 32);
        },
    };
    for (Proc p : procs) {
        HeapReset();
        auto run = runCaptured(p);
        EXPECT_EQ(run.code, 204);
        EXPECT_EQ(run.out.rfind("Runtime error 204 at ", 0), 0u);
    }
    HeapReset();
    void* a = GetMem(16);
    void* b = GetMem(16);
    FreeMem(b, 16);  // next to free memory, not over it
    FreeMem(a, 16);
    EXPECT_EQ(MaxAvail(), m->heapSize());
}

}  // namespace
