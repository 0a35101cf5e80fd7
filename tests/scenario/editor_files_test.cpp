// The editor's file names through the binary: where they come from, the settings section
// "Editor" at exit, names that are refused, and the codec rates that follow the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scenario/editor_support.h"

namespace {

using namespace editortest;

const std::string kSection = "[Editor]\r\nBase Name=a.wav\r\nInsert Name=b.wav\r\nTo Name=c.wav\r\nRecording Freq=32000\r\n\r\n";

TEST(EditorFiles, TheParameterWinsOverTheStoredSource) {
    struct Row {
        std::vector<std::string> params;
        std::string ini, source;
    } rows[] = {
        {{"src.wav"}, kSection, "src.wav"},
        {{}, kSection, "a.wav"},
        {{}, "", "*.*"},
        {{}, "[Editor]\r\nBase Name=\r\n\r\n", "*.*"},
    };
    for (auto& row : rows) {
        scenario::Run r;
        sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 src.wav synth 0.1 sine 300");
        if (!row.ini.empty()) r.write("duvo686.ini", row.ini);
        auto res = r.run("wait 1s\nkey esc\n", row.params, machineFile());
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        const std::string ini = r.read("duvo686.ini");
        EXPECT_EQ(iniValue(ini, "Editor", "Base Name"), row.source);
        // The viewer shows it: its section is the source's.
        EXPECT_NE(ini.find("[" + row.source + "]\r\n"), std::string::npos) << ini;
    }
}

TEST(EditorFiles, TheSectionIsWrittenInTableOrderAtEveryEnd) {
    // Keys in another order and others beside them keep their lines; the key missing comes
    // behind them (the section's empty line held as one of its lines stays before it). The same
    // when the program ends with a run-time error or the user halt.
    const std::string stored = "[Editor]\r\nRecording Freq=32000\r\nOther=1\r\nTo Name=c.wav\r\nInsert Name=b.wav\r\n\r\n";
    struct Row {
        std::string how, script;
        int code;
    } rows[] = {
        {"Esc", "key esc\n", 0},
        {"a run-time error", "fault runerror 201\nwait 200ms\nhold rshift\nhold rctrl\nwait 200ms\n", 201},
        {"the user halt", "hold rshift\nhold rctrl\nwait 200ms\n", 0},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.how);
        scenario::Run r;
        r.write("duvo686.ini", stored);
        auto res = r.run("wait 1s\n" + row.script, {"a.wav"}, machineFile());
        EXPECT_EQ(res.exitCode, row.code) << res.out << res.err;
        const std::string ini = r.read("duvo686.ini");
        EXPECT_EQ(ini.substr(0, ini.find("[KesmInfo]")),
                  "[Editor]\r\nRecording Freq=32000\r\nOther=1\r\nTo Name=c.wav\r\nInsert Name=b.wav\r\n\r\n"
                  "Base Name=a.wav\r\n\r\n");
    }
    // A section of its own is written in the table's order.
    scenario::Run r;
    auto res = r.run("wait 1s\nkey esc\n", {"a.wav"}, machineFile());
    ASSERT_EQ(res.exitCode, 0);
    const std::string ini = r.read("duvo686.ini");
    EXPECT_NE(ini.find("[Editor]\r\nBase Name=a.wav\r\nInsert Name=noname2.wav\r\nTo Name=noname1.wav\r\n"
                       "Recording Freq=44100\r\n\r\n"),
              std::string::npos)
        << ini;
}

TEST(EditorFiles, StoredValuesTheEditorCannotHoldAreRefused) {
    const std::string name40(40, 'n');
    struct Row {
        std::string key, value, keeps;
    } rows[] = {
        {"To Name", name40 + ".wav", "noname1.wav"},
        {"Insert Name", name40, "noname2.wav"},
        {"Base Name", name40, "*.*"},
        {"To Name", std::string(32, 'x'), std::string(32, 'x')},  // 32 fit
        {"Recording Freq", "0", "44100"},
        {"Recording Freq", "65536", "44100"},
        {"Recording Freq", "-8000", "44100"},
        {"Recording Freq", "fast", "44100"},
        {"Recording Freq", "65535", "65535"},
        {"Recording Freq", "1", "1"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.key + "=" + row.value);
        scenario::Run r;
        r.write("duvo686.ini", "[Editor]\r\n" + row.key + "=" + row.value + "\r\n\r\n");
        auto res = r.run("wait 1s\nkey esc\n", {}, machineFile());
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        EXPECT_EQ(iniValue(r.read("duvo686.ini"), "Editor", row.key), row.keeps);
    }
}

TEST(EditorFiles, ANameWithAControlByteIsRefusedAndTheSettingsSurvive) {
    // Ctrl+Z typed in a name box: 1Ah would end the settings file's text where it is stored.
    for (Node field : {kToName, kInsertName, kSourceName}) {
        scenario::Run r;
        sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 src.wav synth 0.1 sine 300");
        sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 ins.wav synth 0.1 sine 300");
        r.write("duvo686.ini", settings("To Name=out.wav\r\nInsert Name=ins.wav\r\n", "src.wav", markers(10, 20, 30, 40, 50)));
        auto res = r.run("wait 1s\n" + field.click() + "type x\nkey 0x2C1A\nkey enter\nwait 400ms\nkey esc\n", {"src.wav"},
                         machineFile());
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        const std::string ini = r.read("duvo686.ini");
        EXPECT_EQ(ini.find('\x1A'), std::string::npos);
        EXPECT_EQ(iniValue(ini, "Editor", "To Name"), "out.wav");
        EXPECT_EQ(iniValue(ini, "Editor", "Insert Name"), "ins.wav");
        EXPECT_EQ(iniValue(ini, "Editor", "Base Name"), "src.wav");
        EXPECT_EQ(iniValue(ini, "src.wav", "Pos A"), "30");
    }
}

TEST(EditorFiles, EnteredNamesAreAppliedAtOnce) {
    scenario::Run r;
    sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 src.wav synth 0.1 sine 300");
    sh(r.dir(), "sox -n -r 11025 -c 1 -b 8 other.wav synth 0.1 sine 300");
    sh(r.dir(), "sox -n -r 8000 -c 2 -b 16 ins.wav synth 0.1 sine 300");
    r.write("duvo686.ini", settings("To Name=out.wav\r\nInsert Name=ins.wav\r\n"));
    struct Row {
        Node field;
        std::string text;
        std::string base, insert, to;
    } rows[] = {
        {kToName, "src.wav", "src.wav", "ins.wav", "nul"},       // the source's name
        {kToName, "", "src.wav", "ins.wav", "nul"},              // no name
        {kToName, "res.wav", "src.wav", "ins.wav", "res.wav"},
        {kSourceName, "other.wav", "other.wav", "*.*", "res.wav"},  // the insert's format differs now
        {kInsertName, "ins.wav", "other.wav", "*.*", "res.wav"},
        {kSourceName, "", "*.*", "*.*", "res.wav"},
    };
    for (size_t n = 1; n <= std::size(rows); ++n) {
        // The names after the first n entries.
        std::string s = "wait 1s\n";
        for (size_t i = 0; i < n; ++i) {
            s += rows[i].field.click();
            // The first key replaces the whole text; an empty text is a blank typed and removed.
            s += rows[i].text.empty() ? "key space\nkey backspace\n" : "type " + rows[i].text + "\n";
            s += "key enter\nwait 400ms\n";
        }
        auto res = r.run(s + "key esc\n", {"src.wav"}, machineFile());
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        const std::string ini = r.read("duvo686.ini");
        SCOPED_TRACE(n);
        EXPECT_EQ(iniValue(ini, "Editor", "Base Name"), rows[n - 1].base);
        EXPECT_EQ(iniValue(ini, "Editor", "Insert Name"), rows[n - 1].insert);
        EXPECT_EQ(iniValue(ini, "Editor", "To Name"), rows[n - 1].to);
        r.write("duvo686.ini", settings("To Name=out.wav\r\nInsert Name=ins.wav\r\n"));
    }
}

// A source of 2 GiB or more is no DOS file: it opens as no file at all (the viewer stays empty,
// nothing is fatal), and the host says once which file and why, however often it is opened.
TEST(EditorFiles, ASourceOfTwoGibibytesOrMoreIsRefusedAndNamedOnce) {
    for (uint64_t size : {uint64_t(1) << 31, uint64_t(2500000000)}) {
        SCOPED_TRACE(size);
        scenario::Run r;
        // A header as a writer of such files makes it (the 32-bit sizes wrap), then a sparse hole.
        const auto data = uint32_t(size - 44);
        std::string head = "RIFF";
        for (uint32_t v : {uint32_t(size - 8)}) head += std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        head += std::string("WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0data", 28);
        head += std::string{char(data), char(data >> 8), char(data >> 16), char(data >> 24)};
        r.write("big.wav", head);
        std::filesystem::resize_file(r.path("big.wav"), size);
        auto res = r.run("wait 1s\nkey p\nwait 500ms\nkey esc\n", {"big.wav"}, machineFile());
        EXPECT_EQ(res.exitCode, 0) << res.out << res.err;
        const std::string say = "duvo686: big.wav: " + std::to_string(size) + " bytes, more than a DOS file can hold";
        auto at = res.err.find(say);
        EXPECT_NE(at, std::string::npos) << res.err;
        EXPECT_EQ(res.err.find(say, at + 1), std::string::npos) << "once: " << res.err;
        EXPECT_EQ(r.log().find("AddLog"), std::string::npos) << r.log();
        // The viewer showed no frames: the section keeps no markers of the file.
        EXPECT_EQ(iniValue(r.read("duvo686.ini"), "big.wav", "Pos 2"), "(none)");
        EXPECT_EQ(std::filesystem::file_size(r.path("big.wav")), size);
    }
}

TEST(EditorFiles, TheCodecRatesFollowTheFiles) {
    // With variable rate on, the DAC takes the source's rate and the ADC the record rate.
    struct Row {
        std::string rate, recording;
        const char* dac;
        const char* adc;
    } rows[] = {{"22050", "32000", "2C:5622", "32:7D00"}, {"8000", "44100", "2C:1F40", "32:AC44"}};
    for (auto& row : rows) {
        scenario::Run r;
        sh(r.dir(), "sox -n -r " + row.rate + " -c 2 -b 16 src.wav synth 0.1 sine 300");
        r.write("duvo686.ini", "[Editor]\r\nRecording Freq=" + row.recording + "\r\n\r\n");
        auto res = r.run("wait 1s\nkey esc\n", {"src.wav"}, machineFile("[codec]\nvra = yes\n"),
                         {"--state-at-exit=" + r.path("state.txt")});
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        const std::string regs = r.exitState()["codec.regs"];
        EXPECT_NE(regs.find(row.dac), std::string::npos) << regs;
        EXPECT_NE(regs.find(row.adc), std::string::npos) << regs;
    }
}

}  // namespace
