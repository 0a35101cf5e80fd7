// The control panel inside the real program: hot keys and clicks switch the areas, each group
// showing its pressed button.
#include <gtest/gtest.h>

#include "app/ctrl.h"
#include "framework/nibbo.h"
#include "mixer/dvmixr.h"
#include "platform/graph.h"
#include "tests/support/program_fixture.h"
#include "viewer/dvwvvw.h"

namespace {

struct CtrlTest : ProgramTest {};

// Button i: raised at (990, y)-(1014, y + 35), pressed 3 pixels right and down, y = 10 + 55i.
int top(int i) { return 10 + 55 * i; }
bool drawnPressed(int i) { return GetPixel(993, top(i) + 20) == GetMaxColor() - 3 && GetPixel(990, top(i) + 20) == 0; }
bool drawnRaised(int i) { return GetPixel(990, top(i) + 20) == GetMaxColor() && GetPixel(1017, top(i) + 20) == 0; }
std::string clickOn(int i, const char* button = "left") {
    return "mouse 995 " + std::to_string(top(i) + 10) + "\nwait 50ms\nbutton " + button + " down\nwait 50ms\nbutton " +
           button + " up\nwait 100ms\n";
}

bool mixerAreaBlank() {
    for (int y = 10; y <= 439; ++y)
        for (int x = 10; x <= 397; ++x)
            if (GetPixel(x, y) != 0) return false;
    for (auto& a : MouseAreas)
        if (a.Status == sActive && a.x1 <= 397 && a.y1 <= 439) return false;
    return true;
}

TEST_F(CtrlTest, KeysAndClicksSwitchTheMixerPanels) {
    auto r = run([&] {
        EXPECT_EQ(CtrlSelect[unMixr], mixrBlockSelect);
        EXPECT_EQ(CtrlSelect[unWvvw], wvvwBlockSelect);
        for (int i : {1, 5, 7}) EXPECT_TRUE(drawnPressed(i)) << i;
        for (int i : {0, 2, 3, 4, 6}) EXPECT_TRUE(drawnRaised(i)) << i;
        struct Step {
            std::string input;
            uint8_t mode;
            int pressed;
        } steps[] = {
            {"key 3\nwait 100ms\n", 2, 2}, {"key 4\nwait 100ms\n", 3, 3}, {clickOn(1), 1, 1},
            {clickOn(2), 2, 2},           {"key 1\nwait 100ms\n", 0, 0}, {"key 2\nwait 100ms\n", 1, 1},
        };
        for (auto& s : steps) {
            session(s.input);
            EXPECT_EQ(mixrMode, s.mode) << s.input;
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(UnitsModes[i].Active, i == s.pressed) << s.input << " button " << i;
                EXPECT_TRUE(i == s.pressed ? drawnPressed(i) : drawnRaised(i)) << s.input << " button " << i;
            }
            if (s.mode == 0) {
                EXPECT_TRUE(mixerAreaBlank()) << "the mixer area after 1";
            }
            EXPECT_EQ(KeyInResult, 0) << s.input;
        }
        // The viewer's group: "6" hides the viewer area.
        session("key 6\nwait 100ms\n");
        EXPECT_TRUE(UnitsModes[umWvvwOff].Active);
        EXPECT_EQ(GetPixel(405, 10), 0);
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(CtrlTest, WhatDoesNothing) {
    auto r = run([&] {
        struct Row {
            const char* what;
            std::string input;
            uint16_t keyLeft;  // KeyInResult after it
        } rows[] = {
            {"the pressed button's own key", "key 2\nwait 100ms\n", 0x0332},
            {"5", "key 5\nwait 100ms\n", 0x0635},
            {"8", "key 8\nwait 100ms\n", 0x0938},
            {"a right click", clickOn(3, "right"), 0},
            {"a left click on the pressed button", clickOn(1), 0},
        };
        for (auto& row : rows) {
            KeyInResult = 0;
            session(row.input);
            EXPECT_EQ(KeyInResult, row.keyLeft) << row.what;
            EXPECT_EQ(mixrMode, 1) << row.what;
            EXPECT_TRUE(UnitsModes[umMixrVol].Active) << row.what;
            EXPECT_TRUE(drawnPressed(1)) << row.what;
            EXPECT_TRUE(drawnRaised(3)) << row.what;
        }
    });
    EXPECT_EQ(r.code, 0);
}

int editSelections = 0;
uint8_t editMode = 0xFF;

// A click held over a raised button acts once; a group whose unit has not handed over its
// operation switches only its buttons.
TEST_F(CtrlTest, AHeldClickActsOnce) {
    auto r = run([&] {
        CtrlSelect[unEdit] = [](uint8_t mode) {
            ++editSelections;
            editMode = mode;
        };
        session("mouse 995 " + std::to_string(top(6) + 10) + "\nwait 50ms\nbutton left down\nwait 1s\nbutton left up\nwait 100ms\n");
        EXPECT_EQ(editSelections, 1);
        EXPECT_EQ(editMode, 0);
        EXPECT_TRUE(drawnPressed(6));
        EXPECT_TRUE(drawnRaised(7));
        CtrlSelect[unEdit] = nullptr;
        session("key 0\nwait 100ms\n");
        EXPECT_EQ(editSelections, 1);
        EXPECT_TRUE(drawnPressed(7));
        EXPECT_TRUE(drawnRaised(6));
    });
    EXPECT_EQ(r.code, 0);
}

}  // namespace
