// The disk standby key: Shift + the key left of "1", armed by "H" as the third parameter.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenario/run_test.h"

namespace {

struct AtaWrite {
    double at;
    std::string port, value;
};

struct AtaDump {
    std::string power;
    std::vector<AtaWrite> writes;
    std::vector<double> commands;  // times of the commands the drive took
};

// The ata.* lines of --state-at-exit.
AtaDump readDump(const std::map<std::string, std::string>& state) {
    AtaDump d;
    auto value = [&](const std::string& key) {
        auto it = state.find(key);
        return it == state.end() ? std::string() : it->second;
    };
    d.power = value("ata.power");
    std::string item;
    for (std::istringstream list(value("ata.writes")); list >> item;) {  // SECONDS/PORT/VALUE
        auto a = item.find('/'), b = item.rfind('/');
        d.writes.push_back({std::stod(item.substr(0, a)), item.substr(a + 1, b - a - 1), item.substr(b + 1)});
    }
    for (std::istringstream list(value("ata.commands")); list >> item;)
        d.commands.push_back(std::stod(item.substr(0, item.find('/'))));
    return d;
}

AtaDump run(scenario::Run& r, const std::string& script, const std::vector<std::string>& params,
            const std::string& machine = "", std::string* out = nullptr) {
    auto res = r.runWithState(script, params, machine);
    EXPECT_EQ(res.exitCode, 0) << res.err;
    if (out) *out = res.out;
    return readDump(r.exitState());
}

size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// The four writes of one standby sequence, in order.
const char* const kSequence[4][2] = {{"3F6", "00"}, {"1F6", "A0"}, {"1F7", "E0"}, {"3F6", "02"}};

void expectWholeSequences(const AtaDump& d) {
    ASSERT_EQ(d.writes.size() % 4, 0u);
    for (size_t i = 0; i < d.writes.size(); ++i) {
        EXPECT_EQ(d.writes[i].port, kSequence[i % 4][0]) << i;
        EXPECT_EQ(d.writes[i].value, kSequence[i % 4][1]) << i;
    }
}

TEST(StopHdd, WithHTheKeySendsStandbyOnEveryPassUntilAnotherKey) {
    for (const char* key : {"~", "0x297E"}) {
        scenario::Run r;
        auto d = run(r, std::string("wait 1s\nkey ") + key + "\nwait 500ms\nkey x\nwait 500ms\nkey esc\n",
                     {"a.wav", "b", "H"});
        EXPECT_EQ(d.power, "standby") << key;
        expectWholeSequences(d);
        // One sequence a pass, each taken by the drive, all while the key is the last one read.
        EXPECT_GT(d.commands.size(), 10u) << key;
        EXPECT_EQ(d.commands.size() * 4, d.writes.size()) << key;
        ASSERT_FALSE(d.writes.empty());
        EXPECT_GE(d.writes.front().at, 1.0) << key;
        EXPECT_LT(d.writes.back().at, 1.51) << key;
    }
}

TEST(StopHdd, WithoutExactlyHNothingIsWritten) {
    const std::vector<std::vector<std::string>> rows = {
        {"a.wav", "b", "h"}, {"a.wav", "b", "HH"}, {"a.wav", "b", "H "}, {"a.wav", "H"}, {"a.wav"}, {},
    };
    for (auto& params : rows) {
        scenario::Run r;
        auto d = run(r, "wait 1s\nkey ~\nwait 1s\nkey esc\n", params);
        EXPECT_TRUE(d.writes.empty()) << params.size() << " parameters, " << d.writes.size() << " writes";
        EXPECT_EQ(d.power, "active");
    }
}

TEST(StopHdd, NoDriveOrAStuckDriveGivesUpEachWaitAfterAboutASecond) {
    struct Row {
        const char* machine;
    } rows[] = {
        {"[ata]\nmaster = none\n"},
        {"[ata]\nmaster = stuck\n"},
        // The waits run across midnight, where the BIOS tick count starts again at 0.
        {"[ata]\nmaster = none\n[clock]\nstart = 2026-03-05 23:59:59.2\n"},
    };
    for (auto& row : rows) {
        scenario::Run r, plain;
        // Esc comes at once; the loop reads it after the one call of the standby command.
        std::string out, plainOut;
        auto d = run(r, "wait 500ms\nkey ~\nwait 10ms\nkey esc\n", {"a.wav", "b", "H"}, row.machine, &out);
        run(plain, "wait 500ms\nkey esc\n", {"a.wav", "b", "H"}, row.machine, &plainOut);
        ASSERT_EQ(d.writes.size(), 4u) << row.machine;
        expectWholeSequences(d);
        EXPECT_TRUE(d.commands.empty());
        // Each wait ends when the tick count has moved on by 19 ticks: 0.99 to 1.05 s.
        for (size_t i : {0, 2}) {
            double gap = d.writes[i + 1].at - d.writes[i].at;
            EXPECT_GT(gap, 0.98) << row.machine << i;
            EXPECT_LT(gap, 1.05) << row.machine << i;
        }
        // The waits give up silently: nothing more on the screen or in the log than without the key.
        EXPECT_EQ(out, plainOut);
        EXPECT_EQ(lines(r.exists("duvo686.log") ? r.log() : ""), lines(plain.exists("duvo686.log") ? plain.log() : ""));
    }
}

}  // namespace
