// Reference files of scenario tests in tests/scenario/golden/: a missing one is written and the
// test fails (review it, then commit it); a mismatch writes NAME-ACTUAL beside the reference.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/png_image.h"

namespace golden {

inline std::string dir() { return std::string(DUVO_SOURCE_DIR) + "/tests/scenario/golden/"; }

// In refDir (ending in "/"): the reference NAME.png, and NAME-ACTUAL.png on a mismatch.
inline void expectPngIn(const std::string& refDir, const testpng::Image& img, const std::string& name) {
    std::string ref = refDir + name + ".png", actual = refDir + name + "-ACTUAL.png";
    testpng::Image want = testpng::read(ref);
    if (want.empty()) {
        std::filesystem::create_directories(refDir);
        testpng::write(ref, img);
        ADD_FAILURE() << ref << " was missing and has been written: review it, then commit it";
        return;
    }
    if (want.width == img.width && want.height == img.height && want.rgb == img.rgb) {
        std::filesystem::remove(actual);
        return;
    }
    testpng::write(actual, img);
    long differ = 0;
    std::string first;
    if (want.width == img.width && want.height == img.height)
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (!(want.at(x, y) == img.at(x, y)) && differ++ == 0)
                    first = " first at (" + std::to_string(x) + "," + std::to_string(y) + ")";
    ADD_FAILURE() << name << ": " << img.width << "x" << img.height << " differs from the reference "
                  << want.width << "x" << want.height << " in " << differ << " pixels" << first << "; see "
                  << actual;
}

inline void expectPng(const testpng::Image& img, const std::string& name) { expectPngIn(dir(), img, name); }

// Text compared line by line; the first differing line is named.
inline void expectText(const std::string& text, const std::string& name) {
    std::string ref = dir() + name, actual = dir() + name + "-ACTUAL";
    if (!std::filesystem::exists(ref)) {
        std::filesystem::create_directories(dir());
        testfiles::put(ref, text);
        ADD_FAILURE() << ref << " was missing and has been written: review it, then commit it";
        return;
    }
    std::string want = testfiles::slurp(ref);
    if (want == text) {
        std::filesystem::remove(actual);
        return;
    }
    testfiles::put(actual, text);
    std::istringstream a(want), b(text);
    std::string la, lb;
    int n = 1;
    while (true) {
        bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
        if (!ga && !gb) break;
        if (!ga || !gb || la != lb) {
            ADD_FAILURE() << name << " differs at line " << n << ":\n  want: " << (ga ? la : "(end)")
                          << "\n  got:  " << (gb ? lb : "(end)") << "\nsee " << actual;
            return;
        }
        ++n;
    }
    ADD_FAILURE() << name << " differs in its line ends; see " << actual;
}

}  // namespace golden
