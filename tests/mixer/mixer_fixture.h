// The mixer in-process over the fake codec: a machine with the 1024 x 768 mode, the font, the
// mouse unit and a profile loaded.
#pragma once
#include <gtest/gtest.h>

#include <optional>

#include "framework/kesminfo.h"
#include "framework/kesmora.h"
#include "framework/nibbo.h"
#include "framework/qor.h"
#include "mixer/dvmixr.h"
#include "platform/graph.h"
#include "platform/runtime.h"
#include "tests/mixer/fake_backend.h"
#include "tests/support/files.h"
#include "tests/support/graphics.h"
#include "tests/support/machine_fixture.h"

struct MixerTest : MachineTest {
    FullingTimeType savedIdle = FullingTime;
    ExitProcType savedExit = ExitProc;

    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(testgraph::openProgramScreen(), grOk);
        LibBarX = 224;
        FullingTime = KesmoraBG;
        MouseInit();
        // The cursor away from the mixer area.
        MouseOff();
        m->mouse().moveTo(700, 600);
        m->charge(machine::cost::kCall);
        MouseOn();
        loadIce1232Like();
        mixrUseProfile(mixrProfileICE1232);
    }
    void TearDown() override {
        FullingTime = savedIdle;
        ExitProc = savedExit;
        MachineTest::TearDown();
    }
    // True when the text stands at (x, y) in the program's font: its glyphs' set pixels in the
    // colour (an FFh d escape switching it to GetMaxColor - d), the others black.
    static bool textAt(int x, int y, const PString& s, uint16_t colour) {
        for (size_t i = 1; i <= s.len(); ++i) {
            if (s[i] == 0xFF) {
                colour = static_cast<uint16_t>(GetMaxColor() + 48 - s[++i]);
                continue;
            }
            for (int r = 0; r < 16; ++r)
                for (int k = 0; k < 8; ++k) {
                    bool on = (IntroFontGlyphs[s[i] * 16 + r] >> (7 - k)) & 1;
                    if (GetPixel(x + k, y + r) != (on ? colour : 0)) return false;
                }
            x += 8;
        }
        return true;
    }
    // Loads the profile and probes the codec behind the back-end, its report swallowed.
    static void probeQuietly(const tMixrProfile& p) {
        mixrUseProfile(p);
        testing::internal::CaptureStdout();
        mixrProbeCodec();
        testing::internal::GetCapturedStdout();
    }
    // Sets a control's field geometry as the probe would find it.
    static void geometry(int i, uint8_t leftRange, uint8_t leftStep, uint8_t rightRange, uint8_t rightStep) {
        mixrVolumes[i].leftRange = leftRange;
        mixrVolumes[i].leftStep = leftStep;
        mixrVolumes[i].rightRange = rightRange;
        mixrVolumes[i].rightStep = rightStep;
    }
};
