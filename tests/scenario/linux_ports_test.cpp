// --machine-backend=linux-ports and --bridge-report on the machine the tests run on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/scenario/run_test.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// Whether this machine has an Intel audio function of class 040100h (then the tests leave it alone).
bool hasIntelAudio() {
    // With an error code passed in, the constructor does not throw: where the directory cannot be
    // opened, the loop sees no entries and the answer is false.
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/sys/bus/pci/devices", ec)) {
        // Eight characters hold "0x" and the six class digits, which drops the line end. The
        // vendor file has only "0x" and four digits, so it is cut once more, to six.
        auto first = [&](const char* f) { return testfiles::slurp(e.path() / f).substr(0, 8); };
        if (first("class") == "0x040100" && first("vendor").substr(0, 6) == "0x8086") return true;
    }
    return false;
}

// A refusal is exit code 2, one line on standard error, nothing on standard output and no log
// file. Root on a machine with such an audio function is skipped, because the refusal expected
// here would not apply to it.
TEST(LinuxPorts, WithoutAnIchFunctionEachDeliverableRefusesWithOneLineBeforeItStarts) {
    if (::geteuid() == 0 && hasIntelAudio()) GTEST_SKIP() << "this machine has an ICH audio function";
    // The expected reason depends on who runs the tests. Without root it is the missing rights,
    // whatever hardware the machine has.
    std::string why = ::geteuid() != 0 ? "not root: the ports, configuration space and page map need root"
                                       : "no class 040100h function with a known ICH AC'97 ID";
    // The duvo686 line is the same for every user, so it does not use the common reason. In the
    // last row the lack of root is reported ahead of the unsuitable setting; only root gets to see
    // the message about pci.irq-line.
    struct Row {
        const char* deliverable;
        std::vector<std::string> options;
        std::string line;
    } rows[] = {
        {"duvoich-i810", {"--machine-backend=linux-ports"}, "duvoich-i810: linux-ports: " + why},
        {"duvoich-i865", {"--machine-backend=linux-ports"},
         "duvoich-i865: linux-ports: " + why + (::geteuid() == 0 ? " of an ICH4 or later" : "")},
        {"duvo686", {"--machine-backend=linux-ports"},
         "duvo686: linux-ports: duvo686 cannot drive hardware: its transfers need an interrupt the bridge does not "
         "deliver"},
        {"duvoich-i810", {"--bridge-report"}, "duvoich-i810: --bridge-report: " + why},
        {"duvoich-i810", {"--machine-backend=linux-ports", "--set=pci.irq-line=5"},
         ::geteuid() != 0 ? "duvoich-i810: linux-ports: " + why
                          : "duvoich-i810: linux-ports: machine setting pci.irq-line belongs to the simulated board; "
                            "the real one is driven"},
    };
    for (auto& r : rows) {
        // The last option tells apart the rows that share a deliverable and a first option. The
        // inner parentheses make a std::string first, since two plain C strings cannot be added.
        SCOPED_TRACE(r.deliverable + (" " + r.options.back()));
        scenario::Run run(r.deliverable);
        auto opts = r.options;
        opts.push_back("--display=none");
        auto res = run.runLive("key esc\n", opts);
        EXPECT_EQ(res.exitCode, 2);
        EXPECT_EQ(res.err, r.line + "\n");
        EXPECT_EQ(res.out, "");
        EXPECT_FALSE(run.exists(std::string(r.deliverable) + ".log")) << "the program ran";
    }
}

TEST(LinuxPorts, TheSimulationStaysTheDefault) {
    for (const char* backend : {"", "--machine-backend=sim"}) {
        SCOPED_TRACE(backend);
        scenario::Run run("duvoich-i810");
        std::vector<std::string> opts{"--display=none", "--clock=virtual"};
        // The empty entry stands for no backend option at all; it is not passed on as an empty
        // argument.
        if (*backend) opts.push_back(backend);
        auto res = run.runLive("key esc\n", opts);
        EXPECT_EQ(res.exitCode, 0) << res.err;
        EXPECT_EQ(res.err.find("linux-ports"), std::string::npos) << res.err;
        EXPECT_NE(res.out.find("00002415 - Device Identifier"), std::string::npos) << res.out;  // the simulated 82801AA
    }
}

}  // namespace
