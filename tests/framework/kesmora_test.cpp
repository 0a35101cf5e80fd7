#include "framework/kesmora.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/fkeys.h"
#include "framework/kesminfo.h"
#include "platform/bios.h"
#include "platform/graph.h"
#include "platform/ports.h"
#include "platform/runtime.h"
#include "tests/support/graphics.h"
#include "tests/support/machine_fixture.h"

namespace {

using machine::kSec;

struct KesmoraTest : MachineTest {
    // Moves the machine clock so that the BIOS tick count reads `ticks`.
    void setTicks(uint32_t ticks) {
        cfg.clockStart = "2026-03-05 00:00:00";
        boot();
        // The clock rounds down; aim at the middle of the tick.
        machine::Time t = static_cast<machine::Time>((ticks + 0.5) * 65536.0 / 1193182.0 * 1e9);
        m->clock().moveTo(t);
        ASSERT_EQ(BiosTicks(), ticks);
    }
};

TEST_F(KesmoraTest, TimeOfDayFromTicks) {
    struct Row {
        uint32_t ticks;
        uint8_t h, m, s;
    } rows[] = {
        {0, 0, 0, 0},
        {17, 0, 0, 0},
        {18, 0, 0, 1},
        {1079, 0, 0, 59},
        {1080, 0, 0, 60},  // 1080..1091 read as second 60
        {1091, 0, 0, 60},
        {1092, 0, 1, 0},
        {65542, 0, 60, 1},  // 60 * 1092 = 65520, 22 left
        {65543, 1, 0, 0},
        {24 * 65543 - 1, 23, 60, 1},
        {24 * 65543, 24, 0, 0},  // the last eight ticks of the day
        {1573039, 24, 0, 0},
    };
    for (auto& r : rows) {
        setTicks(r.ticks);
        EXPECT_EQ(GetCMOS(4), r.h) << r.ticks;
        EXPECT_EQ(GetCMOS(2), r.m) << r.ticks;
        EXPECT_EQ(GetCMOS(0), r.s) << r.ticks;
    }
}

TEST_F(KesmoraTest, TicksWrapAtMidnightAndTheDateMovesOn) {
    cfg.clockStart = "2026-03-05 23:59:59.9";
    boot();
    EXPECT_EQ(BiosTicks(), 1573038u);
    EXPECT_EQ(GetCMOS(7), 5);
    m->clock().moveTo(m->now() + 200 * machine::kMs);
    EXPECT_LT(BiosTicks(), 3u);
    EXPECT_EQ(GetCMOS(7), 6);
    EXPECT_EQ(GetCMOS(8), 3);
}

TEST_F(KesmoraTest, CmosRegistersReadAsBcdClampedAt60h) {
    // Registers 7 and 8 come from the clock; RAM registers can hold any byte.
    EXPECT_EQ(GetCMOS(7), 5);
    EXPECT_EQ(GetCMOS(8), 3);
    struct Row {
        uint8_t raw, value;
    } rows[] = {{0x00, 0}, {0x09, 9}, {0x10, 10}, {0x59, 59}, {0x60, 60}, {0x61, 60}, {0x99, 60}, {0xFF, 60}};
    for (auto& r : rows) {
        m->cmos().writeIndex(0x20);
        m->cmos().writeData(r.raw);
        EXPECT_EQ(GetCMOS(0x20), r.value) << int(r.raw);
    }
}

TEST_F(KesmoraTest, KeysArriveOnePerChainCallInOrder) {
    m->keyboard().push(0x1E61);
    m->keyboard().push(0x3062);
    KeyInResult = 0;
    KesmoraBG();
    EXPECT_EQ(KeyInResult, 0x1E61);
    EXPECT_EQ(KeyInRes[0], 0x61);
    EXPECT_EQ(KeyInRes[1], 0x1E);
    KesmoraBG();
    EXPECT_EQ(KeyInResult, 0x3062);
    KesmoraBG();  // nothing waiting: the last key stays
    EXPECT_EQ(KeyInResult, 0x3062);
}

TEST_F(KesmoraTest, HeldKeysAndLockStates) {
    using machine::ShiftKey;
    auto& kb = m->keyboard();
    struct Row {
        std::vector<ShiftKey> held;
        TKeys key;
        bool expect;
    } rows[] = {
        {{ShiftKey::RAlt}, RAlt, true},
        {{ShiftKey::LAlt}, RAlt, false},
        {{ShiftKey::LAlt, ShiftKey::RAlt}, RAlt, false},  // right Alt counts only alone
        {{ShiftKey::LAlt, ShiftKey::RAlt}, LAlt, true},
        {{ShiftKey::RCtrl}, RCtrl, true},
        {{ShiftKey::LCtrl, ShiftKey::RCtrl}, RCtrl, false},
        {{ShiftKey::LCtrl}, LCtrl, true},
        {{ShiftKey::LShift}, LShift, true},
        {{ShiftKey::RShift}, LShift, false},
        {{ShiftKey::RShift}, RShift, true},
    };
    for (auto& r : rows) {
        for (auto k : {ShiftKey::RShift, ShiftKey::LShift, ShiftKey::LCtrl, ShiftKey::RCtrl, ShiftKey::LAlt,
                       ShiftKey::RAlt})
            kb.setShift(k, false);
        for (auto k : r.held) kb.setShift(k, true);
        EXPECT_EQ(TestMKey(r.key), r.expect) << int(r.key);
    }
    kb.setLockHeld(machine::LockKey::Caps, true);
    EXPECT_TRUE(TestMKey(Caps));  // held
    EXPECT_TRUE(TestMLed(Caps));  // toggled on
    kb.setLockHeld(machine::LockKey::Caps, false);
    EXPECT_FALSE(TestMKey(Caps));
    EXPECT_TRUE(TestMLed(Caps));
    kb.setShift(ShiftKey::LShift, true);
    EXPECT_FALSE(TestMLed(LShift));  // no lock state
}

TEST_F(KesmoraTest, KeyboardLightsOffClearsTheLowByte) {
    auto& kb = m->keyboard();
    kb.setLockHeld(machine::LockKey::Num, true);
    kb.setLockHeld(machine::LockKey::Num, false);
    kb.setLockHeld(machine::LockKey::Scroll, true);
    kb.setLockHeld(machine::LockKey::Scroll, false);
    kb.setShift(machine::ShiftKey::LAlt, true);
    SetKeyBoardLight(0, 0, 0);
    EXPECT_EQ(BiosKbdFlags() & 0xFF, 0);
    EXPECT_EQ(BiosKbdFlags() & 0x0200, 0x0200);  // the high byte is not touched
    ASSERT_FALSE(kb.ledLog().empty());
    EXPECT_EQ(kb.ledLog().back(), 0);
    EXPECT_EQ(kb.leds(), 0);

    // Under Windows nothing changes.
    kb.setLockHeld(machine::LockKey::Caps, true);
    size_t sent = kb.ledLog().size();
    WinMode = true;
    SetKeyBoardLight(0, 0, 0);
    WinMode = false;
    EXPECT_EQ(BiosKbdFlags() & 0x40, 0x40);
    EXPECT_EQ(kb.ledLog().size(), sent);
}

TEST_F(KesmoraTest, SetKeyBoardLightCombinesTheMasks) {
    m->keyboard().setFlagsLow(0x30);  // Scroll + Num on
    SetKeyBoardLight(0xEF, 0x40, 0x80);  // Scroll off, Caps on, Insert toggled
    EXPECT_EQ(BiosKbdFlags() & 0xFF, 0xE0);
    EXPECT_EQ(m->keyboard().ledLog().back(), 0x0E);
}

TEST_F(KesmoraTest, TheColourSchemeFillsTheDacAndTheAttributePalette) {
    struct Row {
        int mode, max;
    } rows[] = {{2, 255}, {3, 15}};
    for (auto& r : rows) {
        ASSERT_EQ(testgraph::openBuildDriver(r.mode), grOk);
        ASSERT_EQ(GetMaxColor(), r.max);
        LibBarY = static_cast<int16_t>(GetMaxY() - 40);
        KesmoraSetPalette();
        auto& v = m->vga();
        for (int i = 0; i <= r.max - 5; ++i) {
            auto g = static_cast<uint8_t>(i * 63 / (r.max - 5));
            ASSERT_EQ(v.dacEntry(i), (std::array<uint8_t, 3>{g, g, g})) << "grey " << i << " of " << r.max;
        }
        EXPECT_EQ(v.dacEntry(r.max - 4), (std::array<uint8_t, 3>{63, 63, 0}));
        EXPECT_EQ(v.dacEntry(r.max - 3), (std::array<uint8_t, 3>{0, 63, 63}));
        EXPECT_EQ(v.dacEntry(r.max - 2), (std::array<uint8_t, 3>{63, 20, 20}));
        EXPECT_EQ(v.dacEntry(r.max - 1), (std::array<uint8_t, 3>{0, 63, 0}));
        EXPECT_EQ(v.dacEntry(r.max), (std::array<uint8_t, 3>{15, 15, 63}));
        // Mid greys of fills and frames.
        EXPECT_EQ(v.dacEntry(r.max / 2)[0], r.max == 255 ? 32 : 44);
        EXPECT_EQ(v.dacEntry(r.max / 3)[0], r.max == 255 ? 21 : 31);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(v.attrReg(i), i) << "palette register " << i;
        EXPECT_TRUE(v.videoEnabled());
        CloseGraph();
    }
}

// The log is p.log in the test's own directory.
struct AddLogTest : MachineDirTest {
    void SetUp() override {
        MachineDirTest::SetUp();
        LogName = PString::fromUtf8((dir / "p.log").string());
    }
    std::string log() const { return slurp("p.log"); }
};

// A text of the full 255 characters follows its time stamp unchanged, in the log and on
// standard output.
TEST_F(AddLogTest, ALongTextIsLoggedAndShownWhole) {
    static PString text;
    text = PString::fromBytes("K" + std::string(253, 'x') + "E");
    ASSERT_EQ(Length(text), 255u);
    auto [code, out] = runCaptured([] { AddLog(text); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(log(), " 5. 3  9: 7: 3 " + text.str() + "\r\n");
    EXPECT_EQ(out, "\n\nAddLog: " + text.str() + "\n");
}

// The log's own write failures stop the program even when the caller turned checks off (a
// file size limit the log has reached fails the write); a host device is no DOS file, so the log's
// open fails as the log reports it.
TEST_F(AddLogTest, AFailingLogWriteIsARunTimeErrorWhateverTheCallersChecks) {
    struct Row {
        const char* what;
        bool limited;
        std::string log;
        int code;
        std::string out;  // how standard output begins
    } rows[] = {
        {"the write fails", true, (dir / "p.log").string(), 101, "Runtime error 101 at "},
        {"a host device", false, "/dev/full", 255, "\n\nError # 5 at time open log file"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (!row.limited && !std::filesystem::exists(row.log)) continue;
        LogName = PString::fromUtf8(row.log);
        rlimit kept {};
        ::getrlimit(RLIMIT_FSIZE, &kept);
        auto keptSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (row.limited) {
            put("p.log", std::string(100, '-') + "\r\n");
            rlimit small = kept;
            small.rlim_cur = 102;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        auto [code, out] = runCaptured([] {
            IOChecksOff off;
            AddLog(": Kesmora: information");
        });
        ::setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, keptSignal);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(out.rfind(row.out, 0), 0u) << out;
        EXPECT_TRUE(IOChecks);
    }
}

// The error screen loads the colour scheme and draws the strip again, and draws its arcs in the
// viewport that was active; the text goes to the whole screen.
TEST_F(AddLogTest, TheErrorScreenReloadsTheColoursAndDrawsItsArcsInTheActiveViewport) {
    struct Row {
        int vx, vy;  // origin of the viewport active at the error
    } rows[] = {{0, 0}, {300, 200}};
    for (auto& row : rows) {
        static Row r;
        r = row;
        boot();
        // GrPath holds 60 characters: the driver is found from the build directory, as in a run.
        testfiles::WorkingDir inBin(DUVO_BIN_DIR);
        GrPath = "";
        GrDriver = "bgi256";
        GrMode = 2;
        // Held from the start: the error screen leaves after its first frame.
        m->keyboard().setShift(machine::ShiftKey::RShift, true);
        m->keyboard().setShift(machine::ShiftKey::RCtrl, true);
        int code = runCaptured([] {
                       KesmoraInit();
                       for (int i = 0; i < 256; ++i) PortWrite8(0x3C8, static_cast<uint8_t>(i)), PortWrite8(0x3C9, 1),
                                                     PortWrite8(0x3C9, 2), PortWrite8(0x3C9, 3);
                       SetFillStyle(SolidFill, 0);
                       Bar(100, LibBarY, 213, LibBarY + 25);
                       SetViewPort(r.vx, r.vy, 1023, 767, ClipOn);
                       RunError(201);
                   }).code;
        EXPECT_EQ(code, 201);
        auto& v = m->vga();
        EXPECT_EQ(v.dacEntry(250), (std::array<uint8_t, 3>{63, 63, 63}));
        EXPECT_EQ(v.dacEntry(255), (std::array<uint8_t, 3>{15, 15, 63}));
        const int barY = 767 - 40;
        if (r.vx == 0) {
            EXPECT_EQ(v.pixel(101, barY + 10), 4) << "grey column of the strip";
            EXPECT_EQ(v.pixel(165, barY + 10), 251) << "first signal bar";
            EXPECT_EQ(v.pixel(213, barY + 10), 255) << "last signal bar";
        }
        // Arcs of radii 2 and 12 round the viewport's origin, clipped to it.
        EXPECT_EQ(v.pixel(r.vx + 2, r.vy + 1), 255);
        EXPECT_EQ(v.pixel(r.vx + 12, r.vy + 1), 250);
        EXPECT_EQ(v.pixel(r.vx + 1, r.vy + 1), 0);
        // The text's first glyph at (15, 2) of the screen.
        const uint8_t* f = DefaultFontGlyph('F');
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(v.pixel(15 + x, 2 + y), (f[y] & (0x80 >> x)) ? 250 : 0) << x << "," << y;
    }
}

}  // namespace
