// The short paths' disarm: each fact they take as given calls it when it changes, and only then.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine/short_path.h"
#include "tests/support/machine_fixture.h"

namespace {

int gDisarms = 0;

struct ShortPathTest : MachineTest {
    void (*owner)() = nullptr;
    void SetUp() override {
        MachineTest::SetUp();
        owner = machine::gDisarmShortPaths;
        machine::gDisarmShortPaths = [] { ++gDisarms; };
    }
    void TearDown() override {
        machine::gDisarmShortPaths = owner;
        MachineTest::TearDown();
    }
};

TEST_F(ShortPathTest, EveryChangeOfAFactDisarmsThemAndNothingElseDoes) {
    m->vga().setGraphicsMode(1024, 768, 256);
    m->interrupts().deliver();  // nothing requested: no request may stand
    std::vector<uint8_t> tiles;
    m->vga().takeDirty(tiles);
    machine::Machine other(cfg, machine::Clock::Mode::Virtual);
    struct Row {
        const char* what;
        std::function<void()> act;
        bool disarms;
    } rows[] = {
        {"a stall", [&] { m->stall(5 * machine::kMs); }, true},
        {"the same stall again", [&] { m->stall(5 * machine::kMs); }, false},
        {"the stall taken", [&] { m->charge(machine::cost::kCall); }, true},
        {"an interrupt request", [&] { m->interrupts().requestIrq(14); }, true},
        {"a tile marked after the host took them", [&] { m->vga().notePixel(3, 3); }, true},
        {"another pixel of a marked screen", [&] { m->vga().notePixel(40, 40); }, false},
        {"the host takes the tiles", [&] { m->vga().takeDirty(tiles); }, true},
        {"nothing marked for the host to take", [&] { m->vga().takeDirty(tiles); }, false},
        {"a mode of another size", [&] { m->vga().setGraphicsMode(640, 480, 16); }, true},
        {"text mode", [&] { m->vga().setTextMode(); }, true},
        {"text mode again", [&] { m->vga().setTextMode(); }, false},
        {"another machine current", [&] { machine::setCurrent(&other); }, true},
        {"the same machine current again", [&] { machine::setCurrent(&other); }, false},
        {"a register of nothing the paths rely on", [&] { m->ports().write(0x70, 0x0A, 1); }, false},
    };
    for (auto& row : rows) {
        const int before = gDisarms;
        row.act();
        EXPECT_EQ(gDisarms != before, row.disarms) << row.what;
    }
    machine::setCurrent(m.get());
}

}  // namespace
