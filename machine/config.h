// Machine settings: one ini-style file, every setting with a default per deliverable.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace machine {

enum class Deliverable { Via686, Ich865, Ich810 };

struct WaveData;
// One analog input of the codec: silence, a sine tone of a peak level, or a WAVE file that
// plays once from power-on and is silent after its end.
struct AnalogInputSetting {
    enum Kind : uint8_t { Silence, Tone, Wave, Host } kind = Silence;  // Host: the host's capture
    double hz = 0;
    double dbfs = 0;  // peak level, 0 dB = full scale
    std::string file;
    std::shared_ptr<const WaveData> wave;
};
enum AnalogInput : uint8_t { inLine, inCd, inAux, inVideo, inPhone, inMic1, inMic2, inBeep, kAnalogInputs };
// The names of the settings analog.<name>, in the order of AnalogInput.
extern const char* const kAnalogInputNames[kAnalogInputs];

struct MachineConfig {
    Deliverable deliverable = Deliverable::Via686;
    // clock
    std::string clockMode = "auto";  // auto | virtual | real
    std::string clockStart = "host"; // "host" or "YYYY-MM-DD HH:MM:SS[.fff]"
    // cpu
    bool fpu = true;
    // memory
    int heapKb = 560;
    // mouse
    bool mouseDriver = true;
    // multiplex
    bool windows = false;
    std::string windowsMode = "enhanced";  // enhanced (answers 1600h) | standard (answers 4680h)
    // run time
    uint32_t randomSeed = 0;
    // interrupt controllers: the masks the BIOS leaves
    uint8_t picMasterMask = 0xB8;
    uint8_t picSlaveMask = 0x9F;
    // PCI and the on-board audio
    std::string pciBios = "present";  // present | absent | bad-signature
    std::string audio = "via686a";    // via686a | ich | ich5 | none
    std::string extraAudio = "none";  // none | before | after: a plug-in audio card
    uint8_t irqLine = 10;
    bool busMasterAtBoot = true;  // the BIOS left the audio function's bus master enable on
    uint8_t viaRevision = 0x10;
    uint8_t viaAcLink = 0xCC;
    bool viaBusyStuck = false;
    uint16_t ichNambar = 0xE000, ichNabmbar = 0xE100;  // I/O bases the BIOS assigned
    uint32_t ichGlobCnt = 0x00000002;
    std::string ichPowerState = "d0";  // d0 | d3hot (ICH5)
    uint8_t ichCaps = 0x7;             // GLOB_STA bits 23-20 (ICH5)
    uint8_t ichCodecInput = 0;         // AC_SDIN line of the codec
    std::string ichRunBit = "level";   // level | advance: what a run write to a running channel does
    std::string codecModel = "ice1232";  // ice1232 | ad1881 | ad1985
    bool codecAnswers = true;
    bool codecVra = false;
    // Register values (index, value) that software left before the program started.
    std::vector<std::pair<uint8_t, uint16_t>> codecBootRegs;
    std::array<AnalogInputSetting, kAnalogInputs> analog;
    // primary ATA channel
    std::string ataMaster = "present";  // present | none | stuck
    int ataBusyUs = 2000;               // BSY after a command or a software reset
    // DOS free disk space (INT 21h 36h)
    int64_t diskFreeKb = -1;  // -1: the host file system's real free space
    // Bytes untyped files may grow by since power-on before a write fails with 101; -1: never.
    int64_t diskFullAfter = -1;
    int audioHostQueueMs = 100;  // the window's sound queues, each way
};

struct Setting {
    std::string key;   // "section.name"
    std::string help;  // one line, with the allowed values
    std::function<std::string(Deliverable)> deflt;
    // Parses the text into the config; returns an error message on a bad value.
    std::function<std::optional<std::string>(const std::string&, MachineConfig&)> parse;
};

const std::vector<Setting>& settingsTable();

// Defaults of a deliverable, then the file's settings. Throws std::runtime_error with
// "file:line: message" on an unknown section or key, or a bad value.
MachineConfig defaultConfig(Deliverable d);
// The text of an input file of the host (a machine file, a script): a regular file of at most
// kMaxInputBytes, a UTF-8 byte-order mark at its start passed over. Throws std::runtime_error
// "PATH: cannot read the WHAT: reason" for anything else (a directory, a FIFO, a device).
constexpr uint64_t kMaxInputBytes = 16 << 20;
std::string readInputFile(const std::string& path, const std::string& what);
// What a host file of this st_mode is when it is no regular file ("a directory", "a FIFO",
// "a character device", ...); empty for a regular file.
std::string notAFile(unsigned mode);
// keys, when given, gets the key of every setting the file made.
void loadConfigFile(const std::string& path, MachineConfig& cfg, std::vector<std::string>* keys = nullptr);
// "section.key=value" from the command line or a test.
void applySetting(const std::string& key, const std::string& value, MachineConfig& cfg,
                  const std::string& where = "setting");

std::string describeSettings(Deliverable d);  // the settings with defaults and help, for --help

// Row builders for the table.
Setting boolSetting(std::string key, std::string help, std::function<bool(Deliverable)> def,
                    std::function<bool&(MachineConfig&)> field);
Setting intSetting(std::string key, std::string help, int64_t lo, int64_t hi,
                   std::function<int64_t(Deliverable)> def,
                   std::function<void(MachineConfig&, int64_t)> set);
Setting choiceSetting(std::string key, std::string help, std::vector<std::string> choices,
                      std::function<std::string(Deliverable)> def,
                      std::function<std::string&(MachineConfig&)> field);

}  // namespace machine
