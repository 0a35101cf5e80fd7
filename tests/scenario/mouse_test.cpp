// The mouse on the running program: the software cursor follows the scripted mouse, leaves
// no trace, and draws the trail with "P" and the left button alone.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/scenario/run_test.h"
#include "tests/support/png_image.h"

namespace {

struct Shot {
    int exitCode;
    testpng::Image img;
};

// Runs duvo686 with the script, takes a screenshot at its end and leaves with Esc.
Shot shoot(const std::string& moves, const std::vector<std::string>& params = {"none.wav"},
           const std::string& machine = "") {
    scenario::Run r;
    // A fixed start time and free disk space: the screen shows them.
    auto res = r.run("wait 1s\n" + moves + "wait 50ms\nscreenshot end.png\nkey esc\n", params,
                     "[clock]\nstart = 2026-03-05 09:07:03\n[disk]\nfree-kb = 100000\n" + machine);
    return {res.exitCode, testpng::read(r.path("end.png"))};
}

using testpng::differences;
// The screen above the information bar, which shows the run's own directory.
int differences(const testpng::Image& a, const testpng::Image& b) {
    return differences(a, b, 0, 0, a.width - 1, a.height - 41);
}

TEST(MouseScenario, TheCursorFollowsTheMouseAndLeavesNoTrace) {
    // Two places where only the viewer panel's area lies: the cursor is the standard arrow.
    auto direct = shoot("mouse 600 90\n");
    auto via = shoot("mouse 500 30\nwait 50ms\nmouse 600 90\n");
    auto there = shoot("mouse 500 30\n");
    ASSERT_EQ(direct.exitCode, 0);
    ASSERT_FALSE(direct.img.empty());
    ASSERT_FALSE(via.img.empty());
    ASSERT_FALSE(there.img.empty());
    // Having been at 500,30 first changes nothing of the final screen.
    EXPECT_EQ(differences(direct.img, via.img), 0);
    // The cursor stands in its 17 x 17 box and nowhere else.
    EXPECT_GT(differences(direct.img, there.img, 500, 30, 516, 46), 0);
    EXPECT_GT(differences(direct.img, there.img, 600, 90, 616, 106), 0);
    EXPECT_EQ(differences(direct.img, there.img) - differences(direct.img, there.img, 500, 30, 516, 46) -
                  differences(direct.img, there.img, 600, 90, 616, 106),
              0);
    // Its arrow: the diagonal's middle, with the green and cyan marks at the corner.
    EXPECT_EQ(there.img.at(507, 37), direct.img.at(607, 97));
    EXPECT_FALSE(there.img.at(507, 37) == there.img.at(507, 30));
}

TEST(MouseScenario, WithoutADriverNoCursorIsDrawn) {
    const std::string moves = "mouse 500 300\nbutton left down\nwait 50ms\nmouse 550 300\nbutton left up\n";
    auto none = shoot(moves, {"none.wav", "P"}, "[mouse]\ndriver = no\n");
    auto with = shoot("mouse 550 300\n", {"none.wav"});
    ASSERT_EQ(none.exitCode, 0);
    ASSERT_FALSE(none.img.empty());
    ASSERT_FALSE(with.img.empty());
    // The only difference to a run with a driver is that run's cursor.
    int box = differences(none.img, with.img, 550, 300, 566, 316);
    EXPECT_GT(box, 0);
    EXPECT_EQ(differences(none.img, with.img), box);
}

TEST(MouseScenario, TrailOnlyWithPAndTheLeftButtonAlone) {
    // Four moves with the button held: each move draws the line between the two places
    // before it, so the trail runs one move behind the cursor.
    // The mixer area switched off first ("1"), so the buttons held over it do nothing there.
    auto with = [](const std::string& press) {
        return "key 1\nwait 100ms\nmouse 100 100\nwait 50ms\n" + press + "\nwait 50ms\nmouse 200 100\nwait 50ms\n" +
               "mouse 300 100\nwait 50ms\nmouse 400 100\n";
    };
    auto plain = shoot(with("button right up"), {"none.wav", "P"});
    auto trail = shoot(with("button left down"), {"none.wav", "P"});
    auto both = shoot(with("button left down\nbutton right down"), {"none.wav", "P"});
    auto noP = shoot(with("button left down"), {"none.wav"});
    auto lowP = shoot(with("button left down"), {"none.wav", "p"});
    for (auto* s : {&plain, &trail, &both, &noP, &lowP}) {
        ASSERT_EQ(s->exitCode, 0);
        ASSERT_FALSE(s->img.empty());
    }
    EXPECT_EQ(differences(plain.img, both.img), 0);
    EXPECT_EQ(differences(plain.img, noP.img), 0);
    EXPECT_EQ(differences(plain.img, lowP.img), 0);

    // The trail is in the colour the cursor was drawn in last: the arrow's yellow.
    auto yellow = trail.img.at(407, 107);
    struct Point {
        int x, y;
        bool onTrail;
    } points[] = {
        {0, 0, true},    {50, 50, true},   {100, 100, true}, {150, 100, true}, {250, 100, true},
        {300, 100, true}, {350, 100, false}, {250, 99, false}, {250, 101, false},
    };
    for (auto& p : points) {
        EXPECT_EQ(trail.img.at(p.x, p.y) == yellow, p.onTrail) << p.x << "," << p.y;
        if (p.onTrail) {
            EXPECT_FALSE(plain.img.at(p.x, p.y) == yellow) << p.x << "," << p.y;
        }
    }
    EXPECT_GT(differences(plain.img, trail.img, 0, 0, 300, 100), 300);
    EXPECT_EQ(differences(plain.img, trail.img, 301, 0, 1023, 727 - 1), 0);
}

// INT 33h calls by function from --state-at-exit, and the event mask left at the end.
struct DriverCalls {
    std::map<int, unsigned> calls;
    std::string mask;
};
DriverCalls driverCalls(const std::string& machine) {
    scenario::Run r;
    auto res = r.runWithState("wait 1s\nkey esc\n", {"none.wav"}, machine);
    EXPECT_EQ(res.exitCode, 0) << res.err;
    auto st = r.exitState();
    DriverCalls d;
    d.mask = st["mouse.mask"];
    std::istringstream items(st["mouse.calls"]);
    for (std::string item; items >> item;)
        d.calls[std::stoi(item.substr(0, 2), nullptr, 16)] = static_cast<unsigned>(std::stoul(item.substr(3)));
    return d;
}

TEST(MouseScenario, RangeOnEveryPassAndTheHandlerSwitchedOffAtExit) {
    auto with = driverCalls("");
    auto none = driverCalls("[mouse]\ndriver = no\n");
    // Horizontal range, ratio and vertical range on every pass of the main loop, also without
    // a driver; with one, once more at start-up.
    for (auto* d : {&with, &none}) {
        EXPECT_GT(d->calls[0x07], 10u);
        EXPECT_EQ(d->calls[0x0F], d->calls[0x07]);
        EXPECT_EQ(d->calls[0x08], d->calls[0x07]);
        EXPECT_EQ(d->calls[0x00], 1u);
    }
    // With a driver: the cursor hidden once, the handler installed and, by the exit chain,
    // switched off again.
    EXPECT_EQ(with.calls[0x02], 1u);
    EXPECT_EQ(with.calls[0x0C], 2u);
    EXPECT_EQ(with.mask, "0000");
    EXPECT_EQ(none.calls[0x02], 0u);
    EXPECT_EQ(none.calls[0x0C], 0u);
}

}  // namespace
