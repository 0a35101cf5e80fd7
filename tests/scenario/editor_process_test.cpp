// The editor's processing through the binary: results of presets, hand-set ranges and format
// conversion, decoded by sox and compared sample for sample with slices of the sources; and
// the result names that could destroy a source or an old file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/scenario/editor_support.h"

namespace {

using namespace editortest;
namespace fs = std::filesystem;

// The sources of every run: 8000 frames at 8 kHz whose two channels differ, an insert of 2000
// frames in the same format and one at another rate; markers 1, 2, A, B at 1000, 3000, 5000,
// 7000 and the position at 4000.
struct Sources {
    std::string src, ins;  // their samples, 16-bit stereo
};

Sources makeSources(scenario::Run& r) {
    sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 src.wav synth 1 whitenoise sine 440");
    sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 ins.wav synth 0.25 sine 1000 whitenoise");
    sh(r.dir(), "sox -n -r 22050 -c 2 -b 16 ins22.wav synth 0.25 sine 1000");
    return {samples(r, "src.wav"), samples(r, "ins.wav")};
}

const std::string kMarkers = markers(1000, 3000, 5000, 7000, 4000);

struct Case {
    std::string what;
    std::string editor;      // the settings section "Editor"
    std::string script;      // clicks
    std::vector<std::string> params = {"src.wav"};
    std::string viewerSection = "src.wav";
    std::function<std::string(const Sources&)> want;  // the result's samples
    bool eightBit = false;
    std::string viewer = kMarkers;  // the source's viewer section
    std::string start = "2026-03-05 09:07:03";
    std::string format = "8000 2 16";  // the result's rate, channels and bits
};

TEST(EditorProcess, ResultsAreSlicesOfTheSources) {
    const std::string ins = "Insert Name=ins.wav\r\nTo Name=out.wav\r\n";
    const Case cases[] = {
        {"copy: M 1 up to M B", ins, kCopy.click() + kProcess.click(), {"src.wav"}, "src.wav",
         [](const Sources& s) { return frames(s.src, 1000, 7000); }},
        {"cut: Top up to M 2, then M A up to End", ins, kCut.click() + kProcess.click(), {"src.wav"}, "src.wav",
         [](const Sources& s) { return frames(s.src, 0, 3000) + frames(s.src, 5000, 8000); }},
        {"insert at the position", ins, kInsert.click() + kProcess.click(), {"src.wav"}, "src.wav",
         [](const Sources& s) { return frames(s.src, 0, 4000) + s.ins + frames(s.src, 4000, 8000); }},
        {"ranges set by clicks: R 2 at Cur, R 3 at M 2", ins,
         rangeLabel(1).click() + posLabel(3).click() + rangeLabel(2).click() + posLabel(2).click() + kProcess.click(),
         {"src.wav"}, "src.wav",
         [](const Sources& s) { return frames(s.src, 0, 4000) + s.ins + frames(s.src, 3000, 8000); }},
        {"arrows: R 1 stepped back to End, then ordered", ins, kPosPrev.click() + kProcess.click(), {"src.wav"}, "src.wav",
         [](const Sources& s) { return frames(s.src, 1000, 8000) + s.ins + frames(s.src, 7000, 8000); }},
        {"the whole file to 8-bit mono at 22050 Hz, mean of both channels", ins,
         kTabParams.click() + kConvRate.click() + kConvChanels.click() + kConvFreq.click() + "type 22050\nkey enter\nwait 400ms\n" +
             kConvFilter.click() + kConvFilter.click() + kConvFilter.click() + kGoAll.click(),
         {"src.wav"}, "src.wav",
         [](const Sources& s) {
             std::string out;
             for (size_t i = 0; i + 4 <= s.src.size(); i += 4) {
                 auto l = int16_t(uint8_t(s.src[i]) | uint8_t(s.src[i + 1]) << 8);
                 auto r = int16_t(uint8_t(s.src[i + 2]) | uint8_t(s.src[i + 3]) << 8);
                 out += char(((uint16_t(int16_t((int32_t(l) + r) >> 1)) >> 8) ^ 0x80));
             }
             return out;
         },
         true},
        {"M 1 up to M B in the source's format", ins, kTabParams.click() + kGoMarks.click(), {"src.wav"}, "src.wav",
         [](const Sources& s) { return frames(s.src, 1000, 7000); }},
        {"an insert at another rate counts nothing", "Insert Name=ins22.wav\r\nTo Name=out.wav\r\n",
         kInsert.click() + kProcess.click(), {"src.wav"}, "src.wav", [](const Sources& s) { return s.src; }},
        {"a headerless source", "Insert Name=\r\nTo Name=out.wav\r\n", kCopy.click() + kProcess.click(),
         {"src.raw", "8000", "2", "2"}, "src.raw", [](const Sources& s) { return frames(s.src, 1000, 7000); }},
        // Stored markers may lie anywhere: the ranges stay inside the file and run forwards.
        {"a marker before the start counts from the start", ins, kCopy.click() + kProcess.click(), {"src.wav"},
         "src.wav", [](const Sources& s) { return frames(s.src, 0, 7000); }, false,
         markers(-500, 3000, 5000, 7000, 4000)},
        {"marker pairs out of order still convert forwards", ins, kTabParams.click() + kGoMarks.click(), {"src.wav"},
         "src.wav", [](const Sources& s) { return frames(s.src, 1000, 5000); }, false,
         markers(6000, 1000, 5000, 2000, 4000)},
        // A rate entry a Word cannot hold changes nothing; 0 becomes 1.
        {"a rate of 70000 is refused", ins,
         kTabParams.click() + kConvFreq.click() + "type 70000\nkey enter\nwait 400ms\n" + kGoAll.click(), {"src.wav"},
         "src.wav", [](const Sources& s) { return s.src; }},
        {"a rate of 0 becomes 1", ins,
         kTabParams.click() + kConvFreq.click() + "type 0\nkey enter\nwait 400ms\n" + kGoAll.click(), {"src.wav"},
         "src.wav", [](const Sources& s) { return s.src; }, false, kMarkers, "2026-03-05 09:07:03", "1 2 16"},
        // A hold-off set just before midnight is over when the tick count starts again: R 1 steps
        // to End (then ordered: M 1 up to End), and after midnight from M 1 to Top.
        {"clicks across midnight", ins, kPosPrev.click() + "wait 600ms\n" + kPosPrev.click() + kProcess.click(),
         {"src.wav"}, "src.wav",
         [](const Sources& s) { return frames(s.src, 0, 8000) + s.ins + frames(s.src, 7000, 8000); }, false,
         kMarkers, "2026-03-05 23:59:58.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario::Run r;
        Sources s = makeSources(r);
        r.write("src.raw", s.src);
        r.write("duvo686.ini", settings(c.editor, c.viewerSection, c.viewer));
        auto res = r.run("wait 1s\n" + c.script + "wait 200ms\nkey esc\n", c.params,
                         "[clock]\nstart = " + c.start + "\n[disk]\nfree-kb = 100000\n");
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        const std::string got = samples(r, "out.wav", c.eightBit);
        const std::string want = c.want(s);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "the samples differ";
        EXPECT_TRUE(sh(r.dir(), "test \"$(soxi -r out.wav) $(soxi -c out.wav) $(soxi -b out.wav)\" = '" +
                                    (c.eightBit ? std::string("22050 1 8") : c.format) + "'"));
        // The sources are as they were.
        EXPECT_TRUE(samples(r, "src.wav") == s.src);
        EXPECT_TRUE(samples(r, "ins.wav") == s.ins);
    }
}

TEST(EditorProcess, AnInsertOfAnotherFormatBecomesNoFile) {
    scenario::Run r;
    makeSources(r);
    r.write("duvo686.ini", settings("Insert Name=ins22.wav\r\n", "src.wav", kMarkers));
    auto res = r.run("wait 1s\nkey esc\n", {"src.wav"}, machineFile());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_EQ(iniValue(r.read("duvo686.ini"), "Editor", "Insert Name"), "*.*");
}

TEST(EditorProcess, NothingIsWrittenWithoutASourceFrame) {
    for (const char* src : {"empty.wav", "missing.wav"}) {
        scenario::Run r;
        r.write("empty.wav", "");
        r.write("duvo686.ini", settings("To Name=out.wav\r\n"));
        auto res = r.run("wait 1s\n" + kProcess.click() + kTabParams.click() + kGoAll.click() + kGoMarks.click() +
                             "key esc\n",
                         {src}, machineFile());
        EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
        EXPECT_FALSE(r.exists("out.wav")) << src;
    }
}

}  // namespace

namespace {

using namespace editortest;

// Name of a directory outside the run's that links to it, short enough for a file name field.
struct ShortLink {
    std::string path;
    explicit ShortLink(const std::string& target) {
        char tmpl[] = "/tmp/dvXXXXXX";
        path = ::mkdtemp(tmpl);
        std::filesystem::remove(path);
        std::filesystem::create_directory_symlink(target, path);
    }
    ~ShortLink() { std::filesystem::remove(path); }
};

TEST(EditorSafety, AResultNamingASourceAnotherWayWritesNothing) {
    scenario::Run probe;
    ShortLink link(probe.dir());
    struct Row {
        std::string to;      // "To Name"
        std::string insert;  // "Insert Name"
    } rows[] = {
        {"./src.wav", "ins.wav"},        {"sub/../src.wav", "ins.wav"}, {"sub\\..\\src.wav", "ins.wav"},
        {"link.wav", "ins.wav"},         {link.path + "/src.wav", "ins.wav"}, {"./ins.wav", "ins.wav"},
        {"ins.wav", "sub/../ins.wav"},   {"insl.wav", "ins.wav"},   {"hard.wav", "ins.wav"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.to + " / " + row.insert);
        scenario::Run& r = probe;
        for (auto& e : std::filesystem::directory_iterator(r.dir()))
            if (e.path().filename() != "duvo686" && e.path().extension() != ".fnt" && e.path().extension() != ".bgi")
                std::filesystem::remove_all(e.path());
        makeSources(r);
        std::filesystem::create_directory(r.path("sub"));
        std::filesystem::create_symlink("src.wav", r.path("link.wav"));
        std::filesystem::create_symlink("ins.wav", r.path("insl.wav"));
        std::filesystem::create_hard_link(r.path("ins.wav"), r.path("hard.wav"));
        const std::string src = r.read("src.wav"), ins = r.read("ins.wav");
        r.write("duvo686.ini", settings("Insert Name=" + row.insert + "\r\nTo Name=" + row.to + "\r\n", "src.wav", kMarkers));
        // Every way to write the result: the process button, both conversions (the insert
        // preset keeps the insert).
        auto res = r.run("wait 1s\n" + kInsert.click() + kProcess.click() + kTabParams.click() + kGoAll.click() +
                             kGoMarks.click() + "key esc\n",
                         {"src.wav"}, machineFile());
        EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
        EXPECT_EQ(iniValue(r.read("duvo686.ini"), "Editor", "To Name"), "nul");
        EXPECT_TRUE(r.read("src.wav") == src);
        EXPECT_TRUE(r.read("ins.wav") == ins);
    }
}

TEST(EditorSafety, AResultThatCannotBeWrittenLeavesEverythingAsItWas) {
    struct Row {
        std::string what, to;
        std::string machine;
        int code;
    } rows[] = {
        {"the disk fills up", "old.wav", "[disk]\nfull-after = 10000\n", 101},
        {"a missing directory", "none/old.wav", "", 3},
        {"a read-only file", "ro.wav", "", 5},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        scenario::Run r;
        makeSources(r);
        r.write("old.wav", "an old file");
        r.write("ro.wav", "read only");
        std::filesystem::permissions(r.path("ro.wav"), std::filesystem::perms::owner_read);
        r.write("duvo686.ini", settings("Insert Name=ins.wav\r\nTo Name=" + row.to + "\r\n", "src.wav", kMarkers));
        // The error screen stays until Ctrl + Right Shift.
        auto res = r.run("wait 1s\n" + kInsert.click() + kProcess.click() + "hold rshift\nhold rctrl\nwait 200ms\n", {"src.wav"},
                         "[clock]\nstart = 2026-03-05 09:07:03\n" + row.machine);
        EXPECT_EQ(res.exitCode, row.code) << res.out << res.err;
        EXPECT_NE(res.out.find("Runtime error " + std::to_string(row.code) + " at "), std::string::npos) << res.out;
        EXPECT_EQ(r.read("old.wav"), "an old file");
        EXPECT_EQ(r.read("ro.wav"), "read only");
        // No temporary is left beside them; the settings are saved on the way out.
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(r.dir())) names.push_back(e.path().filename().string());
        for (auto& n : names) EXPECT_TRUE(n.find('.') != std::string::npos || n == "duvo686") << n;
        EXPECT_EQ(iniValue(r.read("duvo686.ini"), "Editor", "To Name"), row.to);
        std::filesystem::permissions(r.path("ro.wav"), std::filesystem::perms::owner_all);
    }
}

}  // namespace

namespace {

using namespace editortest;

// A directory that takes no new file (mode 555, as a user without privileges) holding a
// writable result: the result cannot be made beside it, so nothing is written and the old file
// stays whole, however little room the disk has.
TEST(EditorSafety, ADirectoryThatTakesNoNewFileKeepsTheOldResult) {
    scenario::Run r;
    std::string why;
    if (!r.unprivileged(&why)) GTEST_SKIP() << why;
    makeSources(r);
    fs::create_directory(r.path("ro"));
    const std::string old(20000, 'o');
    r.write("ro/out.wav", old);
    r.giveToRunUser("ro");
    r.giveToRunUser("ro/out.wav");
    fs::permissions(r.path("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    r.write("duvo686.ini", settings("To Name=ro/out.wav\r\n", "src.wav", kMarkers));
    auto res = r.run("wait 1s\n" + kCopy.click() + kProcess.click() + "hold rshift\nhold rctrl\nwait 200ms\n",
                     {"src.wav"}, machineFile("[disk]\nfull-after = 8192\n"));
    fs::permissions(r.path("ro"), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(res.exitCode, 5) << res.out << res.err;
    EXPECT_NE(res.out.find("Runtime error 5 at "), std::string::npos) << res.out;
    EXPECT_TRUE(r.read("ro/out.wav") == old) << "out.wav has " << r.read("ro/out.wav").size() << " bytes";
}

// The program's binary is the program's file under its program name duvo686.exe; "duvo686" is
// no other file to DOS. Neither name is written, and the next start runs.
TEST(EditorSafety, TheProgramsBinaryIsNeverAResult) {
    for (const char* to : {"duvo686", "duvo686.exe"}) {
        SCOPED_TRACE(to);
        scenario::Run r;
        // A copy of its own: nothing may reach the build's binary whatever happens.
        fs::remove(r.exe());
        fs::copy_file(fs::path(DUVO_BIN_DIR) / "duvo686", r.exe());
        const std::string binary = r.read("duvo686");
        makeSources(r);
        r.write("duvo686.ini", settings("To Name=" + std::string(to) + "\r\n", "src.wav", kMarkers));
        auto res = r.run("wait 1s\n" + kCopy.click() + kProcess.click() + "hold rshift\nhold rctrl\nwait 200ms\n",
                         {"src.wav"}, machineFile());
        EXPECT_EQ(res.exitCode, 5) << res.out << res.err;
        EXPECT_NE(res.out.find("Runtime error 5 at "), std::string::npos) << res.out;
        EXPECT_TRUE(r.read("duvo686") == binary);
        EXPECT_FALSE(r.exists("duvo686.exe"));
        res = r.run("wait 500ms\nkey esc\n", {"src.wav"}, machineFile());
        EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
    }
}

TEST(EditorSafety, AResultTooBigForAWaveFileEndsWithNothingDamaged) {
    // 1.2 GB of headerless 16-bit stereo, twice over: 2.4 GB cannot be described by a header.
    scenario::Run r;
    r.write("big.raw", "");
    std::filesystem::resize_file(r.path("big.raw"), 1200000000);
    r.write("out.wav", "an old file");
    r.write("duvo686.ini", settings("Insert Name=\r\nTo Name=out.wav\r\n"));
    std::string clicks = kRangeNext.click();
    for (int i = 0; i < 5; ++i) clicks += kPosNext.click();  // R 2: M 1 up to End
    clicks += kRangeNext.click() + kPosPrev.click();        // R 3: M B back to M A (0)
    auto res = r.run("wait 1s\n" + clicks + kProcess.click() + "hold rshift\nhold rctrl\nwait 200ms\n",
                     {"big.raw", "44100", "2", "2"}, machineFile());
    EXPECT_EQ(res.exitCode, 215) << res.out << res.err;
    EXPECT_EQ(r.read("out.wav"), "an old file");
    EXPECT_EQ(std::filesystem::file_size(r.path("big.raw")), 1200000000u);
}

}  // namespace

namespace {

using namespace editortest;

// One session as a user has it: a cut, an insert and a conversion, each into a result named in
// its box; sox reads every file written.
TEST(EditorSession, CutInsertAndConvertByMouse) {
    scenario::Run r;
    Sources s = makeSources(r);
    r.write("duvo686.ini", settings("Insert Name=\r\n", "src.wav", kMarkers));
    auto name = [](Node field, const std::string& text) { return field.click() + "type " + text + "\nkey enter\nwait 400ms\n"; };
    const std::string script = "wait 1s\n" + name(kToName, "cut.wav") + kCut.click() + kProcess.click() +
                               name(kInsertName, "ins.wav") + name(kToName, "ins-out.wav") + kInsert.click() +
                               kProcess.click() + kTabParams.click() + kConvChanels.click() + kConvRate.click() +
                               name(kToName, "conv.wav") + kGoAll.click() + "key esc\n";
    auto res = r.run(script, {"src.wav"}, machineFile());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_TRUE(samples(r, "cut.wav") == frames(s.src, 0, 3000) + frames(s.src, 5000, 8000));
    EXPECT_TRUE(samples(r, "ins-out.wav") == frames(s.src, 0, 4000) + s.ins + frames(s.src, 4000, 8000));
    std::string left8;
    for (size_t i = 0; i + 4 <= s.src.size(); i += 4) left8 += char(uint8_t(s.src[i + 1]) ^ 0x80);
    EXPECT_TRUE(samples(r, "conv.wav", true) == left8);
    EXPECT_TRUE(sh(r.dir(), "test \"$(soxi -r conv.wav) $(soxi -c conv.wav) $(soxi -b conv.wav)\" = '8000 1 8'"));
    const std::string ini = r.read("duvo686.ini");
    EXPECT_EQ(iniValue(ini, "Editor", "Insert Name"), "ins.wav");
    EXPECT_EQ(iniValue(ini, "Editor", "To Name"), "conv.wav");
}

}  // namespace
