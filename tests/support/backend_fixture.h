// A fresh machine on which a test runs ac97regInit and then its own body as the program, with
// the log in a directory of the test's own and standard output captured.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/kesminfo.h"
#include "hw/shared/ac97reg.h"
#include "platform/runtime.h"
#include "tests/support/machine_fixture.h"

inline std::function<void()>& backendBody() {
    static std::function<void()> body;
    return body;
}

struct BackendTest : MachineTest {
    std::string dir;
    std::string program = "duvo";
    std::string out;
    int code = -1;

    void SetUp() override {
        MachineTest::SetUp();
        dir = testfiles::testDir(true).string();
        testfiles::freshDir(dir);
    }
    // Runs body as the program after the start-up's ac97regInit; a fatal log line ends it.
    void run(std::function<void()> body) {
        backendBody() = [this, body] {
            LogName = PString::fromUtf8(dir + "/" + program + ".log");
            ac97regInit();
            body();
        };
        // A wait that never ends would hang the test: the machine is switched off after a minute.
        m->scheduler().at(m->now() + 60 * machine::kSec, [this] { m->powerOff("watchdog", 124); });
        testing::internal::CaptureStdout();
        try {
            code = RunProgram([] { backendBody()(); }, dir + "/" + program + ".exe", {});
        } catch (machine::PowerOff&) {
            code = 124;
        }
        out = testing::internal::GetCapturedStdout();
    }
    bool said(const std::string& s) const { return out.find(s) != std::string::npos; }
    std::string log() const { return testfiles::slurp(dir + "/" + program + ".log"); }
};
