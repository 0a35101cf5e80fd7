#include "framework/kesminfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/runtime.h"
#include "tests/support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

struct KesminfoTest : MachineTest {
    fs::path dir;  // stands for C:\TOOLS
    fs::path cwd = fs::current_path();
    void SetUp() override {
        MachineTest::SetUp();
        dir = testfiles::testDir() / "tools";
        fs::remove_all(dir.parent_path());
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::current_path(cwd);
        fs::remove_all(dir.parent_path());
        MachineTest::TearDown();
    }
    // Starts the unit as the program started from exe would; returns the exit code.
    int start(const std::string& exe) {
        auto run = runCaptured(KesminfoInit, exe);
        out = run.out;
        return run.code;
    }
    // Started as tools/duvo686.exe from the directory above: the names stay short.
    int startRelative() {
        fs::current_path(dir.parent_path());
        return start("tools/duvo686.exe");
    }
    std::string out;
};

TEST_F(KesminfoTest, NamesComeFromTheProgramPath) {
    const std::string d = dir.string();
    struct Row {
        std::string exe;  // the host path; ParamStr(0) adds ".exe" when the name has none
        std::string prog, allocDir;
    } rows[] = {
        {d + "/duvo686", d + "/duvo686", d},
        {d + "/DUVO686.EXE", d + "/DUVO686", d},
        {d + "/duvo.686.exe", d + "/duvo.686", d},
        {d + "/v1.2/duvo686", d + "/v1.2/duvo686", d + "/v1.2"},  // a "." in a directory only
    };
    fs::create_directories(dir / "v1.2");
    for (auto& r : rows) {
        SCOPED_TRACE(r.exe);
        ASSERT_EQ(start(r.exe), 0) << out;
        EXPECT_EQ(LogName.utf8(), r.prog + ".log");
        EXPECT_EQ(IniName.utf8(), r.prog + ".ini");
        EXPECT_EQ(AllocDir.utf8(), r.allocDir);
        EXPECT_EQ(testfiles::slurp(r.prog + ".ini"), "[KesmInfo]\r\n");
    }
}

TEST_F(KesminfoTest, ProgramNamedWithoutDirectoryUsesTheCurrentOne) {
    fs::current_path(dir);
    ASSERT_EQ(start("duvo686.exe"), 0) << out;
    EXPECT_EQ(AllocDir, ".");
    EXPECT_EQ(IniName, "duvo686.ini");
    EXPECT_EQ(LogName, "duvo686.log");
    EXPECT_EQ(testfiles::slurp(dir / "duvo686.ini"), "[KesmInfo]\r\n");
}

TEST_F(KesminfoTest, FrameworkSettings) {
    const std::string a = "tools";
    struct Row {
        std::string lines;  // of section KesmInfo
        uint8_t wait;
        std::string font, grPath, driver;
        uint8_t mode;
    } rows[] = {
        {"", 40, "cours16.fnt", "", "bgi256", 2},
        {"FontName=+/fonts/cours16.fnt\r\n", 40, a + "/fonts/cours16.fnt", "", "bgi256", 2},
        {"FontName=+\\fonts\\cours16.fnt\r\n", 40, a + "\\fonts\\cours16.fnt", "", "bgi256", 2},
        {"FontName=+cours16.fnt\r\n", 40, a + "cours16.fnt", "", "bgi256", 2},  // no separator added
        {"FontName=my+.fnt\r\nGrPath=+\r\nGrDriverP70=+vesa\r\n", 40, "my+.fnt", a, "+vesa", 2},
        {"GrPath=/opt/bgi\r\nGrDriverP70=vesa\r\nGrModeP70=5\r\nOutWaitState=0\r\n", 0, "cours16.fnt", "/opt/bgi",
         "vesa", 5},
        {"GrModeP70=x3\r\nOutWaitState=1.5\r\n", 40, "cours16.fnt", "", "bgi256", 2},
        {"GrModeP70=$FF\r\nOutWaitState= 255\r\n", 255, "cours16.fnt", "", "bgi256", 255},
        // Outside 0..255: rejected, the default stays.
        {"GrModeP70=256\r\nOutWaitState=-1\r\n", 40, "cours16.fnt", "", "bgi256", 2},
        {"GrModeP70=$FFFFFFFF\r\nOutWaitState=$100\r\n", 40, "cours16.fnt", "", "bgi256", 2},
        {"FontName=\r\nGrDriverP70=\r\n", 40, "", "", "", 2},  // an empty value is a value
    };
    const std::string other = "[Other]\r\nGrModeP70=7\r\nFontName=x\r\n\r\n";
    for (auto& r : rows) {
        SCOPED_TRACE(r.lines);
        std::string file = other + "[KesmInfo]\r\n" + r.lines + (r.lines.empty() ? "" : "\r\n");
        testfiles::put(dir / "duvo686.ini", file);
        ASSERT_EQ(startRelative(), 0) << out;
        EXPECT_EQ(OutWaitState, r.wait);
        EXPECT_EQ(FontName.utf8(), r.font);
        EXPECT_EQ(GrPath.utf8(), r.grPath);
        EXPECT_EQ(GrDriver.utf8(), r.driver);
        EXPECT_EQ(GrMode, r.mode);
        EXPECT_EQ(testfiles::slurp(dir / "duvo686.ini"), file);  // nothing is added to the section
    }
}

TEST_F(KesminfoTest, PlusExpansionIsCutTo60) {
    testfiles::put(dir / "duvo686.ini", "[KesmInfo]\r\nFontName=+/fonts/cours16.fnt\r\n\r\n");
    ASSERT_EQ(start((dir / "duvo686.exe").string()), 0) << out;
    std::string full = dir.string() + "/fonts/cours16.fnt";
    ASSERT_GT(full.size(), 60u);
    EXPECT_EQ(FontName.utf8(), full.substr(0, 60));
}

TEST_F(KesminfoTest, BackslashFontNameOpensThroughTheDosLayer) {
    fs::create_directories(dir / "fonts");
    testfiles::put(dir / "fonts" / "cours16.fnt", "x");
    testfiles::put(dir / "duvo686.ini", "[KesmInfo]\r\nFontName=+\\fonts\\cours16.fnt\r\n\r\n");
    ASSERT_EQ(startRelative(), 0) << out;
    EXPECT_EQ(FontName, "tools\\fonts\\cours16.fnt");
    File f;
    Assign(f, FontName);
    Reset(f, 1);
    EXPECT_EQ(FileSize(f), 1);
    Close(f);
}

TEST_F(KesminfoTest, SettingsFileFailureEndsTheStartUp) {
    fs::create_directory(dir / "duvo686.ini");
    EXPECT_EQ(start((dir / "duvo686.exe").string()), 5);
    EXPECT_EQ(out.rfind("Runtime error 5 at ", 0), 0u) << out;
}

}  // namespace
