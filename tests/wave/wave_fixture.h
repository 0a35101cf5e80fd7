// Shared pieces of the wave data tests: a directory per test, WAVE images built field by
// field, and runs of the unit inside the run time so fatal messages and I/O errors show.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/kesminfo.h"
#include "platform/runtime.h"
#include "tests/support/machine_fixture.h"
#include "wave/dvwvfm.h"

namespace wavetest {

namespace fs = std::filesystem;

inline std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }
inline std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A RIFF WAVE image; every field can be set wrong on purpose.
struct Wav {
    std::string riffId = "RIFF";
    std::optional<int64_t> riffSize;  // default: the image size - 8
    std::string wave = "WAVE";
    std::string fmtId = "fmt ";
    std::optional<int32_t> fmtSize;  // default: the body's length
    uint16_t tag = 1, chanels = 2;
    uint32_t freq = 44100;
    std::optional<uint32_t> bps;
    std::optional<uint16_t> align;
    uint16_t bits = 16;
    std::string fmtExtra;  // bytes after the 16 standard ones
    std::string between;   // chunks between the format and the data chunk
    std::string dataId = "data";
    std::optional<int32_t> dataSize;  // default: data's length
    std::string data;
    std::string after;  // bytes after the data chunk

    std::string build() const {
        std::string body = le16(tag) + le16(chanels) + le32(freq) +
                           le32(bps.value_or(uint32_t(chanels) * freq * bits / 8)) +
                           le16(align.value_or(uint16_t(bits * chanels / 8))) + le16(bits) + fmtExtra;
        std::string rest = wave + fmtId + le32(uint32_t(fmtSize.value_or(int32_t(body.size())))) + body + between +
                           dataId + le32(uint32_t(dataSize.value_or(int32_t(data.size())))) + data + after;
        return riffId + le32(uint32_t(riffSize.value_or(int64_t(rest.size())))) + rest;
    }
};

inline std::string withData(const std::string& data) {
    Wav w;
    w.data = data;
    return w.build();
}

inline std::string chunk(const std::string& id, const std::string& body, std::optional<int32_t> size = {}) {
    return id + le32(uint32_t(size.value_or(int32_t(body.size())))) + body;
}

// Interleaved 16-bit samples as file bytes.
inline std::string pcm16(const std::vector<int16_t>& v) {
    std::string s;
    for (int16_t x : v) s += le16(uint16_t(x));
    return s;
}

// What a run of the program ended with.
struct Outcome : ProgramRun {
    std::string fatal() const {  // the text of a fatal log message, or ""
        auto p = out.find("AddLog: ");
        if (p == std::string::npos) return "";
        auto e = out.find('\n', p);
        return out.substr(p + 8, e == std::string::npos ? std::string::npos : e - p - 8);
    }
    bool runtimeError(int c) const { return code == c && out.find("Runtime error " + std::to_string(c)) != std::string::npos; }
};

struct WaveTest : MachineTest {
    fs::path dir;
    static inline std::function<void()> body;

    void SetUp() override {
        MachineTest::SetUp();
        dir = testfiles::testDir(true);
        testfiles::freshDir(dir);
        wvfmInit();
        LogName = name("prog.log");
    }
    void TearDown() override {
        body = nullptr;
        fs::remove_all(dir);
        MachineTest::TearDown();
    }
    std::string path(const std::string& n) const { return (dir / n).string(); }
    PString name(const std::string& n) const { return PString::fromUtf8(path(n)); }
    void put(const std::string& n, const std::string& content) const { testfiles::put(dir / n, content); }
    std::string slurp(const std::string& n) const { return testfiles::slurp(dir / n); }
    // Runs f as the program, with the given command-line parameters 1..n.
    Outcome run(std::function<void()> f, const std::vector<std::string>& params = {}) {
        body = std::move(f);
        return {runCaptured([] { body(); }, path("prog.exe"), params)};
    }
    Outcome open(const std::string& file, const std::string& ins = "", const std::vector<std::string>& params = {}) {
        return run([=, this] { wvfmNewFile(name(file), ins.empty() ? PString() : name(ins)); }, params);
    }
    // Writes frames to a new WAVE file through the unit's own writers.
    void writeWav(const std::string& n, uint8_t rate, uint8_t ch, uint16_t freq, const std::vector<wvtFrame>& fr) {
        wvWrate = rate, wvWchanels = ch, wvWfreq = freq;
        File f;
        Assign(f, name(n));
        Rewrite(f, 1);
        putHeader(f);
        for (size_t i = 0; i < fr.size(); i += 8192)
            putSamples(fr.data() + i, uint16_t(std::min<size_t>(8192, fr.size() - i)), f);
        putHeader(f);
        Close(f);
    }
    std::vector<wvtFrame> readAll(wvtFilterIndex filter = wvflNothing, uint16_t max = 8192) {
        std::vector<wvtFrame> all;
        wvRposB = 0;
        std::vector<wvtFrame> buf(max ? max : 1);
        for (;;) {
            uint16_t n = 0;
            getSamples(buf.data(), filter, max, n);
            if (n == 0) break;
            all.insert(all.end(), buf.begin(), buf.begin() + n);
        }
        return all;
    }
};

}  // namespace wavetest

inline std::ostream& operator<<(std::ostream& o, const wvtFrame& f) { return o << "(" << f.L << "," << f.R << ")"; }
