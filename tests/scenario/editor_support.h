// The wave editor through the binary: files made by sox, clicks on the form's nodes, and the
// samples of the files the program wrote, decoded by sox.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/scenario/run_test.h"
#include "tests/support/files.h"

namespace editortest {

// Runs a shell command in dir; false (with the command's error output in the test's message)
// when it fails.
inline bool sh(const std::string& dir, const std::string& cmd) {
    int rc = std::system(("cd '" + dir + "' && " + cmd + " 2>sh-err.txt").c_str());
    if (rc != 0) ADD_FAILURE() << cmd << ": " << testfiles::slurp(dir + "/sh-err.txt");
    return rc == 0;
}

// The samples of a sound file as sox decodes them: 16-bit signed, or 8-bit unsigned with
// eightBit, in the file's own channels. Empty when sox cannot read it.
inline std::string samples(const scenario::Run& r, const std::string& file, bool eightBit = false) {
    const std::string out = file + ".samples";
    if (!sh(r.dir(), "sox '" + file + "' -t raw " + (eightBit ? "-e unsigned -b 8 " : "-e signed -b 16 ") + "'" + out + "'"))
        return {};
    return r.read(out);
}

// Frames numbered in their samples: frame f is (f and 7FFFh, f shr 15), so a file of them shows
// where every frame went.
inline int64_t numberOf(const std::string& s, size_t frame) {
    auto at = [&](size_t i) { return static_cast<int16_t>(uint8_t(s[i]) | uint8_t(s[i + 1]) << 8); };
    return int64_t(at(4 * frame + 2)) << 15 | (at(4 * frame) & 0x7FFF);
}
// A 16-bit stereo WAVE file of that many numbered frames.
inline std::string numberedWave(int64_t frames, uint32_t rate = 48000) {
    auto le = [](std::string& o, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) o += char(v >> 8 * i);
    };
    const auto dataBytes = static_cast<uint32_t>(frames * 4);
    std::string w = "RIFF";
    le(w, 36 + dataBytes, 4);
    w += "WAVEfmt ";
    le(w, 16, 4), le(w, 1, 2), le(w, 2, 2), le(w, rate, 4), le(w, rate * 4, 4), le(w, 4, 2), le(w, 16, 2);
    w += "data";
    le(w, dataBytes, 4);
    w.reserve(w.size() + dataBytes);
    for (int64_t f = 0; f < frames; ++f) le(w, uint32_t(f & 0x7FFF) | uint32_t(f >> 15) << 16, 4);
    return w;
}
// The numbers of the frames of 16-bit stereo samples.
inline std::vector<int64_t> numbers(const std::string& s) {
    std::vector<int64_t> v;
    for (size_t f = 0; f < s.size() / 4; ++f) v.push_back(numberOf(s, f));
    return v;
}
inline std::vector<int64_t> range(int64_t from, int64_t to) {
    std::vector<int64_t> v;
    for (int64_t f = from; f < to; ++f) v.push_back(f);
    return v;
}
// What reached the DAC over the run (--audio-out-tap=dac), as frame numbers read by sox; empty
// when nothing was played.
inline std::vector<int64_t> played(const scenario::Run& r) {
    if (!r.exists("dac.wav")) return {};
    return numbers(samples(r, "dac.wav"));
}
inline std::vector<std::string> tap(const scenario::Run& r) {
    return {"--audio-out=" + r.path("dac.wav"), "--audio-out-tap=dac"};
}

// The state lines at the end: both VIA channels stopped, the controller's interrupt vector and
// the slave's mask as the BIOS left them.
inline void expectControllerLeftAlone(std::map<std::string, std::string>& st) {
    EXPECT_EQ(std::stoi(st["via.read-status"], nullptr, 16) & 0x80, 0);
    EXPECT_EQ(std::stoi(st["via.write-status"], nullptr, 16) & 0x80, 0);
    EXPECT_EQ(st["pic.slave-mask"], "8F");
    EXPECT_EQ(st["ivt.72"], "bios");
}

// A recording of numbered input as a lab reads it back: a header whose data size is the whole
// frames the file holds, 48 kHz 16-bit stereo for sox, and more than minFrames of the input from
// the first captured frame on, every frame once and in order. The file's size (0: none).
inline size_t expectWholeRecording(const scenario::Run& r, const std::string& name, size_t minFrames) {
    const std::string file = r.read(name);
    EXPECT_GE(file.size(), 44u);
    if (file.size() < 44) return file.size();
    uint32_t dataSize;
    std::memcpy(&dataSize, file.data() + 40, 4);
    EXPECT_EQ(dataSize, (file.size() - 44) / 4 * 4);
    EXPECT_TRUE(sh(r.dir(), "test \"$(soxi -r " + name + ") $(soxi -c " + name + ") $(soxi -b " + name + ")\" = '48000 2 16'"));
    const auto got = numbers(samples(r, name));
    EXPECT_EQ(got.size(), dataSize / 4);
    EXPECT_GT(got.size(), minFrames);
    if (!got.empty()) {
        EXPECT_TRUE(got == range(got[0], got[0] + int64_t(got.size())));
    }
    return file.size();
}

// Bytes of frames [from, to) of 16-bit stereo samples.
inline std::string frames(const std::string& s, int from, int to) { return s.substr(size_t(from) * 4, size_t(to - from) * 4); }

// A left click on the point (x, y): the cursor box centred there, the button held for one
// tick, then the editor's hold-off (5 ticks) over.
inline std::string click(int x, int y) { return "click " + std::to_string(x - 8) + " " + std::to_string(y - 8) + "\nwait 400ms\n"; }

// The screen centre of a node from its table place (x, y relative to the panel).
struct Node {
    int x, y;
    std::string click() const { return editortest::click(x + 10, y + 458); }
};

// Nodes of the form.
constexpr Node kTabRanges{230, 10}, kTabParams{470, 10}, kTabPlay{190, 35}, kTabLoop{388, 35}, kTabRec{546, 35};
constexpr Node kCopy{170, 72}, kCut{360, 72}, kInsert{537, 72};
constexpr Node kPosPrev{20, 102}, kPosNext{680, 102}, kSpacing{80, 102}, kRangePrev{20, 207}, kRangeNext{680, 207};
constexpr Node kProcess{525, 232};
constexpr Node kConvRate{175, 132}, kConvChanels{525, 132}, kConvFreq{175, 162}, kConvFilter{525, 162};
constexpr Node kGoMarks{494, 232}, kGoAll{637, 232};
constexpr Node kSourceName{350, 97}, kToName{220, 207}, kInsertName{350, 157}, kRangeInfo{220, 232}, kFreeSpace{525, 207};
constexpr Node kRecRate{400, 92}, kRecChanels{400, 114}, kRecFreq{400, 136}, kRecFilter{400, 158}, kRecAcl{400, 180};
// Position labels with even spacing (Top, M 1, M 2, Cur, M A, M B, End) and range labels R 1..R 4
// while the result has frames.
inline Node posLabel(int i) { return {50 + 100 * i, 127}; }
inline Node rangeLabel(int i) { return {87 + 175 * i, 182}; }

// A settings file with the editor's section and the viewer's section of the source.
inline std::string settings(const std::string& editor, const std::string& source = "", const std::string& viewer = "") {
    std::string s = "[Editor]\r\n" + editor + "\r\n";
    if (!source.empty()) s += "[" + source + "]\r\n" + viewer + "\r\n";
    return s;
}
// Markers 1, 2, A, B and the position of the viewer's section.
inline std::string markers(int t1, int t2, int m1, int m2, int pos) {
    return "Pos 1=" + std::to_string(t1) + "\r\nPos 2=" + std::to_string(t2) + "\r\nPos A=" + std::to_string(m1) +
           "\r\nPos B=" + std::to_string(m2) + "\r\nMarker pos=" + std::to_string(pos) + "\r\n";
}

// The machine of these runs: a fixed clock and free space (the panel shows them), VRA on.
inline std::string machineFile(const std::string& more = "") {
    return "[clock]\nstart = 2026-03-05 09:07:03\n[disk]\nfree-kb = 100000\n" + more;
}

// The value of a key in a section of the settings text, or "(none)".
inline std::string iniValue(const std::string& ini, const std::string& section, const std::string& key) {
    size_t at = ini.find("[" + section + "]\r\n");
    if (at == std::string::npos) return "(none)";
    size_t end = ini.find("\r\n[", at + 1);
    std::string body = ini.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t k = body.find("\r\n" + key + "=");
    if (k == std::string::npos) return "(none)";
    k += key.size() + 3;
    return body.substr(k, body.find("\r\n", k) - k);
}

}  // namespace editortest
