// A fresh simulated machine for each in-process test.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "machine/machine.h"
#include "platform/dos.h"

struct MachineTest : testing::Test {
    machine::MachineConfig cfg = machine::defaultConfig(machine::Deliverable::Via686);
    std::unique_ptr<machine::Machine> m;

    // Tests that need other settings change cfg and call boot() again.
    void boot() {
        m.reset();
        m = std::make_unique<machine::Machine>(cfg, machine::Clock::Mode::Virtual);
        machine::setCurrent(m.get());
        HeapReset();
    }
    void SetUp() override {
        cfg.clockStart = "2026-03-05 09:07:03";
        boot();
    }
    void TearDown() override {
        machine::setCurrent(nullptr);
        m.reset();
    }
};
