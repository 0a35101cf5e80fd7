// libFuzzer target: arbitrary bytes as the settings file. A section is read, changed and
// written back; the lines of every other section must come back byte for byte, and a second
// reading must find what the first wrote and keep the other sections' bytes again. Input: an optional section name between two 01h
// bytes at the start (default "S"), then the file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/ini.h"
#include "framework/kesminfo.h"
#include "fuzz/scratch_dir.h"
#include "machine/machine.h"
#include "platform/runtime.h"
#include "tests/support/text_lines.h"

namespace {

std::string gDir;
PString gName;      // the section to open
std::vector<std::string> gHeld;  // the lines it held

void readAndChange() {
    IniName = PString::fromUtf8(gDir + "/p.ini");
    openI(gName);
    ini_tStrValue v;
    if (iniHeld() < 21 || !getS("k", v)) putS("k", "new");
    for (int i = 0; i < iniHeld(); ++i) gHeld.emplace_back(iniHeldLine(i).view());
    closeI();
}

void readAgain() {
    IniName = PString::fromUtf8(gDir + "/p.ini");
    openI(gName);
    for (int i = 0; i < iniHeld(); ++i) gHeld.emplace_back(iniHeldLine(i).view());
    closeI();
}

std::string slurp() {
    std::ifstream in(gDir + "/p.ini", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool setUp() {
    gDir = fuzzScratchDir("ini_fuzz");
    // One machine for the whole run, as one program reads its settings many times. What the
    // DOS layer remembers of the lines it read stays valid for the last two readings of a file
    // only, and each input reads the file four times, so an input's outcome is its own.
    static machine::Machine m(machine::defaultConfig(machine::Deliverable::Via686), machine::Clock::Mode::Virtual);
    machine::setCurrent(&m);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // "ini: ..." messages
    return true;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = setUp();
    (void)ready;
    std::string in(reinterpret_cast<const char*>(data), size), section = "S";
    if (in.size() > 1 && in[0] == '\x01') {
        size_t end = in.find('\x01', 1);
        if (end != std::string::npos) section = in.substr(1, end - 1), in = in.substr(end + 1);
        // A name that holds a line end or 1Ah would end its own header line.
        std::erase_if(section, [](char c) { return c == '\r' || c == '\n' || c == '\x1A'; });
    }
    std::ofstream(gDir + "/p.ini", std::ios::binary).write(in.data(), std::streamsize(in.size()));
    // The name as the program has it, and its header line as the program reads it.
    gName = PString::fromBytes(section);
    std::string header = "[" + std::string(ini_tBlkName(gName).view()) + "]";
    gHeld.clear();
    int code = RunProgram(readAndChange, gDir + "/p.exe", {});
    std::vector<std::string> held = gHeld;
    if (header == "[]") {
        if (code != 255) fail("a section without a name must stop the program");
        return 0;
    }
    if (code != 0) fail("reading and writing a section failed");
    std::string after = slurp();
    const auto inLines = textlines::rawLines(in), afterLines = textlines::rawLines(after);
    std::vector<std::string> want = textlines::rawOutside(inLines, header);
    bool had = false;
    for (auto& line : inLines) had |= line.first == header;
    if (!had) want.push_back(cp866::toUtf8(header));  // appended at the end
    if (textlines::rawOutside(afterLines, header) != want) fail("a line outside the section changed");
    // A second reading finds the lines the first one held, and changes nothing.
    gHeld.clear();
    code = RunProgram(readAgain, gDir + "/p.exe", {});
    std::vector<std::string> again = gHeld;
    if (code != 0) fail("the second reading failed");
    // The held lines again, and behind them at most the empty line that ends a section.
    std::vector<std::string> ended = held;
    ended.push_back("");
    if (again != held && !(again == ended && held.size() < size_t(iniMaxLines)))
        fail("the second reading found other lines");
    // What the program reads stays the same, and the other sections keep their bytes. (The
    // section's own lines may take the bytes of another line that reads the same when the
    // program changed one of them: the DOS layer cannot tell which it holds.)
    const auto twiceLines = textlines::rawLines(slurp());
    bool sameText = twiceLines.size() == afterLines.size();
    for (size_t i = 0; sameText && i < twiceLines.size(); ++i) sameText = twiceLines[i].first == afterLines[i].first;
    if (!sameText) fail("the second writing changed what the file reads");
    if (textlines::rawOutside(twiceLines, header) != textlines::rawOutside(afterLines, header))
        fail("the second writing changed a line outside the section");
    return 0;
}
