// The real program in-process, for tests in tests/program/ (their binary links app/ with one
// back-end and codec profile): a fresh machine, a directory holding the program's files, the
// real start-up, then whatever the test does as the program would, driven by a script on the
// machine's clock and the main loop's own pass.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/duvo.h"
#include "framework/kesmora.h"
#include "host/script.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_image.h"

struct ProgramTest : MachineDirTest {
    std::optional<testfiles::WorkingDir> cwd;
    static inline std::function<void()> body;

    void SetUp() override {
        MachineDirTest::SetUp();
        // The font and the display driver are found in the current directory.
        for (const char* f : {"cours16.fnt", "bgi256.bgi"})
            std::filesystem::copy_file(std::filesystem::path(DUVO_BIN_DIR) / f, dir / f);
        cwd.emplace(dir);
        // Each run builds its idle chain afresh from the framework's own link, as a program start does.
        FullingTime = KesmoraBG;
    }
    void TearDown() override {
        body = nullptr;
        cwd.reset();
        MachineDirTest::TearDown();
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    PString name(const std::string& n) const { return PString::fromUtf8(path(n)); }
    // The program file's path: its settings file and log are beside it.
    std::string exe() const { return path(DUVO_NAME); }
    std::string settings() const { return slurp(DUVO_NAME ".ini"); }

    // Runs the program: the real start-up, then f, then the exit chain (f may end with
    // ProgramLoop to leave through Esc as the program does).
    ProgramRun run(std::function<void()> f, const std::vector<std::string>& params = {}) {
        body = std::move(f);
        return runCaptured(
            [] {
                ProgramStartup();
                body();
            },
            exe(), params);
    }
    // Inside run: the script on the machine's clock, with main-loop passes until its last
    // line and last wait are over. Screenshots land in the test's directory.
    void session(const std::string& script) {
        host::ScriptRunner runner(*m, host::parseScript(script, "session"));
        const machine::Time end = m->now() + runner.endTime();
        runner.start();
        while (!runner.done() || m->now() < end) ProgramPass();
    }
    testpng::Image shot(const std::string& file) const { return testpng::read(path(file)); }
};
