// Runs a program in-process on the current machine, capturing its standard output.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime.h"

struct ProgramRun {
    int code = -1;    // exit code
    std::string out;  // standard output
};

inline ProgramRun runCaptured(void (*programMain)(), const std::string& exePath = "/x/p.exe",
                              const std::vector<std::string>& args = {}) {
    testing::internal::CaptureStdout();
    ProgramRun r;
    r.code = RunProgram(programMain, exePath, args);
    r.out = testing::internal::GetCapturedStdout();
    return r;
}
