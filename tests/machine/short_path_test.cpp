// The short paths' count: each fact they take as given moves it when it changes, and only then.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine/short_path.h"
#include "tests/support/machine_fixture.h"

namespace {

using ShortPathTest = MachineTest;

TEST_F(ShortPathTest, EveryChangeOfAFactMovesTheCountAndNothingElseDoes) {
    m->vga().setGraphicsMode(1024, 768, 256);
    m->interrupts().deliver();  // nothing requested: no interrupt to look for
    std::vector<uint8_t> tiles;
    m->vga().takeDirty(tiles);
    machine::Machine other(cfg, machine::Clock::Mode::Virtual);
    struct Row {
        const char* what;
        std::function<void()> act;
        bool moves;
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
        const uint64_t before = machine::gShortPathEpoch;
        row.act();
        EXPECT_EQ(machine::gShortPathEpoch != before, row.moves) << row.what;
    }
    machine::setCurrent(m.get());
}

}  // namespace
