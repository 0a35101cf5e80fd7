// The real program in-process, for tests in tests/program/ (their binary links app/ with one
// back-end and codec profile): a fresh machine, a directory holding the program's files, the
// real start-up, then whatever the test does as the program would, driven by a script on the
// machine's clock and the main loop's own pass.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/duvo.h"
#include "framework/kesmora.h"
#include "framework/qor.h"
#include "host/script.h"
#include "platform/graph.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_image.h"

// The screen as colour indices, 1024 x 768.
struct Frame {
    std::vector<uint8_t> px;
    uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * 1024 + x]; }
    bool empty() const { return px.empty(); }
};

// Whether the text stands at (x, y) as the bitmap font draws it: each cell's 8 x 16 glyph in
// the colour its escapes select (FFh d: GetMaxColor + 48 - d), on black.
inline testing::AssertionResult fontTextAt(const Frame& f, int x, int y, const PString& text, uint16_t colour) {
    const uint16_t max = GetMaxColor();
    for (size_t i = 1; i <= Length(text); ++i) {
        uint8_t c = text[i];
        if (c == 0xFF && i < Length(text)) {
            colour = static_cast<uint16_t>(max + 48 - text[++i]);
            continue;
        }
        if (c == 0x08) {
            x -= 8;
            continue;
        }
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 8; ++k) {
                uint8_t want = (IntroFontGlyphs[c * 16 + r] >> (7 - k)) & 1 ? static_cast<uint8_t>(colour) : 0;
                if (f.at(x + k, y + r) != want)
                    return testing::AssertionFailure()
                           << "character " << i << " (" << int(c) << ") of \"" << text.utf8() << "\": pixel (" << x + k
                           << "," << y + r << ") is " << int(f.at(x + k, y + r)) << ", not " << int(want);
            }
        x += 8;
    }
    return testing::AssertionSuccess();
}

struct ProgramTest : MachineDirTest {
    std::optional<testfiles::WorkingDir> cwd;
    static inline std::function<void()> body;
    machine::Time runLimit = 30 * machine::kSec;  // machine time a run may take
    // Screens taken by the script command "grab NAME" (colour indices, no cursor removed).
    static inline std::map<std::string, Frame> grabs;

    void SetUp() override {
        MachineDirTest::SetUp();
        grabs.clear();
        host::registerScriptCommand("grab", {"grab NAME", 1, 1, [](auto&) { return std::optional<std::string>(); },
                                             [](auto& a, machine::Machine& mc) {
                                                 const uint8_t* p = mc.vga().frame();
                                                 grabs[a[0]].px.assign(p, p + 1024 * 768);
                                             }});
        // The font and the display driver are found in the current directory.
        for (const char* f : {"cours16.fnt", "bgi256.bgi"})
            std::filesystem::copy_file(std::filesystem::path(DUVO_BIN_DIR) / f, dir / f);
        cwd.emplace(dir);
    }
    void TearDown() override {
        body = nullptr;
        cwd.reset();
        MachineDirTest::TearDown();
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    PString name(const std::string& n) const { return PString::fromUtf8(path(n)); }
    // The program file's path: its settings file and log are beside it.
    std::string exe() const { return path(DUVO_NAME); }
    std::string settings() const { return slurp(DUVO_NAME ".ini"); }

    // Runs the program: the real start-up, then f, then the exit chain (f may end with
    // ProgramLoop to leave through Esc as the program does).
    ProgramRun run(std::function<void()> f, const std::vector<std::string>& params = {}) {
        body = std::move(f);
        const bool failedBefore = HasFailure();
        // A run that does not end (an error screen waits for its keys) is switched off.
        auto limit = m->scheduler().at(m->now() + runLimit, [this] { m->powerOff("run too long", 124); });
        ProgramRun r;
        try {
            r = runCaptured(
                [] {
                    // What a fresh process starts with and no unit's start-up sets: each run
                    // builds its idle chain afresh from the framework's own link.
                    FullingTime = KesmoraBG;
                    KeyInResult = 0;
                    HeapReset();  // a program start gets the heap whole
                    ProgramStartup();
                    body();
                },
                exe(), params);
        } catch (machine::PowerOff& p) {
            r.code = p.code;
            r.out = testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "the program was switched off: " << p.what();
        }
        m->scheduler().cancel(limit);
        // Failures inside the run were written into the captured output.
        if (HasFailure() && !failedBefore) std::cerr << "standard output of the run:\n" << r.out << "\n";
        return r;
    }
    // Inside run: the script on the machine's clock, with main-loop passes until its last
    // line and last wait are over. Screenshots land in the test's directory.
    void session(const std::string& script) {
        host::ScriptRunner runner(*m, host::parseScript(script, "session"));
        const machine::Time end = m->now() + runner.endTime();
        runner.start();
        while (!runner.done() || m->now() < end) ProgramPass();
    }
    testpng::Image shot(const std::string& file) const { return testpng::read(path(file)); }
    // The screen now.
    Frame frame() const {
        const uint8_t* p = m->vga().frame();
        return Frame{std::vector<uint8_t>(p, p + 1024 * 768)};
    }
};
