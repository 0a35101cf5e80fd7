// duvo686 start-up: discovery of the audio function and the configuration report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/scenario/run_test.h"

namespace {

const char* const kScript = "wait 200ms\nkey esc\n";

// Every run ends with the exit procedure's final line on standard output.
const std::string kHaltTail = "\n\nAddLog: . Kesmora: Halt. Zero ExitCode.\n";

// The lines of standard output before that final line.
std::vector<std::string> lines(std::string s) {
    if (s.ends_with(kHaltTail)) s.resize(s.size() - kHaltTail.size());
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The report of the default board, line by line.
const char* const kDefaultReport[] = {
    "PCI BIOS search...",
    "Request device class = $00040100...",
    "Device number 7, function 5, bus 0",
    "00001106 - Vendor Identifier",
    "00003058 - Device Identifier",
    "00000005 - (and 5 = 5) PCI command",
    "00000210 - (210) PCI device status",
    "00000010 - Revision identification",
    "00000000 - (0) Programming interface register",
    "00000001 - (1) Sub class code",
    "00000004 - (4) Base class code",
    "00000000 - (0) Header type",
    "0000DC01 - Base Address 0 - SGD Control / Status (256 bytes) || (1)",
    "0000E001 - Base Address 1 - FM NMI Status (4 bytes) || (1)",
    "0000E401 - Base Address 2 - MIDI Port (4 bytes) || (1)",
    "000000C0 - (C0) Capture Pointer",
    "00001106 - Subsystem vendor ID",
    "0000AA00 - Subsystem ID",
    "0000000A - Interrupt line",
    "00000003 - Interrupt pin",
    "0001 No  - Secondary Codec Ready",
    "0001 No  - AC97 Codec in low-power mode",
    "0001 Yes - (?first?) Codec Ready",
    "00CC Yes - AC-Link Interface Enable",
    "00CC Yes - De-assert AC-Link Reset",
    "00CC No  - Force SYNC High",
    "00CC No  - Force SDO High",
    "00CC Yes - Variable-Sample-Rate On-Demand Mode",
    "00CC Yes - AC Link SGD Read Channel PCM Data Output",
    "00CC No  - AC Link FM Channel PCM Data Out (SELFM)",
    "00CC No  - AC Link SB PCM Data Output (SELSB)",
    "0008 No  - MIDI Port Address Selected by IOBase2 (not MIDIBASE)",
    "0008 No  - Mask MIDI IRQ",
    "0008 No  - Function 5 Config Reg Rx2C Writable",
    "0008 No  - Gate SoundBlaster PCM When FIFO Empty",
    "0008 Yes - Game Port Enable (ENGAME) (200-207h)",
    "0008 No  - FM Enable (ENFM) (388-38B)",
    "0008 No  - MIDI Enable (ENMIDI)",
    "0008 No  - SoundBlaster Enable (ENSB)",
    "SoundBlaster IRQ Select: IRQ5",
    "SoundBlaster DRQ Select: DMA Channel 1",
    "MIDI Decode Select (MIDIBASE): 330h..",
    "SoundBlaster Decode Select (SBBASE): 220h..",
    "0000 No  - AC-Link Interface for Slot-5",
    "0000 No  - Secondary Codec Support",
    "0000 No  - Function 6 Config Reg Rx9-B Writable",
    "0000 No  - Function 6 Config Reg 2Ch Writable",
    "0001 No  - Route FM Trap interrupt to SMI (not NMI)",
    "0001 No  - FM SGD Data for SoundBlaster Mixing",
    "0001 Yes - FM Trap Interrupt",
    "00000200 - Game Port Base Address",
};

TEST(ViaReport, DefaultBoardGivesTheWholeReport) {
    scenario::Run r;
    auto res = r.run(kScript);
    EXPECT_EQ(res.exitCode, 0) << res.err;
    auto got = lines(res.out);
    ASSERT_GE(got.size(), std::size(kDefaultReport)) << res.out;
    for (size_t i = 0; i < std::size(kDefaultReport); ++i) EXPECT_EQ(got[i], kDefaultReport[i]) << "line " << i + 1;
    // The mixer's register report follows at once.
    ASSERT_GT(got.size(), std::size(kDefaultReport)) << res.out;
    EXPECT_EQ(got[std::size(kDefaultReport)], "R:  2 L  32  1 R  32  1 \"Master Volume\"");
}

// The line of the report that ends with label ("" when there is none).
std::string lineOf(const std::string& out, const std::string& label) {
    for (auto& l : lines(out))
        if (l.ends_with(label)) return l;
    return {};
}

TEST(ViaReport, FieldsComeFromTheFunctionAsFound) {
    struct Row {
        const char* machine;
        std::vector<std::pair<const char*, const char*>> expect;  // label, whole line
    } rows[] = {
        {"[via]\nrevision = 50h\n", {{"Revision identification", "00000050 - Revision identification"}}},
        // Force SYNC, Force SDO and variable rate: written back as CCh
        {"[via]\naclink = 38h\n",
         {{"AC-Link Interface Enable", "00CC Yes - AC-Link Interface Enable"},
          {"Force SYNC High", "00CC No  - Force SYNC High"},
          {"Force SDO High", "00CC No  - Force SDO High"}}},
        // SB and FM routing kept as found; the codec came out of reset only now and is not ready yet
        {"[via]\naclink = 03h\n",
         {{"AC Link FM Channel PCM Data Out (SELFM)", "00C7 Yes - AC Link FM Channel PCM Data Out (SELFM)"},
          {"AC Link SB PCM Data Output (SELSB)", "00C7 Yes - AC Link SB PCM Data Output (SELSB)"},
          {"(?first?) Codec Ready", "0000 No  - (?first?) Codec Ready"}}},
        {"[pci]\nirq-line = 255\n", {{"Interrupt line", "000000FF - Interrupt line"}}},
        {"[codec]\nanswers = no\n", {{"(?first?) Codec Ready", "0000 No  - (?first?) Codec Ready"}}},
    };
    for (auto& row : rows) {
        scenario::Run r;
        auto res = r.run(kScript, {}, row.machine);
        EXPECT_EQ(res.exitCode, 0) << row.machine << res.err;
        for (auto& [label, line] : row.expect) EXPECT_EQ(lineOf(res.out, label), line) << row.machine;
    }
}

TEST(ViaReport, FailuresStopAfterTheirDiscoveryLine) {
    struct Row {
        const char* machine;
        const char* out;
        const char* message;
    } rows[] = {
        {"[pci]\nbios = absent\n", "PCI BIOS search...\n", "PCI BIOS не найден нифига"},
        {"[pci]\nbios = bad-signature\n", "PCI BIOS search...\n", "PCI BIOS не найден нифига"},
        {"[pci]\naudio = none\n", "PCI BIOS search...\nRequest device class = $00040100...\n",
         "Аудио устройство не найдено"},
    };
    for (auto& row : rows) {
        scenario::Run r;
        auto res = r.run(kScript, {}, row.machine);
        EXPECT_EQ(res.out, std::string(row.out) + "\n\nAddLog: " + row.message + "\n" + kHaltTail) << row.machine;
        EXPECT_NE(r.log().find(row.message), std::string::npos) << row.machine;
    }
}

TEST(ViaReport, TheFirstAudioFunctionTheBiosReportsIsTaken) {
    scenario::Run before;
    auto res = before.run(kScript, {}, "[pci]\nextra-audio = before\n");
    auto got = lines(res.out);
    ASSERT_GE(got.size(), 5u) << res.out;
    EXPECT_EQ(got[2], "Device number 6, function 0, bus 0");
    EXPECT_EQ(got[3], "00001274 - Vendor Identifier");  // whatever its vendor
    // Nothing answers codec accesses at that card's base: the mixer's first one times out.
    ASSERT_EQ(got.size(), std::size(kDefaultReport) + 3) << res.out;
    EXPECT_EQ(got.back(), "AddLog: Нет готовности AC link");

    scenario::Run after;
    res = after.run(kScript, {}, "[pci]\nextra-audio = after\n");
    got = lines(res.out);
    ASSERT_GE(got.size(), 5u) << res.out;
    EXPECT_EQ(got[2], "Device number 7, function 5, bus 0");
    EXPECT_EQ(got[3], "00001106 - Vendor Identifier");
}

}  // namespace
