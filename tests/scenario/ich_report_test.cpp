// duvoich-i865 and duvoich-i810 start-up: discovery, the configuration report, the i865's set-up
// and power state, and the codec-ready wait on the boards as found.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/scenario/run_test.h"
#include "tests/support/golden.h"

namespace {

const char* const kScript = "wait 2s\nkey esc\n";

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Left in D3hot by the BIOS: the reset lines, the log-only power line, the capability lines,
// and the function in D0 with the bases set at exit.
TEST(IchReport, I865LeftInD3hot) {
    scenario::Run r("duvoich-i865");
    auto res = r.runWithState(kScript, {}, "[ich]\npower-state = d3hot\n");
    EXPECT_EQ(res.exitCode, 0) << res.err;
    golden::expectText(res.out, "duvoich-i865-d3hot-stdout.txt");
    EXPECT_EQ(res.out.find("Change power state"), std::string::npos);  // the log's only
    EXPECT_NE(r.log().find(": Change power state D3hot -> D0\r\n"), std::string::npos) << r.log();
    auto st = r.exitState();
    EXPECT_EQ(st["ich.pcs"], "0000");
    EXPECT_EQ(st["ich.command"], "0005");
    EXPECT_EQ(st["ich.nambar"], "0000A001");
    EXPECT_EQ(st["ich.nabmbar"], "0000A201");
    EXPECT_EQ(st["ich.cfg"], "01");
    EXPECT_EQ(st["ich.glob-cnt"], "00000002");
    EXPECT_EQ(st["ich.glob-sta"], "10700000");
    EXPECT_EQ(st["ich.config-writes"], "41:01 04:05 10:0000A000 14:0000A200 54:0000 41:01 04:05 10:0000A000 14:0000A200");
}

TEST(IchReport, TheBoardsAsFound) {
    struct Row {
        const char* deliverable;
        const char* machine;
        std::vector<std::string> has;  // lines of standard output
        std::string fatal;             // the fatal line the start-up ends with, if any
    } rows[] = {
        {"duvoich-i810", "[pci]\naudio = none\n", {"Request device class = $00040100..."}, "AddLog: Аудио устройство не найдено"},
        {"duvoich-i865", "[pci]\naudio = none\n", {"Request device class = $00040100..."}, "AddLog: Аудио устройство не найдено"},
        {"duvoich-i810", "[pci]\nbios = absent\n", {"PCI BIOS search..."}, "AddLog: PCI BIOS не найден нифига"},
        // Reported as the BIOS left it; the i865 sets the bit itself.
        {"duvoich-i810", "[pci]\nbus-master-at-boot = no\n", {"00000001 - (and 5 = 5) PCI command"}, ""},
        {"duvoich-i865", "[pci]\nbus-master-at-boot = no\n", {"00000005 - (and 5 = 5) PCI command"}, ""},
        // The wrong codec answers: its own registers, its own vendor ID.
        {"duvoich-i810", "[codec]\nmodel = ad1985\n", {"R:  4 L  32  1 R  32  1 \"Headphone Volume\""}, ""},
        {"duvoich-i865", "[codec]\nmodel = ice1232\n", {"R: 54 L   0  0 R   0  0 \"Center/LFE\""}, ""},
        // The codec on the first input: the i865 waits for bit 28 in vain.
        {"duvoich-i865", "[ich]\ncodec-input = 0\n", {"00700100 чтения порта"}, "AddLog: Time Out во время чтения порта кодека."},
        {"duvoich-i810", "[codec]\nanswers = no\n", {"00000000 чтения порта"}, "AddLog: Time Out во время чтения порта кодека."},
        // The 82801AA on an i865 build: found the same way, its report as the i865 prints it.
        {"duvoich-i865", "[pci]\naudio = ich\n", {"00002415 - Device Identifier", "00000000 - (50) Capabilities pointer"},
         "AddLog: Time Out во время чтения порта кодека."},
    };
    for (auto& row : rows) {
        scenario::Run r(row.deliverable);
        auto res = r.run(kScript, {}, row.machine);
        auto l = lines(res.out);
        for (auto& want : row.has)
            EXPECT_NE(std::find(l.begin(), l.end(), want), l.end()) << row.deliverable << " " << row.machine << want;
        if (row.fatal.empty()) {
            EXPECT_EQ(res.exitCode, 0) << row.deliverable << " " << row.machine << res.err;
        } else {
            EXPECT_TRUE(res.out.ends_with("\n\n" + row.fatal + "\n\n\nAddLog: . Kesmora: Halt. Zero ExitCode.\n"))
                << row.deliverable << " " << row.machine << res.out.substr(res.out.size() > 300 ? res.out.size() - 300 : 0);
        }
    }
}

// The codec on input 0 of an ICH5: about a second of machine time from the first access to
// the fatal end, 1001 status lines.
TEST(IchReport, I865WithTheCodecOnTheFirstInputGivesUpAfterASecond) {
    scenario::Run r("duvoich-i865");
    auto res = r.runWithState(kScript, {}, "[ich]\ncodec-input = 0\n");
    auto l = lines(res.out);
    size_t polls = 0;
    for (auto& s : l) polls += s.ends_with(" чтения порта");
    EXPECT_EQ(polls, 1001u);
    std::string log = r.log();
    // Start-up stamps to the second; the time-out's line comes one or two seconds later.
    EXPECT_NE(log.find("Time Out во время чтения порта кодека."), std::string::npos) << log;
}

}  // namespace
