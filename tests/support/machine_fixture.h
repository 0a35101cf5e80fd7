// A fresh simulated machine for each in-process test.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <memory>

#include "machine/machine.h"
#include "platform/dos.h"
#include "tests/support/files.h"
#include "tests/support/program.h"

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
    // Configuration cycles on bus 0 through CF8h/CFCh, as a BIOS makes them.
    uint32_t configRead(uint8_t dev, uint8_t fn, uint8_t reg, int width) {
        m->ports().write(0xCF8, configAddress(dev, fn, reg), 4);
        return m->ports().read(static_cast<uint16_t>(0xCFC + (reg & 3)), width);
    }
    void configWrite(uint8_t dev, uint8_t fn, uint8_t reg, uint32_t v, int width) {
        m->ports().write(0xCF8, configAddress(dev, fn, reg), 4);
        m->ports().write(static_cast<uint16_t>(0xCFC + (reg & 3)), v, width);
    }
    static uint32_t configAddress(uint8_t dev, uint8_t fn, uint8_t reg) {
        return 0x80000000u | static_cast<uint32_t>(dev) << 11 | static_cast<uint32_t>(fn) << 8 | (reg & 0xFC);
    }
};

// A machine and a directory of files of the test's own (named after the test, so tests running
// in parallel processes never share one), emptied before and removed after the test.
struct MachineDirTest : MachineTest {
    std::filesystem::path dir;
    void SetUp() override {
        MachineTest::SetUp();
        dir = testfiles::testDir();
        testfiles::freshDir(dir);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
        MachineTest::TearDown();
    }
    void put(const std::string& name, const std::string& content) const { testfiles::put(dir / name, content); }
    std::string slurp(const std::string& name) const { return testfiles::slurp(dir / name); }
};
