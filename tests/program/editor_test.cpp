// The wave editor's form inside the real program: areas by kind, tabs, stepping fields, ruler
// labels, sums and the progress bar, checked through the editor's state and the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/dvedit.h"
#include "editor/dvedit_private.h"
#include "framework/nibbo.h"
#include "platform/bios.h"
#include "platform/graph.h"
#include "tests/support/program_fixture.h"
#include "tests/wave/wave_fixture.h"
#include "viewer/dvwvvw.h"

namespace {

struct EditorTest : ProgramTest {
    void SetUp() override {
        ProgramTest::SetUp();
        cfg.diskFreeKb = 1000;
        boot();
    }
    // A 16-bit stereo source of n frames (i, -i) at 8 kHz.
    void source(const std::string& file, int n, uint32_t freq = 8000) {
        wavetest::Wav w;
        w.freq = freq;
        for (int i = 0; i < n; ++i) w.data += wavetest::pcm16({int16_t(i), int16_t(-i)});
        put(file, w.build());
    }
    void settingsFile(const std::string& text) { put(DUVO_NAME ".ini", text); }
    // A click on the node's place, the hold-off then over.
    void click(uint8_t node) {
        const TEditNode& n = editNodes[node];
        session("click " + std::to_string(n.x + 2) + " " + std::to_string(n.y + 450) + "\nwait 400ms\n");
    }
    static const TMouseAreaRec& area(uint8_t node) { return MouseAreas[editNodes[node].event]; }
    // Whether the text row at y shows text centred on x as the font draws it, and nothing else
    // within the text's cells: they are drawn again with the text alone and compared.
    static bool shows(int x, int y, const PString& text) {
        int cells = int(Length(text));
        for (size_t i = 1; i <= Length(text); ++i) cells -= text[i] == 0xFF ? 2 : 0;
        const int x1 = x - 4 * cells, x2 = x + 4 * cells - 1;
        const uint32_t size = ImageSize(x1, y, x2, y + 15);
        std::vector<uint8_t> shown(size), expected(size);
        MouseOff();
        GetImage(x1, y, x2, y + 15, shown.data());
        SetFillStyle(SolidFill, 0);
        Bar(x1, y, x2, y + 15);
        MessageMode = true;
        TextOutIntroFontXYPS(int16_t(x), int16_t(x), int16_t(y), text);
        MessageMode = false;
        GetImage(x1, y, x2, y + 15, expected.data());
        PutImage(x1, y, shown.data(), CopyPut);
        MouseOn();
        return shown == expected;
    }
    // Runs the program, which ends normally; f begins once the start-up's refresh of the panel
    // and its hold-off are over, as a user's first click would.
    void go(std::function<void()> f, const std::vector<std::string>& params = {}) {
        EXPECT_EQ(run(
                      [&] {
                          session("wait 500ms\n");
                          f();
                      },
                      params)
                      .code,
                  0);
    }
};

struct Rect {
    int x1, y1, x2, y2;
};

TEST_F(EditorTest, AreasCoverTheCaptionAndWhatStandsBesideIt) {
    source("src.wav", 8000);
    settingsFile("[Editor]\r\nTo Name=res.wav\r\nInsert Name=\r\n\r\n");
    go([&] {
        // Tab 0: half widths of 4 pixels a character of the caption and what the kind adds.
        struct Row {
            uint8_t node;
            Rect r;
        } tab0[] = {
            {1, {180 - 48, 522, 180 + 48, 538}},          // "\xFF4Копировать": 12
            {4, {30 - 12, 552, 30 + 12, 568}},            // arrows: 3 whatever the text
            {5, {90 - 72, 552, 90 + 72, 568}},            // "\xFF5Подобие" 9 + 9
            {6, {60 - 12, 577, 60 + 12, 593}},            // position label Top, even spacing
            {12, {660 - 12, 577, 660 + 12, 593}},         // End
            {20, {535 - 56, 682, 535 + 56, 698}},         // "\xFF2Обработать !" 14
            {46, {360 - 4 * (15 + 7), 547, 360 + 4 * (15 + 7), 563}},  // caption 15, "src.wav"
            {47, {230 - 4 * (21 + 7), 657, 230 + 4 * (21 + 7), 673}},  // caption 21, "res.wav"
            {48, {360 - 4 * 18, 607, 360 + 4 * 18, 623}},  // caption 18, no name
        };
        for (auto& row : tab0) {
            const TMouseAreaRec& a = area(row.node);
            EXPECT_EQ(a.Status, sActive) << int(row.node);
            EXPECT_EQ((Rect{a.x1, a.y1, a.x2, a.y2}.x1), row.r.x1) << int(row.node);
            EXPECT_EQ(a.y1, row.r.y1) << int(row.node);
            EXPECT_EQ(a.x2, row.r.x2) << int(row.node);
            EXPECT_EQ(a.y2, row.r.y2) << int(row.node);
            EXPECT_EQ(a.curs, editCursor);
        }
        // Nodes of other tabs and static texts have no place yet.
        for (uint8_t n : {22, 28, 38, 41}) EXPECT_EQ(area(n).x2, 0) << int(n);

        // Tab 1 and tab 3: toggles and numbers add 9, a filter its name and 3, a level
        // control its name and 9.
        click(enTabParams);
        EXPECT_EQ(editTab, 1);
        EXPECT_EQ(area(22).x1, 185 - 4 * (19 + 9));
        EXPECT_EQ(area(24).x2, 185 + 4 * (19 + 9));
        EXPECT_EQ(area(25).x1, 535 - 4 * (11 + 15 + 3));
        EXPECT_EQ(area(1).Status, sUnActive);  // the ranges tab's nodes are off
        click(enTabLoop);
        EXPECT_EQ(area(38).x1, 410 - 4 * (5 + 15 + 9));
        EXPECT_EQ(area(36).x2, 0);  // static text: never an area
    }, {"src.wav"});
}

TEST_F(EditorTest, WithoutFramesTheRulersAreUndrawnButTheirAreasLive) {
    go([&] {
        ASSERT_EQ(wvRlen, 0);
        // Position labels around the x they had last (0 before any drawing), arrows in place.
        for (uint8_t n = 4; n <= 19; ++n) {
            if (n == 5) continue;  // the spacing switch
            EXPECT_EQ(area(n).Status, sActive) << int(n);
            EXPECT_EQ(area(n).x2 - area(n).x1, 24) << int(n);
        }
        EXPECT_EQ(area(6).x1, -2);
        // Nothing drawn where the arrows and the labels stand, no frames.
        for (int y = 549; y <= 571; ++y)
            for (int x = 11; x < 50; ++x) ASSERT_EQ(GetPixel(x, y), 0) << x << "," << y;
        for (int y = 574; y <= 596; ++y)
            for (int x = 11; x < 710; ++x) ASSERT_EQ(GetPixel(x, y), 0) << x << "," << y;
        for (int y = 627; y <= 651; ++y)
            for (int x = 11; x < 710; ++x) ASSERT_EQ(GetPixel(x, y), 0) << x << "," << y;
        // A click on an arrow still steps the boundary.
        click(4);
        EXPECT_EQ(editRange[0], 6);
    });
}

TEST_F(EditorTest, AnEmptyResultDrawsNoRangeLabelsNorTheirFrames) {
    // Both blocks empty (M 1 at Top, M B at End) and no insert: the range labels, never drawn,
    // stand at x 0; a frame there (x -5..25) would reach out of the panel on the left, where no
    // redraw of the panel clears it.
    source("src.wav", 100);
    settingsFile("[Editor]\r\nInsert Name=\r\n\r\n[src.wav]\r\nPos 1=0\r\nPos B=100\r\n\r\n");
    go([&] {
        ASSERT_EQ(wvRlen, 100);
        EXPECT_EQ(editTotal, 0);
        for (uint8_t n = enR1; n <= enR4; ++n) EXPECT_EQ(editNodes[n].x, 0) << int(n);
        for (int y = 626; y <= 652; ++y)
            for (int x = 11; x <= 40; ++x) ASSERT_EQ(GetPixel(x, y), 0) << x << "," << y;
    }, {"src.wav"});
}

TEST_F(EditorTest, TabButtonsShowTheShownTabInGreen) {
    go([&] {
        const uint8_t buttons[5] = {enTabRanges, enTabParams, enTabPlay, enTabLoop, enTabRec};
        for (uint8_t from : {0, 2, 4})
            for (uint8_t to : {1, 3, 0}) {
                click(buttons[from]);
                click(buttons[to]);
                EXPECT_EQ(editTab, to);
                for (int i = 0; i < 5; ++i) EXPECT_EQ(editNodes[buttons[i]].text[2], i == to ? '1' : '5') << i;
            }
        // A click on the shown tab's button draws nothing: a pixel put into the panel stays.
        PutPixel(300, 700, 7);
        click(enTabRanges);
        EXPECT_EQ(GetPixel(300, 700), 7);
        click(enTabParams);
        EXPECT_EQ(GetPixel(300, 700), 0);
    });
}

TEST_F(EditorTest, SteppingFieldsWrapAround) {
    source("src.wav", 100);
    go([&] {
        // R 2 (M 1, at 0) stepped through the positions: never before R 1 (Top), so never reordered.
        click(19);
        EXPECT_EQ(editSelRange, 1);
        for (int want : {0, 6, 5, 4, 3, 2, 1, 0}) {
            click(4);
            EXPECT_EQ(editRange[1], want);
        }
        for (int want : {1, 2, 3, 4, 5, 6, 0}) {
            click(13);
            EXPECT_EQ(editRange[1], want);
        }
        for (int want : {0, 3, 2}) {
            click(14);
            EXPECT_EQ(editSelRange, want);
        }
        for (int want : {3, 0, 1}) {
            click(19);
            EXPECT_EQ(editSelRange, want);
        }
        for (int want : {4, 0, 1, 2, 3}) {
            click(49);
            EXPECT_EQ(editRangeInfo, want);
        }
        for (int want : {1, 2, 0}) {
            click(51);
            EXPECT_EQ(editFreeUnit, want);
        }
        click(5);
        EXPECT_FALSE(editEvenSpacing);
        click(5);
        EXPECT_TRUE(editEvenSpacing);

        click(enTabParams);
        for (int want : {1, 2, 3, 4, 5, 0}) {
            click(25);
            EXPECT_EQ(editConvFilter, want);
        }
        for (int want : {1, 2, 1}) {
            click(22);
            EXPECT_EQ(editConvRate, want);
        }
        for (int want : {0, 1}) {
            click(50);
            EXPECT_EQ(editParamInfo, want);
        }
        click(enTabLoop);
        for (int want : {1, 2, 0}) {
            click(38);
            EXPECT_EQ(ioLoopACL, want);
        }
        click(enTabRec);
        for (int want : {1, 2}) {
            click(42);
            EXPECT_EQ(editRecChanels, want);
        }
        for (int want : {2, 3, 4, 5, 0, 1}) {
            click(45);
            EXPECT_EQ(ioRecACL, want % 3);
        }
    }, {"src.wav"});
}

TEST_F(EditorTest, AHeldButtonStepsEveryFiveTicks) {
    source("src.wav", 100);
    go([&] {
        click(19);  // R 2
        const TEditNode& n = editNodes[13];
        // Held for 26 ticks: the first step at once, then one every 5 ticks.
        session("mouse " + std::to_string(n.x + 2) + " " + std::to_string(n.y + 450) +
                "\nbutton left down\nwait 26ticks\nbutton left up\nwait 400ms\n");
        EXPECT_EQ(editRange[1], (1 + 6) % 7);  // M 1 and six steps: Top
    }, {"src.wav"});
}

TEST_F(EditorTest, RulerLabelsEvenlyOrWhereTheirFramesLie) {
    source("src.wav", 8000);
    settingsFile("[Editor]\r\nInsert Name=ins.wav\r\n\r\n[src.wav]\r\nPos 1=1000\r\nPos 2=3000\r\nPos A=5000\r\nPos B=7000\r\nMarker pos=4000\r\n\r\n");
    source("ins.wav", 2000);
    go([&] {
        // Even: 100 apart in their fixed order; range labels 175 apart.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(editNodes[6 + i].x, 50 + 100 * i);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(editNodes[15 + i].x, 87 + 175 * i);
        click(5);
        // Proportional: position / length of 660 pixels + 20, rounded.
        const int pos[7] = {0, 1000, 3000, 4000, 5000, 7000, 8000};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(editNodes[6 + i].x, int(std::nearbyint(pos[i] / 8000.0 * 660)) + 20) << i;
        // R 1..R 4: Top up to M 1, the insert, M B up to End: 0, 1000, 3000, 4000 of 4000.
        EXPECT_EQ(editTotal, 4000);
        const int rng[4] = {0, 1000, 3000, 4000};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(editNodes[15 + i].x, int(std::nearbyint(rng[i] / 4000.0 * 660)) + 20) << i;
        // A label's frame around its text, the links in blue from R 2 to M 1 and R 3 to M B.
        const uint16_t C = GetMaxColor();
        const int m1 = editNodes[7].x + 10, r2 = editNodes[16].x + 10;
        EXPECT_EQ(GetPixel(m1 - 15, 585), C / 3);
        EXPECT_EQ(GetPixel((m1 + r2) / 2, (593 + 632) / 2), C);
        // The insert's place: a thick cyan line from R 2 to R 3.
        EXPECT_EQ(GetPixel((r2 + editNodes[17].x + 10) / 2, 632), C - 3);
    }, {"src.wav"});
}

TEST_F(EditorTest, SumsCountInsertAndBlocksIn64Bits) {
    // 1.2 GB of headerless 16-bit stereo: 300 million frames, twice in the result (2.4 GB).
    put("big.raw", "");
    std::filesystem::resize_file(dir / "big.raw", 1200000000);
    go(
        [&] {
            ASSERT_EQ(wvRlen, 300000000);
            // R 1..R 4 = Top, End, M A (0), End.
            click(19);
            for (int i = 0; i < 5; ++i) click(13);  // R 2: M 1 -> End
            click(19);
            click(4);  // R 3: M B -> M A
            EXPECT_EQ(editBlock1, 300000000);
            EXPECT_EQ(editBlock2, 300000000);
            EXPECT_EQ(editTotal, 600000000);
            // 2.4 GB, in kilobytes.
            EXPECT_TRUE(shows(230, 682, "\xFF" "1Общий размер: \xFF" "3" "600000000 семплов \xFF" "1/ \xFF" "4 2343750 Кб"));
        },
        {"big.raw", "44100", "2", "2"});
}

TEST_F(EditorTest, AfterCopyOrCutTheInsertCountsNothing) {
    source("src.wav", 8000);
    source("ins.wav", 2000);
    settingsFile("[Editor]\r\nInsert Name=ins.wav\r\n\r\n[src.wav]\r\nPos 1=1000\r\nPos 2=3000\r\nPos A=5000\r\n"
                 "Pos B=7000\r\nMarker pos=4000\r\n\r\n");
    go([&] {
        EXPECT_EQ(editTotal, 1000 + 2000 + 1000);
        for (uint8_t preset : {enCopy, enCut}) {
            // The insert's name back, typed in its box.
            const TEditNode& n = editNodes[48];
            session("click " + std::to_string(n.x + 2) + " " + std::to_string(n.y + 450) +
                    "\nwait 400ms\ntype ins.wav\nkey enter\nwait 400ms\n");
            EXPECT_EQ(editInsertName, TStr("ins.wav"));
            EXPECT_EQ(editTotal, editBlock1 + 2000 + editBlock2);
            click(preset);
            EXPECT_TRUE(editInsertName.empty());
            EXPECT_EQ(wvIlen, 2000);  // the wave data still has the old insert's length
            EXPECT_EQ(editTotal, preset == enCopy ? 6000 : 3000 + 3000);
            // "Вставляемый файл": 0 frames; the result size without it.
            EXPECT_TRUE(shows(230, 682, "\xFF" "1Общий размер: \xFF" "3    6000 семплов \xFF" "1/ \xFF" "4      23 Кб"));
            for (int i = 0; i < 4; ++i) click(49);
            EXPECT_TRUE(shows(230, 682, "\xFF" "1Вставляемый файл: \xFF" "3       0 семплов \xFF" "1/ \xFF" "4       0 Кб"));
            click(49);
        }
    }, {"src.wav"});
}

TEST_F(EditorTest, TheProgressBarStaysInTheEditorPanel) {
    source("src.wav", 100);
    go([&] {
        MouseOff();
        for (int y = 440; y < 722; ++y)
            for (int x = 0; x < 1024; ++x)
                if (x > 710 || y > 712) PutPixel(x, y, 9);
        editProgressTick = {};
        editProgress(1.11f);  // the copy's last report
        for (int y = 440; y < 722; ++y)
            for (int x = 0; x < 1024; ++x)
                if (x > 710 || y > 712) {
                    ASSERT_EQ(GetPixel(x, y), 9) << x << "," << y;
                }
        // The bar reaches the panel's corner.
        int dots = 0;
        for (int y = 700; y <= 712; ++y)
            for (int x = 700; x <= 710; ++x) dots += GetPixel(x, y) == GetMaxColor() - 5;
        EXPECT_GT(dots, 0);
    }, {"src.wav"});
}

TEST_F(EditorTest, WhileACommandRunsNamesAndProcessingAreDeadTheRestLive) {
    source("src.wav", 8000);
    settingsFile("[Editor]\r\nInsert Name=ins.wav\r\nTo Name=out.wav\r\n\r\n");
    source("ins.wav", 1000);
    go([&] {
        editReady = false;  // as inside one of the editor's own commands
        const TEditNode& name = editNodes[47];
        session("click " + std::to_string(name.x + 2) + " " + std::to_string(name.y + 450) +
                "\nwait 400ms\ntype x.wav\nkey enter\nwait 400ms\n");
        EXPECT_EQ(editToName, TStr("out.wav"));  // no box opened
        click(enProcess);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
        click(enCopy);  // the ranges, but not the insert's name
        EXPECT_EQ(editRange[0], 1);
        EXPECT_EQ(editRange[1], 5);
        EXPECT_EQ(editInsertName, TStr("ins.wav"));
        // The busy frame around the tab buttons.
        EXPECT_EQ(GetPixel(300, 452), GetMaxColor() - 2);
        click(enTabRec);
        EXPECT_EQ(editTab, 4);
        click(42);
        EXPECT_EQ(editRecChanels, 1);
        editReady = true;
        click(enTabRanges);
        EXPECT_EQ(GetPixel(300, 452), 0);  // gone with the next redraw
        click(enProcess);
        EXPECT_TRUE(std::filesystem::exists(dir / "out.wav"));
    }, {"src.wav"});
}

TEST_F(EditorTest, HidingThePanelTurnsOffOnlyTheShownTabsAreas) {
    source("src.wav", 100);
    go([&] {
        click(enTabParams);
        click(enTabRanges);  // the parameters tab's areas were turned off when it was left
        EXPECT_EQ(area(22).Status, sUnActive);
        const TMouseAreaRec param = area(22);
        session("mouse 850 600\nwait 100ms\n");  // the cursor off the panel
        editBlockSelect(0);
        EXPECT_EQ(editShown, 0);
        for (int y = 450; y <= 712; ++y)
            for (int x = 10; x <= 710; ++x) ASSERT_EQ(GetPixel(x, y), 0) << x << "," << y;
        for (uint8_t n : {1, 6, 20, 46, 51}) EXPECT_EQ(area(n).Status, sUnActive) << int(n);
        EXPECT_EQ(area(22).x1, param.x1);  // another tab's area keeps what it had
        // The mode in force already: nothing drawn, the cursor left alone.
        PutPixel(300, 600, 7);
        MouseOn();
        const bool shown = NoMouse;
        editBlockSelect(0);
        EXPECT_EQ(GetPixel(300, 600), 7);
        EXPECT_EQ(NoMouse, shown);
        editBlockSelect(1);
        EXPECT_EQ(editTab, 0);
        EXPECT_EQ(area(1).Status, sActive);
        EXPECT_EQ(GetPixel(10, 450), GetMaxColor() - 3);
    }, {"src.wav"});
}

TEST_F(EditorTest, AViewerRedrawRefreshesThePanelOnlyLongAfterTheLastAction) {
    source("src.wav", 8000);
    go([&] {
        // The viewer's "< >" button (410,369): its redraw sets the flag the editor reads.
        const std::string viewerClick = "click 435 370\nwait 200ms\n";
        click(5);  // an editor action...
        click(5);
        PutPixel(300, 700, 7);
        session(viewerClick);  // ...about 11 ticks ago: no refresh
        EXPECT_EQ(GetPixel(300, 700), 7);
        session("wait 1s\n" + viewerClick);  // long after: the panel is drawn again
        EXPECT_EQ(GetPixel(300, 700), 0);
    }, {"src.wav"});
}

}  // namespace

