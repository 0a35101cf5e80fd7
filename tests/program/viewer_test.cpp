// The wave viewer inside the real program: the panel, its texts and bar, the wave window, the
// per-file settings.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/kesmora.h"
#include "platform/graph.h"
#include "tests/program/viewer_fixture.h"

namespace viewertest {
namespace {

#define ESC(d) "\xFF" #d

TEST_F(ViewerTest, AtStartUpThePanelShowsItsFramesAndButtonsWithoutTexts) {
    auto r = run([&] {
        for (int i = 0; i < 19; ++i) {
            const TMouseAreaRec& a = MouseAreas[wvvw.Areas[i]];
            EXPECT_EQ(wvvw.Areas[i], i);
            EXPECT_EQ(a.Status, sActive);
            EXPECT_EQ(a.x1, kAreas[i].x1) << i;
            EXPECT_EQ(a.y1, kAreas[i].y1) << i;
            EXPECT_EQ(a.x2, kAreas[i].x2) << i;
            EXPECT_EQ(a.y2, kAreas[i].y2) << i;
        }
        const MouseCursorType cursors[19] = {
            StandartMouseCursor, wvvwCurScroll, wvvwCurScroll, wvvwCurZoom, wvvwCurZoom, wvvwCurMarker,
            wvvwCurMarker, wvvwCurPreset, wvvwCurPreset, wvvwCurAll, wvvwCurChannel, wvvwCurChannel,
            wvvwCurLines, wvvwCurMarker, wvvwCurMarker, wvvwCurPreset, wvvwCurPreset, wvvwCurScroll,
            StandartMouseCursor};
        for (int i = 0; i < 19; ++i) EXPECT_EQ(MouseAreas[wvvw.Areas[i]].curs, cursors[i]) << i;
        Frame f = frame();
        // Frames: the panel in blue, the window in yellow; each button's frame in its colour.
        for (int x = 405; x <= 980; ++x) ASSERT_EQ(f.at(x, 10), C) << x;
        for (int y = 148; y <= 364; ++y) ASSERT_EQ(f.at(410, y), C - 4) << y;
        const int k[17] = {1, 1, 2, 0, 3, 3, 4, 4, 3, 2, 2, 1, 3, 3, 4, 4, 4};
        for (int i = 0; i < 17; ++i) {
            const Rect& b = kAreas[1 + i];
            EXPECT_EQ(f.at(b.x1, b.y1 + 9), C - k[i]) << i;
            EXPECT_EQ(f.at(b.x2, b.y2 - 1), C - k[i]) << i;
        }
        // The labels, centred, in the frame colour unless they choose their own.
        const char* labels[16] = {"< >", "<< >>", "Zoom \x1B\x1A", "Zoom \x12", ESC(1) "M 1", ESC(3) "M A", "F 1",
                                  "F 2", "All", ESC(4) "Left", ESC(3) "Right", "Lines", ESC(2) "M 2", ESC(4) "M B",
                                  "F 3", "F 4"};
        for (int i = 0; i < 16; ++i) {
            PString s = PString::fromBytes(labels[i]);
            int cells = static_cast<int>(Length(s)) - 2 * (s[1] == 0xFF);
            const Rect& b = kAreas[1 + i];
            EXPECT_TRUE(fontTextAt(f, b.x1 + 32 - 4 * cells, b.y1 + 2, s, C - k[i])) << i;
        }
        // No file: no texts, an empty window.
        for (int y = 15; y < 143; ++y)
            for (int x = 406; x < 980; ++x) ASSERT_EQ(f.at(x, y), 0) << x << "," << y;
        for (int y = 149; y <= 363; ++y)
            for (int x = 411; x <= 974; ++x) ASSERT_EQ(f.at(x, y), 0) << x << "," << y;
        EXPECT_FALSE(wvvwWaveWasReBuild);
    });
    EXPECT_EQ(r.code, 0);
    // No file shown ("*.*"): its section stays empty at exit; the editor keeps its names.
    EXPECT_EQ(settings(), "[KesmInfo]\r\n[Editor]\r\nBase Name=*.*\r\nInsert Name=noname2.wav\r\nTo Name=noname1.wav\r\n"
                          "Recording Freq=44100\r\n\r\n[*.*]\r\n");
}

// Column 1 at x 410 and column 2 at x 692, lines 16 pixels apart from y 15.
void expectColumns(const Frame& f, const std::vector<PString>& one, const std::vector<PString>& two) {
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_TRUE(fontTextAt(f, 410, 15 + 16 * static_cast<int>(i), one[i], 0)) << "column 1 line " << i + 1;
    for (size_t i = 0; i < two.size(); ++i)
        EXPECT_TRUE(fontTextAt(f, 692, 15 + 16 * static_cast<int>(i), two[i], 0)) << "column 2 line " << i + 1;
}

TEST_F(ViewerTest, AFileSeenFirstGetsTheDefaultsAndItsTextsCellByCell) {
    writeFixture("a.wav");
    auto r = run([&] {
        open("a.wav");
        EXPECT_FLOAT_EQ(wvvw.ScaleX, 565.0f / 44100);
        const float px[5] = {0, 565.0f / 44100 * 2, 565.0f / 44100 / 2, 5, 10};
        const int32_t py[5] = {0, 1, 4, 16, 256};
        for (int n = 1; n <= 4; ++n) {
            EXPECT_FLOAT_EQ(wvvw.PresetX[n], px[n]) << n;
            EXPECT_EQ(wvvw.PresetY[n], py[n]) << n;
        }
        EXPECT_EQ(wvvw.ScaleY, 1);
        EXPECT_EQ(wvvwT1, 0);
        EXPECT_EQ(wvvwM1, 0);
        EXPECT_EQ(wvvwT2, kFrames);  // 7FFFFFFFh limited to the end
        EXPECT_EQ(wvvwM2, kFrames);
        EXPECT_EQ(wvvwPos, 0);
        EXPECT_TRUE(wvvwWaveWasReBuild);
        expectColumns(frame(),
                      {ESC(0) "Файл: \"" ESC(2) "a.wav" ESC(0) "\"", ESC(0) "Размер       :   441000 /   10.000",
                       ESC(0) "Частота      :    44100", ESC(0) "Число каналов:        2",
                       ESC(0) "Бит / канал  :       16",
                       ESC(2) "Объем окна X : " ESC(3) "   44100" ESC(2) " / " ESC(1) "    0: 1",
                       ESC(2) "Увеличение Y : " ESC(5) "       1",
                       ESC(0) "[" ESC(0) "Неизм " ESC(2) "Изм   : " ESC(1) "Сек " ESC(3) "Семплы " ESC(4) "Кб " ESC(5)
                              "Абс" ESC(0) "]"},
                      {ESC(2) "Позиция окна: " ESC(3) "       0" ESC(2) " / " ESC(1) "    0: 0",
                       ESC(2) "Маркер " ESC(1) "1    " ESC(2) ": " ESC(3) "       0" ESC(2) " / " ESC(1) "    0: 0",
                       ESC(2) "Маркер " ESC(2) "2    " ESC(2) ": " ESC(3) "  441000" ESC(2) " / " ESC(1) "    0:10",
                       ESC(2) "Интервал 1-2: " ESC(4) "    1723" ESC(2) " / " ESC(1) "    0:10",
                       ESC(2) "Маркер " ESC(3) "A    " ESC(2) ": " ESC(3) "       0" ESC(2) " / " ESC(1) "    0: 0",
                       ESC(2) "Маркер " ESC(4) "B    " ESC(2) ": " ESC(3) "  441000" ESC(2) " / " ESC(1) "    0:10",
                       ESC(2) "Интервал A-B: " ESC(4) "    1723" ESC(2) " / " ESC(1) "    0:10",
                       ESC(2) "Интервал 1-B: " ESC(4) "    1723" ESC(2) " / " ESC(1) "    0:10"});
        // Marker 1 and 2 at 0 and one second: 172 kilobytes (172.27) and one second; marker B
        // before marker 1 gives negative intervals; Scroll Lock switches every time text.
        wvvwT2 = 44100;
        wvvwM2 = 1000;
        wvvwT1 = 45100;
        m->keyboard().setFlagsLow(0x10);
        wvvwNewPos(0, true);
        expectColumns(frame(), {},
                      {ESC(2) "Позиция окна: " ESC(3) "       0" ESC(2) " / " ESC(1) "   0.000",
                       ESC(2) "Маркер " ESC(1) "1    " ESC(2) ": " ESC(3) "   45100" ESC(2) " / " ESC(1) "   1.023",
                       ESC(2) "Маркер " ESC(2) "2    " ESC(2) ": " ESC(3) "   44100" ESC(2) " / " ESC(1) "   1.000",
                       ESC(2) "Интервал 1-2: " ESC(4) "      -4" ESC(2) " / " ESC(1) "  -0.023",
                       ESC(2) "Маркер " ESC(3) "A    " ESC(2) ": " ESC(3) "       0" ESC(2) " / " ESC(1) "   0.000",
                       ESC(2) "Маркер " ESC(4) "B    " ESC(2) ": " ESC(3) "    1000" ESC(2) " / " ESC(1) "   0.023",
                       ESC(2) "Интервал A-B: " ESC(4) "       4" ESC(2) " / " ESC(1) "   0.023",
                       ESC(2) "Интервал 1-B: " ESC(4) "    -172" ESC(2) " / " ESC(1) "  -1.000"});
        wvvwT1 = 0;
        m->keyboard().setFlagsLow(0);
        wvvwNewPos(0, true);
        EXPECT_TRUE(fontTextAt(frame(), 692, 15 + 16 * 3,
                               ESC(2) "Интервал 1-2: " ESC(4) "     172" ESC(2) " / " ESC(1) "    0: 1", 0));
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(ViewerTest, TheTwentyKeysInOrderAtExitAndBackInTheNextRun) {
    writeFixture("a.wav");
    auto first = run([&] { open("a.wav"); });
    EXPECT_EQ(first.code, 0);
    // Behind the editor's section and the viewer's of the file the program started with (none).
    EXPECT_EQ(settings(),
              "[KesmInfo]\r\n[Editor]\r\nBase Name=*.*\r\nInsert Name=noname2.wav\r\nTo Name=noname1.wav\r\n"
              "Recording Freq=44100\r\n\r\n[*.*]\r\n"
              "[a.wav]\r\nScale X=13\r\nF 1 X=26\r\nF 2 X=6\r\nF 3 X=5000\r\nF 4 X=10000\r\nScale Y=1\r\nF 1 Y=1\r\n"
              "F 2 Y=4\r\nF 3 Y=16\r\nF 4 Y=256\r\nPos 1=0\r\nPos 2=441000\r\nPos A=0\r\nPos B=441000\r\n"
              "Marker pos=0\r\nShow wave=1\r\nShow all samples=0\r\nShow left samples=1\r\n"
              "Show right samples=1\r\nShow lines=1\r\n\r\n");
    auto second = run([&] {
        open("a.wav");
        // Three decimals: 13 comes back as 0.013, a window of 565 / 0.013 frames.
        EXPECT_FLOAT_EQ(wvvw.ScaleX, 0.013f);
        EXPECT_FLOAT_EQ(wvvw.PresetX[2], 0.006f);
        wvvwT1 = 100;
        wvvwT2 = 200;
        wvvwM1 = -300;  // taken as it is
        wvvwM2 = 400;
        wvvwPos = 500;
        wvvw.ScaleY = 64;
        wvvw.PresetX[1] = 0.0625f;  // 62.5: stored rounded to even
        wvvw.PresetX[3] = 2.0004f;  // 2000.4: stored rounded
        wvvw.PresetY[4] = 7;
        wvvw.ShowAll = true;
        wvvw.ShowLeft = false;
    });
    EXPECT_EQ(second.code, 0);
    auto third = run([&] {
        // Another file without a section inherits the switches; its other keys take the defaults.
        writeFixture("b.wav", 1000);
        open("a.wav");
        open("b.wav");
        EXPECT_TRUE(wvvw.ShowAll);
        EXPECT_FALSE(wvvw.ShowLeft);
        EXPECT_EQ(wvvw.ScaleY, 1);
        EXPECT_EQ(wvvwT2, 1000);
        open("a.wav");
        EXPECT_EQ(wvvwT1, 100);
        EXPECT_EQ(wvvwT2, 200);
        EXPECT_EQ(wvvwM1, -300);
        EXPECT_EQ(wvvwM2, 400);
        EXPECT_EQ(wvvwPos, 500);
        EXPECT_EQ(wvvw.ScaleY, 64);
        EXPECT_FLOAT_EQ(wvvw.PresetX[3], 2.0f);
        EXPECT_FLOAT_EQ(wvvw.PresetX[1], 0.062f);
        EXPECT_EQ(wvvw.PresetY[4], 7);
        EXPECT_TRUE(wvvw.ShowAll);
        EXPECT_FALSE(wvvw.ShowLeft);
    });
    EXPECT_EQ(third.code, 0);
    EXPECT_NE(settings().find("[a.wav]\r\nScale X=13\r\nF 1 X=62\r\nF 2 X=6\r\nF 3 X=2000\r\nF 4 X=10000\r\n"
                              "Scale Y=64\r\nF 1 Y=1\r\nF 2 Y=4\r\nF 3 Y=16\r\nF 4 Y=7\r\nPos 1=100\r\nPos 2=200\r\n"
                              "Pos A=-300\r\nPos B=400\r\nMarker pos=500\r\nShow wave=1\r\nShow all samples=1\r\n"
                              "Show left samples=0\r\n"),
              std::string::npos)
        << settings();
    EXPECT_NE(settings().find("[b.wav]\r\nScale X=13\r\n"), std::string::npos) << settings();
}

// A marker or position beyond the file, markers beyond the end pulled back, missing and bad keys.
TEST_F(ViewerTest, StoredValuesAreTakenAsTheyStandExceptBeyondTheEnd) {
    writeFixture("a.wav");
    presetSection("a.wav",
                  "Scale X=x\r\nPos 1=-5\r\nPos 2=9999999\r\nPos A=$10\r\nPos B= 7\r\nMarker pos=12 \r\n"
                  "Show wave=0\r\nShow lines=abc\r\n\r\n");
    auto r = run([&] {
        open("a.wav");
        EXPECT_FLOAT_EQ(wvvw.ScaleX, 565.0f / 44100);  // not a number: the default
        EXPECT_EQ(wvvwT1, -5);
        EXPECT_EQ(wvvwT2, kFrames);
        EXPECT_EQ(wvvwM1, 16);
        EXPECT_EQ(wvvwM2, 7);
        EXPECT_EQ(wvvwPos, 0);  // a trailing blank: not a number
        EXPECT_FALSE(wvvw.ShowWave);
        EXPECT_TRUE(wvvw.ShowLines);  // not a number: unchanged
    });
    EXPECT_EQ(r.code, 0);
}

// Names that a section header cannot hold, or that name one of the program's own sections, keep
// settings of their own.
TEST_F(ViewerTest, EveryFileKeepsItsOwnSectionWhateverItsName) {
    // Two deep paths sharing their first 30 characters, one with a carriage return, one with
    // 1Ah, and one named like the editor's section.
    const std::string deep = "recordings-of-the-chip-lab-2026/";
    std::filesystem::create_directories(dir / deep);
    const std::vector<std::string> files = {deep + "take-a.wav", deep + "take-b.wav", "cr\rname.wav", "eof\x1Aname.wav",
                                            "Editor"};
    for (auto& f : files) writeFixture(f, 5000);
    auto first = run([&] {
        for (size_t i = 0; i < files.size(); ++i) {
            openName(PString::fromBytes(files[i]));
            wvvwT1 = static_cast<int32_t>(100 + i);
        }
    });
    EXPECT_EQ(first.code, 0);
    const std::string ini = settings();
    // The editor's section holds the editor's keys alone.
    const size_t editor = ini.find("[Editor]\r\n");
    ASSERT_NE(editor, std::string::npos) << ini;
    EXPECT_EQ(ini.substr(editor, ini.find("\r\n[", editor + 1) - editor).find("Pos 1="), std::string::npos) << ini;
    EXPECT_EQ(ini.find('\x1A'), std::string::npos);
    auto second = run([&] {
        for (size_t i = 0; i < files.size(); ++i) {
            openName(PString::fromBytes(files[i]));
            EXPECT_EQ(wvvwT1, static_cast<int32_t>(100 + i)) << files[i];
        }
    });
    EXPECT_EQ(second.code, 0);
}

TEST_F(ViewerTest, AFileWithoutFramesLeavesItsStoredSettingsAlone) {
    const std::string stored = "Scale X=100\r\nPos 1=123\r\nPos 2=4567\r\nMarker pos=89\r\n\r\n";
    presetSection("gone.wav", stored);
    writeFixture("a.wav");
    auto r = run([&] {
        open("gone.wav");
        EXPECT_EQ(wvvwT1, 0);  // pulled to the empty file's end
        open("a.wav");
        open("gone.wav");
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(settings().find("[" + wvvwSectionName(PString("gone.wav")).str() + "]\r\n" + stored), std::string::npos)
        << settings();
}

TEST_F(ViewerTest, ZoomsAndMagnificationsThatCannotBeDrawnAreLimitedWhenLoaded) {
    writeFixture("a.wav");
    struct Row {
        const char* keys;
        float scaleX;
        int32_t scaleY;
    } rows[] = {
        {"Scale X=0\r\nScale Y=0\r\n", 0.001f, 1},
        {"Scale X=-5000\r\nScale Y=-3\r\n", 0.001f, 1},
        {"Scale X=2147483647\r\nScale Y=2147483647\r\n", 565.0f, 65535},
        {"Scale X=1\r\nScale Y=65535\r\n", 0.001f, 65535},
    };
    for (const Row& row : rows) {
        presetSection("a.wav", std::string(row.keys) + "\r\n");
        auto r = run([&] {
            open("a.wav");
            EXPECT_FLOAT_EQ(wvvw.ScaleX, row.scaleX) << row.keys;
            EXPECT_EQ(wvvw.ScaleY, row.scaleY) << row.keys;
            EXPECT_TRUE(wvvwWaveWasReBuild);
        });
        EXPECT_EQ(r.code, 0) << r.out;
    }
}

TEST_F(ViewerTest, HandEditedExtremesGiveTextsAndMovesWithoutWrapping) {
    writeFixture("a.wav");
    presetSection("a.wav",
                  "Pos 1=-2147483648\r\nPos 2=2147483647\r\nPos A=-2147483648\r\nPos B=2147483647\r\n"
                  "Marker pos=-2147483648\r\n\r\n");
    auto r = run([&] {
        open("a.wav");
        EXPECT_EQ(wvvwPos, INT32_MIN);
        // Intervals in 64 bits: marker B (the end) minus marker 1 (-2^31) is 2^31 + 441000 frames.
        const long double frames = 2147483648.0L + kFrames;
        EXPECT_TRUE(fontTextAt(frame(), 692, 15 + 16 * 7,
                               ESC(2) "Интервал 1-B: " ESC(4) + ValToStr(frames * 4 / 1024, 0x78) + ESC(2) " / " +
                                   wvvwSec2Str(frames / 44100),
                               0));
        // "<< >>" left from -2^31: 100 frames further back, then limited to the start.
        session(click(waScroll100));
        EXPECT_EQ(wvvwPos, 0);
        wvvwT1 = INT32_MAX;
        session(click(waM2, "left"));  // marker 1 after the position: the pair is reordered
        EXPECT_EQ(wvvwT1, 0);
        EXPECT_EQ(wvvwT2, INT32_MAX);
        session(click(waM2, "right"));
        EXPECT_EQ(wvvwPos, kFrames);
    });
    EXPECT_EQ(r.code, 0);
}

// Values of eleven characters (hand-edited extremes) give lines longer than column 2: they end
// inside the panel's frame, and when the values shorten the blanking of the old tails leaves
// the frame as it was.
TEST_F(ViewerTest, LongValuesAndTheirBlankingStayInsideThePanelFrame) {
    writeFixture("a.wav");
    presetSection("a.wav", "Pos 1=-2147483648\r\nPos A=-2147483648\r\nMarker pos=-2147483648\r\n\r\n");
    auto r = run([&] {
        open("a.wav");
        auto frameStands = [&](const char* when) {
            Frame f = frame();
            for (int y = 10; y <= 440; ++y) ASSERT_EQ(f.at(980, y), C) << when << ": y " << y;
        };
        EXPECT_TRUE(fontTextAt(frame(), 692, 15, ESC(2) "Позиция окна: " ESC(3) "-2147483648" ESC(2) " / ", 0));
        frameStands("long values");
        wvvwT1 = 0;
        wvvwM1 = 0;
        wvvwNewPos(0, true);
        frameStands("after they shortened");
        EXPECT_TRUE(fontTextAt(frame(), 692, 15, ESC(2) "Позиция окна: " ESC(3) "       0" ESC(2) " / " ESC(1) "    0: 0", 0));
    });
    EXPECT_EQ(r.code, 0);
}

// ---- the overview bar ----

TEST_F(ViewerTest, TheBarShowsThePositionBlockAndTheMarkerTicks) {
    writeFixture("a.wav");
    auto r = run([&] {
        open("a.wav");
        auto column = [](const Frame& f, int x) {
            std::vector<uint8_t> c;
            for (int y = 416; y <= 434; ++y) c.push_back(f.at(x, y));
            return c;
        };
        auto solid = [](uint8_t v) { return std::vector<uint8_t>(19, v); };
        auto midline = [](uint8_t v) {
            std::vector<uint8_t> c(19, 0);
            c[425 - 416] = v;
            return c;
        };
        // Position 0: the block covers 416-420; markers 1 and A at 0 (A drawn last) and 2 and B
        // at the end (B drawn last) have their ticks at 418 and 967.
        Frame f = frame();
        for (int x : {416, 417, 419, 420}) EXPECT_EQ(column(f, x), solid(C - 5)) << x;
        EXPECT_EQ(column(f, 418), solid(C - 3));
        EXPECT_EQ(column(f, 967), solid(C - 4));
        for (int x : {421, 600, 966, 968, 969}) EXPECT_EQ(column(f, x), midline(C / 2)) << x;
        // Position at the end: 965-969; marker 1 at 1/4 of the file: 418 + 137.25.
        wvvwT1 = kFrames / 4;
        wvvwNewPos(kFrames, true);
        f = frame();
        for (int x : {965, 966, 968, 969}) EXPECT_EQ(column(f, x), solid(C - 5)) << x;
        EXPECT_EQ(column(f, 967), solid(C - 4));
        EXPECT_EQ(column(f, 555), solid(C - 1));
        EXPECT_EQ(column(f, 418), solid(C - 3));
        for (int x : {416, 417, 419, 420}) EXPECT_EQ(column(f, x), midline(C / 2)) << x;
        // Values beyond the file stay inside the bar: the button around it is untouched.
        Frame before = frame();
        wvvwT1 = -5000;
        wvvwM2 = kFrames + 9000;
        wvvwNewPos(kFrames + 20000, false);
        f = frame();
        for (int y = 410; y <= 440; ++y)
            for (int x = 400; x <= 1023; ++x)
                if (x < 416 || x > 969 || y < 416 || y > 434) {
                    ASSERT_EQ(f.at(x, y), before.at(x, y)) << x << "," << y;
                }
    });
    EXPECT_EQ(r.code, 0);
}

// ---- the wave window ----

TEST_F(ViewerTest, TheLoudFrameShowsAtTheColumnAndRowOfItsPeak) {
    writeFixture("a.wav");
    struct Row {
        const char* scaleX;
        int32_t pos;
        int column;  // where the loud frame's dot stands
    } rows[] = {
        // One pixel a frame: start = pos - 281, every frame its own column.
        {"1000", 100100, kLoud - (100100 - 281)},
        // Two frames a column, rounding to even: the columns start at offsets 561, 563 (x 281.5
        // goes to 282), 566...; the loud frame at offset 565 is the third frame of column 282,
        // so its peak shows in the next column.
        {"500", 99999, 283},
    };
    for (const Row& row : rows) {
        presetSection("a.wav", std::string("Scale X=") + row.scaleX + "\r\nMarker pos=" + std::to_string(row.pos) + "\r\n\r\n");
        auto r = run([&] {
            open("a.wav");
            Frame f = frame();
            // 30000 / 321.25 = 93.4 and 20000 / 321.25 = 62.3 rows above the zero line (102).
            EXPECT_EQ(win(f, row.column, 102 - 93), C - 4) << row.scaleX;
            EXPECT_EQ(win(f, row.column, 102 - 62), C - 3) << row.scaleX;
            EXPECT_EQ(win(f, row.column, 102), C) << row.scaleX;
            for (int c : {row.column - 1, row.column + 1}) {
                EXPECT_EQ(win(f, c, 102), C - 3) << c;  // a silent column's dots on the zero line
                for (int y = 0; y < 102; ++y) EXPECT_EQ(win(f, c, y), 0) << c << "," << y;
            }
            // The triangle under the position, apex at the window centre's column.
            EXPECT_EQ(wvvw.PosX, 281);
            EXPECT_EQ(win(f, 281, 204), C - 3);
            EXPECT_EQ(win(f, 281, 212), C - 3);
            EXPECT_EQ(win(f, 272, 212), C - 3);
            EXPECT_EQ(win(f, 281, 203), 0);
        });
        EXPECT_EQ(r.code, 0);
    }
}

}  // namespace
}  // namespace viewertest
