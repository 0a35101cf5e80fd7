#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/machine_fixture.h"

namespace {

std::string gTrace;
ExitProcType gSaveA, gSaveB, gSaveC;

void exitA() {
    ExitProc = gSaveA;
    gTrace += "A";
}
void exitB() {
    ExitProc = gSaveB;
    gTrace += "B";
    Halt(7);  // a halt inside the chain goes on with the rest
}
void exitC() {
    ExitProc = gSaveC;
    gTrace += "C" + std::to_string(ExitCode);
}
void install() {
    gSaveA = ExitProc;
    ExitProc = exitA;
    gSaveB = ExitProc;
    ExitProc = exitB;
    gSaveC = ExitProc;
    ExitProc = exitC;
}

using RuntimeTest = MachineTest;

TEST_F(RuntimeTest, ExitChainRunsInReverseOnceEachAndSurvivesAHalt) {
    gTrace.clear();
    int code = RunProgram(
        [] {
            install();
            Halt(3);
        },
        "/x/prog.exe", {});
    EXPECT_EQ(gTrace, "C3BA");
    EXPECT_EQ(code, 7);
}

TEST_F(RuntimeTest, NormalEndHasExitCodeZero) {
    gTrace.clear();
    int code = RunProgram([] { install(); }, "/x/prog.exe", {});
    EXPECT_EQ(gTrace, "C0BA");
    EXPECT_EQ(code, 7);  // the halt in exitB sets it
    EXPECT_EQ(RunProgram([] {}, "/x/prog.exe", {}), 0);
}

TEST_F(RuntimeTest, RunErrorReportsCodeAndAddressAfterTheChain) {
    auto [code, out] = runCaptured([] { RunError(201); }, "/x/prog.exe");
    EXPECT_EQ(code, 201);
    EXPECT_TRUE(ErrorAddrSet);
    EXPECT_NE(ErrorAddr, 0u);
    ASSERT_EQ(out.rfind("Runtime error 201 at ", 0), 0u) << out;
    EXPECT_EQ(out.size(), std::string("Runtime error 201 at 0000:0000.\n").size()) << out;
    EXPECT_EQ(out.substr(25, 1), ":");
    EXPECT_EQ(out.substr(30), ".\n");
}

TEST_F(RuntimeTest, HaltPrintsNothing) {
    auto run = runCaptured([] { Halt(255); }, "/x/prog.exe");
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(ErrorAddrSet);
}

// CR LF becomes the terminal's line end, also split over two writes; a CR at the very end of
// the output still reaches it.
TEST_F(RuntimeTest, StandardOutputLineEndsAndALastCarriageReturn) {
    using Proc = void (*)();
    struct Row {
        Proc proc;
        const char* out;
    } rows[] = {
        {[] { OutWrite("a\r\nb\rc"); }, "a\nb\rc"},
        {[] {
             OutWrite("a\r");
             OutWrite("\nb");
         },
         "a\nb"},
        {[] { OutWrite("a\r"); }, "a\r"},
    };
    for (auto& r : rows) {
        auto run = runCaptured(r.proc, "/x/prog.exe");
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, r.out);
    }
}

TEST_F(RuntimeTest, ParametersAreCp866AndZeroIsTheProgram) {
    static std::string seen;
    RunProgram(
        [] {
            seen = std::to_string(ParamCount()) + "|" + ParamStr(0).str() + "|" + ParamStr(1).str() + "|" +
                   ParamStr(2).utf8() + "|" + ParamStr(3).str();
        },
        "/opt/du.vo/duvo686", {"a.wav", "Запись"});
    EXPECT_EQ(seen, "2|/opt/du.vo/duvo686.exe|a.wav|Запись|");
}

TEST_F(RuntimeTest, NoCoprocessorStopsAtOnce) {
    cfg.fpu = false;
    boot();
    bool ran = false;
    static bool* flag;
    flag = &ran;
    auto run = runCaptured([] { *flag = true; }, "/x/prog.exe");
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(run.out, "Numeric co-processor required\n");
    EXPECT_FALSE(ran);
}

TEST_F(RuntimeTest, RandomFollowsItsSeed) {
    RandSeed = 1;
    uint16_t a = Random(1000), b = Random(1000);
    RandSeed = 1;
    EXPECT_EQ(Random(1000), a);
    EXPECT_EQ(Random(1000), b);
    for (int i = 0; i < 1000; ++i) EXPECT_LT(Random(7), 7);
}

}  // namespace
