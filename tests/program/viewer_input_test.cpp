// The wave viewer's mouse input inside the real program: every button's left and right action
// and the edge cases as one table of clicks, held buttons (also across midnight), the time entry.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "framework/kesmora.h"
#include "framework/qor.h"
#include "platform/bios.h"
#include "tests/program/viewer_fixture.h"

namespace viewertest {
namespace {

// Makes the two-part colour code in the texts: ESC(2) becomes "\xFF" "2", the byte FFh followed by
// the character 2. The two stay separate literals, since in "\xFF2" the digit would be read as
// part of the hex escape.
#define ESC(d) "\xFF" #d

// The state a row starts from: position, markers, zoom and magnification, window recentred.
void startAt(int32_t pos, float scaleX = 1, int32_t scaleY = 1) {
    // Written straight into the viewer's variables, not through a click, so a row can start at a
    // limit such as position 0, kFrames or zoom 400.
    wvvwPos = pos;
    wvvw.ScaleX = scaleX;
    wvvw.ScaleY = scaleY;
    // Both pairs start in order with 5000 between them. A row that needs a pair the wrong way
    // round picks a position outside it (500, 1500, 8500) or moves a marker after this call.
    wvvwT1 = 1000, wvvwT2 = 9000, wvvwM1 = 2000, wvvwM2 = 8000;
    // Presets count from 1. 0.5 and 3 differ from the 2 and 8 that the store row expects, so a
    // store that did nothing would show.
    for (int n = 1; n <= 4; ++n) wvvw.PresetX[n] = 0.5f, wvvw.PresetY[n] = 3;
    wvvw.ShowWave = wvvw.ShowLeft = wvvw.ShowRight = wvvw.ShowLines = true;
    wvvw.ShowAll = false;
    // Comes last so that the window is centred on the new position. What a row changes after
    // startAt is not yet drawn: the recentring row sets wvvwPos to 5100 while the centre is still
    // 5000, and the click has to make up the difference.
    wvvwRedraw(true, true);
}

// All rows share one program run and one opened file, so each setup must put back whatever earlier
// rows changed. A setting added to the viewer and touched by a row belongs in startAt too.
TEST_F(ViewerTest, EveryButtonsLeftAndRightActionWithTheirLimits) {
    writeFixture("a.wav");
    // setup puts the state in place, script is the input sent to the program, and check looks at
    // the variables afterwards.
    struct Row {
        const char* what;
        std::function<void()> setup;
        std::string script;
        std::function<void()> check;
    };
    // Held around a whole click, left Shift makes the << >> step 10000 instead of 100: right from
    // 5000 gives 15000, left would give -5000 and stops at 0.
    const std::string shift = "down lshift\nwait 10ms\n", unshift = "up lshift\n";
    // Expected values follow from one action per click. The click across the gap lands at 410 + 62
    // = 472, close enough to the next button at 480 for the cursor to touch both: 5000 - 1 - 100 =
    // 4899. Zooms double or halve within limits: 400 would become 800 and stops at 565, and a
    // magnification of 5 halves to the whole number 2. Setting a marker past its partner swaps the
    // two, so the pair stays in order.
    const std::vector<Row> rows = {
        {"< > left", [] { startAt(5000); }, click(waScroll1), [] { EXPECT_EQ(wvvwPos, 4999); }},
        {"< > right", [] { startAt(5000); }, click(waScroll1, "right"), [] { EXPECT_EQ(wvvwPos, 5001); }},
        {"< > left at the start", [] { startAt(0); }, click(waScroll1), [] { EXPECT_EQ(wvvwPos, 0); }},
        {"< > right at the end", [] { startAt(kFrames); }, click(waScroll1, "right"), [] { EXPECT_EQ(wvvwPos, kFrames); }},
        {"<< >> left", [] { startAt(5000); }, click(waScroll100), [] { EXPECT_EQ(wvvwPos, 4900); }},
        {"<< >> right", [] { startAt(5000); }, click(waScroll100, "right"), [] { EXPECT_EQ(wvvwPos, 5100); }},
        {"<< >> right with left Shift", [] { startAt(5000); }, shift + click(waScroll100, "right") + unshift,
         [] { EXPECT_EQ(wvvwPos, 15000); }},
        {"<< >> left with left Shift, limited", [] { startAt(5000); }, shift + click(waScroll100) + unshift,
         [] { EXPECT_EQ(wvvwPos, 0); }},
        {"< > and << >> at once across their gap", [] { startAt(5000); }, click(waScroll1, "left", 62),
         [] { EXPECT_EQ(wvvwPos, 4899); }},
        {"horizontal zoom left", [] { startAt(5000, 1); }, click(waZoomX), [] { EXPECT_FLOAT_EQ(wvvw.ScaleX, 2); }},
        {"horizontal zoom left at 400", [] { startAt(5000, 400); }, click(waZoomX), [] { EXPECT_FLOAT_EQ(wvvw.ScaleX, 565); }},
        {"horizontal zoom right", [] { startAt(5000, 1); }, click(waZoomX, "right"), [] { EXPECT_FLOAT_EQ(wvvw.ScaleX, 0.5f); }},
        {"horizontal zoom right at 0.001", [] { startAt(5000, 0.001f); }, click(waZoomX, "right"),
         [] { EXPECT_FLOAT_EQ(wvvw.ScaleX, 0.001f); }},
        {"vertical zoom left", [] { startAt(5000, 1, 3); }, click(waZoomY), [] { EXPECT_EQ(wvvw.ScaleY, 6); }},
        {"vertical zoom left at 40000", [] { startAt(5000, 1, 40000); }, click(waZoomY), [] { EXPECT_EQ(wvvw.ScaleY, 65535); }},
        {"vertical zoom right", [] { startAt(5000, 1, 5); }, click(waZoomY, "right"), [] { EXPECT_EQ(wvvw.ScaleY, 2); }},
        {"vertical zoom right at 1", [] { startAt(5000, 1, 1); }, click(waZoomY, "right"), [] { EXPECT_EQ(wvvw.ScaleY, 1); }},
        {"M 1 left after marker 2", [] { startAt(5000); wvvwT2 = 1000; }, click(waM1),
         [] { EXPECT_EQ(wvvwT1, 1000); EXPECT_EQ(wvvwT2, 5000); }},
        {"M 1 left", [] { startAt(5000); }, click(waM1), [] { EXPECT_EQ(wvvwT1, 5000); EXPECT_EQ(wvvwT2, 9000); }},
        {"M 2 left before marker 1", [] { startAt(500); }, click(waM2),
         [] { EXPECT_EQ(wvvwT1, 500); EXPECT_EQ(wvvwT2, 1000); }},
        {"M 2 left", [] { startAt(5000); }, click(waM2), [] { EXPECT_EQ(wvvwT1, 1000); EXPECT_EQ(wvvwT2, 5000); }},
        {"M A left after marker B", [] { startAt(8500); }, click(waMA),
         [] { EXPECT_EQ(wvvwM1, 8000); EXPECT_EQ(wvvwM2, 8500); }},
        {"M A left", [] { startAt(5000); }, click(waMA), [] { EXPECT_EQ(wvvwM1, 5000); EXPECT_EQ(wvvwM2, 8000); }},
        {"M B left before marker A", [] { startAt(1500); }, click(waMB),
         [] { EXPECT_EQ(wvvwM1, 1500); EXPECT_EQ(wvvwM2, 2000); }},
        {"M B left", [] { startAt(5000); }, click(waMB), [] { EXPECT_EQ(wvvwM1, 2000); EXPECT_EQ(wvvwM2, 5000); }},
        {"M 1 right", [] { startAt(5000); }, click(waM1, "right"), [] { EXPECT_EQ(wvvwPos, 1000); }},
        {"M 2 right", [] { startAt(5000); }, click(waM2, "right"), [] { EXPECT_EQ(wvvwPos, 9000); }},
        {"M A right", [] { startAt(5000); }, click(waMA, "right"), [] { EXPECT_EQ(wvvwPos, 2000); }},
        {"M B right", [] { startAt(5000); }, click(waMB, "right"), [] { EXPECT_EQ(wvvwPos, 8000); }},
        {"F 1 .. F 4 left store", [] { startAt(5000, 2, 8); },
         click(waF1) + click(waF2) + click(waF3) + click(waF4),
         [] {
             // One script clicks all four store buttons, so each preset must have taken the
             // current zoom 2 and magnification 8.
             for (int n = 1; n <= 4; ++n) {
                 EXPECT_FLOAT_EQ(wvvw.PresetX[n], 2) << n;
                 EXPECT_EQ(wvvw.PresetY[n], 8) << n;
             }
         }},
        {"F 3 right recalls", [] { startAt(5000, 2, 8); wvvw.PresetX[3] = 4; wvvw.PresetY[3] = 16; }, click(waF3, "right"),
         [] { EXPECT_FLOAT_EQ(wvvw.ScaleX, 4); EXPECT_EQ(wvvw.ScaleY, 16); }},
        {"F 2 right recalls within the limits", [] { startAt(5000); wvvw.PresetX[2] = 0; wvvw.PresetY[2] = 0; },
         click(waF2, "right"), [] { EXPECT_FLOAT_EQ(wvvw.ScaleX, 0.001f); EXPECT_EQ(wvvw.ScaleY, 1); }},
        {"switches right", [] { startAt(5000); },
         click(waAll, "right") + click(waLeft, "right") + click(waRight, "right") + click(waLines, "right"),
         [] { EXPECT_FALSE(wvvw.ShowLeft || wvvw.ShowRight || wvvw.ShowLines || wvvw.ShowAll); }},
        {"switches left", [] { startAt(5000); wvvw.ShowLeft = wvvw.ShowRight = wvvw.ShowLines = false; },
         click(waAll) + click(waLeft) + click(waRight) + click(waLines),
         [] { EXPECT_TRUE(wvvw.ShowLeft && wvvw.ShowRight && wvvw.ShowLines && wvvw.ShowAll); }},
        {"window right crosses it out", [] { startAt(5000); }, click(waWindow, "right"),
         [] {
             EXPECT_FALSE(wvvw.ShowWave);
             // Both ends and one point between on the diagonal from (411,149) to (974,363), 563
             // columns by 214 rows. At x 500 that is 89 * 214 / 563 = 33.8, rounded to 34, so y is
             // 183.
             for (int x : {411, 500, 974}) {
                 int y = 149 + static_cast<int>(std::lround((x - 411) * 214.0 / 563));
                 EXPECT_EQ(GetPixel(x, y), C - 2) << x;
             }
         }},
        {"window left: the position moves to the column, no recentring",
         [] { startAt(5000); wvvw.ShowWave = false; }, click(waWindow, "left", 189),
         [] {
             EXPECT_TRUE(wvvw.ShowWave);
             // The click is at x 411 + 189 = 600 and the centre column at 281 + 410 = 691. At one
             // pixel a frame the position goes back 91 frames, to 4909.
             EXPECT_EQ(wvvwPos, 5000 - (281 + 410 - 600));
             // The view stays where it was; only the position inside it moves.
             EXPECT_EQ(wvvw.WinCentre, 5000);
             EXPECT_EQ(wvvw.PosX, 600 + 1 - 411);  // the arrow's tip
         }},
        // Two pixels a frame, the triangle at column 280: a click one pixel beside it is half a
        // frame away, and the new position (5000.5 or 5001.5) rounds to even as a whole.
        {"window left half a frame back", [] { startAt(5001, 2); }, click(waWindow, "left", 280 + 410 - 1 - 411),
         [] {
             // Were the half-frame offset rounded by itself, 0.5 would go to 0 and the position
             // would stay at 5001.
             EXPECT_EQ(wvvwPos, 5000);
             EXPECT_EQ(wvvw.WinCentre, 5001);
         }},
        {"window left half a frame on", [] { startAt(5001, 2); }, click(waWindow, "left", 280 + 410 + 1 - 411),
         [] { EXPECT_EQ(wvvwPos, 5002); }},
        {"bar left", [] { startAt(5000); }, click(waBar, "left", 190),
         [] { EXPECT_EQ(wvvwPos, std::lround((600 - 416) / 553.0L * kFrames)); }},
        {"a click in the panel outside the window recentres", [] { startAt(5000); wvvwPos = 5100; }, click(waAll),
         [] { EXPECT_EQ(wvvw.WinCentre, 5100); }},
    };
    auto r = run([&] {
        open("a.wav");
        for (const Row& row : rows) {
            // Names the row in every failure below, including those inside its check.
            SCOPED_TRACE(row.what);
            row.setup();
            session(row.script);
            row.check();
            // The texts follow: the position in column 2.
            EXPECT_TRUE(fontTextAt(frame(), 692, 15,
                                   ESC(2) "Позиция окна: " ESC(3) + ValToStr(wvvwPos, 0x78) + ESC(2) " / " +
                                       wvvwSec2Str(wvvwPos / 44100.0L),
                                   0));
        }
    });
    // The expectations inside the lambda do not show how the program ended, so its exit code is
    // checked separately.
    EXPECT_EQ(r.code, 0);
}

// Runs the idle chain with a link at its head that notes the tick of every change of the position.
struct TickLog {
    // The head of the idle chain before install(), which link() must go on calling or the
    // program's own idle work would stop.
    static inline FullingTimeType next = nullptr;
    // Pairs of tick and new position, in the order the changes were seen.
    static inline std::vector<std::pair<uint32_t, int32_t>> changes;
    static inline int32_t last = 0;
    // Runs the rest of the chain first, so a change made in this pass is stamped with this pass's
    // tick. Two moves within one pass would make a single entry, which is why the test also
    // compares the distance moved with the number of entries.
    static void link() {
        next();
        if (wvvwPos != last) changes.emplace_back(BiosTicks(), wvvwPos), last = wvvwPos;
    }
    // Call it after the start position is set, or that jump is logged as an action. Call it once
    // while link is in the chain: a second call would store link as its own successor and recurse
    // without end.
    static void install() {
        // The statics outlive a test, so entries of an earlier one have to go.
        changes.clear();
        last = wvvwPos;
        next = FullingTime;
        FullingTime = link;
    }
};

TEST_F(ViewerTest, AHeldButtonActsAtOnceAndThenAtMostOncePerTick) {
    writeFixture("a.wav");
    auto r = run([&] {
        open("a.wav");
        startAt(5000);
        TickLog::install();
        const uint32_t t0 = BiosTicks();
        // (435,370) is the point click(waScroll1) uses, on the "< >" button, here held for a
        // second.
        session("mouse 435 370\nwait 10ms\nbutton left down\nwait 1s\nbutton left up\nwait 200ms\n");
        // Spans the waits as well, about 1.2 seconds or 22 ticks, so as an upper bound on the
        // actions it is generous.
        const uint32_t ticks = BiosTicks() - t0;
        ASSERT_FALSE(TickLog::changes.empty());
        // Strictly rising ticks mean at most one change a tick. This holds only while the count
        // does not restart at midnight.
        for (size_t i = 1; i < TickLog::changes.size(); ++i)
            EXPECT_LT(TickLog::changes[i - 1].first, TickLog::changes[i].first) << "two actions in one tick";
        // Each left action takes one frame off, so the distance is the number of actions. Equal to
        // the number of entries, it rules out two steps hidden in one entry.
        const int actions = 5000 - wvvwPos;
        EXPECT_EQ(actions, static_cast<int>(TickLog::changes.size()));
        // A redraw with its texts takes about 4 ticks' worth of a second's 18: most ticks act.
        EXPECT_LE(actions, static_cast<int>(ticks));
        EXPECT_GE(actions, 10);
        // Only recorded in the test report, not checked.
        RecordProperty("actions_per_second", actions);
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(ViewerTest, AHeldButtonKeepsActingAcrossMidnight) {
    // Set before boot(), two seconds short of midnight, so that the four-second hold runs across
    // it.
    cfg.clockStart = "2026-03-05 23:59:58";
    boot();
    writeFixture("a.wav");
    auto r = run([&] {
        open("a.wav");
        startAt(5000);
        TickLog::install();
        session("mouse 435 370\nwait 10ms\nbutton right down\nwait 4s\nbutton right up\nwait 200ms\n");
        // The tick count went back to 0 on the way, and the actions went on after it.
        bool wrapped = false;
        int after = 0;
        for (size_t i = 1; i < TickLog::changes.size(); ++i) {
            // A tick lower than the one before marks midnight. The flag then stays set, so the
            // change that revealed it and all later ones are counted.
            wrapped = wrapped || TickLog::changes[i].first < TickLog::changes[i - 1].first;
            after += wrapped;
        }
        // Without this a run that never reached midnight would look like a button that stopped
        // acting.
        EXPECT_TRUE(wrapped);
        EXPECT_GE(after, 20);
        // The right button adds one frame an action. Four seconds hold about 73 ticks, so 40
        // leaves room for ticks lost to redrawing.
        EXPECT_GE(wvvwPos - 5000, 40);
    });
    EXPECT_EQ(r.code, 0);
}

// ---- the time entry ----

struct TimeEntryTest : ViewerTest {
    // Counts frames and bytes alike: in 8-bit mono a frame is one byte, 6615000 in all.
    static constexpr int kLen = 150 * 44100;  // two and a half minutes
    void SetUp() override {
        ViewerTest::SetUp();
        wavetest::Wav w;
        w.chanels = 1;
        w.bits = 8;
        // 80h is the middle of unsigned 8-bit samples, that is silence.
        w.data = std::string(kLen, '\x80');
        put("long.wav", w.build());
    }
};

TEST_F(TimeEntryTest, TheTableOfEntries) {
    // Relative entries count from 10 seconds, frame 441000. 64 bits keep the expected products
    // from wrapping before they are limited.
    const int64_t old = 10 * 44100, len = kLen;
    // The limits of an entry: 2147483647 seconds is about 9.5e13 frames and comes down to the
    // file's 6615000.
    auto clamp = [len](int64_t v) { return std::max<int64_t>(0, std::min(len, v)); };
    struct Row {
        // The box opens with the current time in its field, and typing replaces it: "1:30" gives
        // 90 seconds. The End key keeps the text for editing, so that row needs eight backspaces
        // to empty the eight cells.
        const char* keys;  // script lines after the box opened
        int64_t expected;
    } rows[] = {
        {"type 1:30", 90 * 44100},
        {"type +10", old + 10 * 44100},
        {"type -2:00", 0},                     // 120 s back from 10 s: limited at 0
        {"type abc", 0},                       // does not convert: 0 seconds
        {"key esc", old},                      // cancelled
        {"type 1:xx", 60 * 44100},             // each part on its own: seconds 0
        {"type 1:2:3", 60 * 44100},            // "2:3" is no number
        {"type 1.5", 0},
        {"key end backspace backspace backspace backspace backspace backspace backspace backspace", 0},  // empty
        {"type +", old},                       // relative by 0
        {"key space\ntype 5", 5 * 44100},      // a leading blank is taken
        {"type 5\nkey space", 0},              // a trailing one is not
        {"type $A", 10 * 44100},
        {"type $1:$a", (60 + 10) * 44100},
        {"type 1:-30", 30 * 44100},
        {"type --5", old + 5 * 44100},         // back by -5 seconds
        {"type -5", old - 5 * 44100},
        {"type +$FFFFFFFF", old - 44100},      // -1 as a 32-bit pattern
        {"type 2147483647", clamp(int64_t(2147483647) * 44100)},
        {"type 99999999999", 0},               // beyond 32 bits: no number
        {"type -99999:59", 0},
        {"type +35791394:7", len},             // minutes x 60 beyond 32 bits, still no wrap
    };
    auto r = run([&] {
        openName("long.wav");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.keys);
            // Every row starts again from 10 seconds, whatever the last entry did.
            wvvwPos = static_cast<int32_t>(old);
            wvvwRedraw(true, true);
            // In the Esc row the box has already closed when Enter arrives, and that Enter must
            // not move the position either.
            session(click(waBar, "right") + row.keys + "\nkey enter\nwait 200ms\n");
            EXPECT_EQ(wvvwPos, row.expected);
            EXPECT_NE(KeyInRes[0], 0x1B) << "the box takes its own Esc";
            // The redraw after the box shows the new position.
            EXPECT_TRUE(fontTextAt(frame(), 692, 15,
                                   ESC(2) "Позиция окна: " ESC(3) + ValToStr(wvvwPos, 0x78) + ESC(2) " / " +
                                       wvvwSec2Str(wvvwPos / 44100.0L),
                                   0));
        }
    });
    EXPECT_EQ(r.code, 0);
}

TEST_F(TimeEntryTest, TheBoxOpensAtTheCursorWithThePositionsTime) {
    auto r = run([&] {
        openName("long.wav");
        // The half second tells the two formats apart: minutes and seconds show 1:16, whole
        // seconds show 75.
        wvvwPos = 75 * 44100 + 22050;  // 75.5 s
        wvvwRedraw(true, true);
        // The bar click at (435, 416): the prompt there, the field behind it in yellow.
        session(click(waBar, "right") + "grab plain\nkey esc\nwait 100ms\npress scroll\n" + click(waBar, "right") +
                "grab scroll\nkey esc\nwait 100ms\n");
        // The prompt is 29 characters of 8 pixels, so the field starts at 435 + 232 = 667.
        const int fx = 435 + 8 * 29;
        EXPECT_TRUE(fontTextAt(grabs["plain"], 435, 416, "СЕКУНДЫ или МИНУТЫ:СЕКУНДЫ - ", C - 2));
        EXPECT_TRUE(fontTextAt(grabs["plain"], fx, 416, "    1:16", C - 4));  // 75.5 s rounds to 76
        // Whole seconds; the first box's Esc left the text cursor's bar under the second cell.
        EXPECT_EQ(EnterCursor, 1);
        // The second cell, at fx + 8, is left out of the comparison because the cursor's bar is
        // drawn there; the blank before it and the digits from the third cell on are checked.
        EXPECT_TRUE(fontTextAt(grabs["scroll"], fx, 416, " ", C - 4));
        EXPECT_TRUE(fontTextAt(grabs["scroll"], fx + 16, 416, "75", C - 4));
        // Both boxes were left with Esc. Had either taken its shown time back, the half second
        // would be gone.
        EXPECT_EQ(wvvwPos, 75 * 44100 + 22050);
    });
    EXPECT_EQ(r.code, 0);
}

}  // namespace
}  // namespace viewertest
