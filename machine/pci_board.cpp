// The PCI functions of each board, set up as the BIOS leaves them after POST.
#include "machine/machine.h"

namespace machine {

namespace {

// A chipset function with a configuration space and no registers behind it. A bridge carries
// the bus numbers the BIOS gave it (primary 0, its secondary and subordinate bus).
struct ChipsetRow {
    uint8_t dev, fn;
    uint16_t vendor, id;
    uint8_t rev;
    uint32_t cls;
    uint8_t hdr;
    uint8_t secondaryBus = 0;
};

std::unique_ptr<PciFunction> plain(const ChipsetRow& r) {
    auto f = std::make_unique<PciFunction>(std::initializer_list<PciConfigRow>{
        {0x00, 2, r.vendor},
        {0x02, 2, r.id},
        {0x04, 2, 0x0007, 0x0007},
        {0x06, 2, 0x0200, 0, 0xF900},
        {0x08, 1, r.rev},
        {0x09, 3, r.cls},
        {0x0E, 1, r.hdr},
    });
    if ((r.hdr & 0x7F) == 0x01)
        f->addBridgeBuses(r.secondaryBus);
    return f;
}

// Apollo Pro133 host bridge and the VT82C686A south bridge (device 7, multi-function).
const ChipsetRow kApollo[] = {
    {0, 0, 0x1106, 0x0691, 0xC4, 0x060000, 0x00},     // host bridge
    {1, 0, 0x1106, 0x8598, 0x00, 0x060400, 0x01, 1},  // AGP bridge
    {7, 0, 0x1106, 0x0686, 0x1B, 0x060100, 0x80},     // PCI to ISA bridge
    {7, 1, 0x1106, 0x0571, 0x06, 0x01018A, 0x00},     // IDE
    {7, 2, 0x1106, 0x3038, 0x1A, 0x0C0300, 0x00},     // USB
    {7, 3, 0x1106, 0x3038, 0x1A, 0x0C0300, 0x00},     // USB
    {7, 4, 0x1106, 0x3057, 0x30, 0x068000, 0x00},     // power management
};

// i810: the 82810 graphics and memory controller hub and the 82801AA I/O controller hub, whose
// functions sit at device 31 behind its LPC bridge (multi-function); PCI slots on bus 1.
const ChipsetRow kI810[] = {
    {0, 0, 0x8086, 0x7120, 0x03, 0x060000, 0x00},      // host bridge
    {1, 0, 0x8086, 0x7121, 0x03, 0x030000, 0x00},      // integrated graphics
    {30, 0, 0x8086, 0x2418, 0x02, 0x060400, 0x01, 1},  // hub interface to PCI bridge
    {31, 0, 0x8086, 0x2410, 0x02, 0x060100, 0x80},     // LPC bridge
    {31, 1, 0x8086, 0x2411, 0x02, 0x01018A, 0x00},     // IDE
    {31, 2, 0x8086, 0x2412, 0x02, 0x0C0300, 0x00},     // USB
    {31, 3, 0x8086, 0x2413, 0x02, 0x0C0500, 0x00},     // SMBus
};

// i865: the 82865 memory controller hub with its AGP bridge, and the 82801EB (ICH5); PCI
// slots on bus 2.
const ChipsetRow kI865[] = {
    {0, 0, 0x8086, 0x2570, 0x02, 0x060000, 0x00},      // host bridge
    {1, 0, 0x8086, 0x2571, 0x02, 0x060400, 0x01, 1},   // AGP bridge
    {29, 0, 0x8086, 0x24D2, 0x02, 0x0C0300, 0x80},     // USB (multi-function)
    {29, 1, 0x8086, 0x24D4, 0x02, 0x0C0300, 0x00},     // USB
    {29, 7, 0x8086, 0x24DD, 0x02, 0x0C0320, 0x00},     // USB 2.0
    {30, 0, 0x8086, 0x244E, 0xC2, 0x060400, 0x01, 2},  // hub interface to PCI bridge
    {31, 0, 0x8086, 0x24D0, 0x02, 0x060100, 0x80},     // LPC bridge
    {31, 1, 0x8086, 0x24DB, 0x02, 0x01018A, 0x00},     // IDE
    {31, 3, 0x8086, 0x24D3, 0x02, 0x0C0500, 0x00},     // SMBus
};

enum class AudioChip { Via686a, Ich, Ich5 };

struct Board {
    const char* audio;  // the value of pci.audio that names it
    Deliverable home;   // the deliverable it is the default of
    const ChipsetRow* chipset;
    size_t chipsetRows;
    uint8_t slotBus;  // bus of the PCI slots
    AudioChip chip;   // its on-board audio function
    uint16_t subsystem;  // subsystem ID the BIOS gives a hub's audio function (chosen)
};

const Board kBoards[] = {
    {"via686a", Deliverable::Via686, kApollo, std::size(kApollo), 0, AudioChip::Via686a, 0},  // its IDs: biosSetup
    {"ich", Deliverable::Ich810, kI810, std::size(kI810), 1, AudioChip::Ich, 0x4D44},
    {"ich5", Deliverable::Ich865, kI865, std::size(kI865), 2, AudioChip::Ich5, 0x524C},
};

// An Ensoniq AudioPCI ES1371 plug-in card: a second audio-class function for the discovery.
std::unique_ptr<PciFunction> plugInAudio(uint8_t irqLine) {
    auto f = std::make_unique<PciFunction>(std::initializer_list<PciConfigRow>{
        {0x00, 2, 0x1274},
        {0x02, 2, 0x1371},
        {0x04, 2, 0x0000, 0x0005},
        {0x06, 2, 0x0410, 0, 0xF900},
        {0x08, 1, 0x08},
        {0x09, 3, 0x040100},
        {0x0D, 1, 0x00, 0xFF},
        {0x10, 4, 0x00000001, 0x0000FFC0},  // 64 bytes of I/O
        {0x2C, 4, 0x13711274},
        {0x34, 1, 0xDC},
        {0x3C, 1, 0x00, 0xFF},
        {0x3D, 1, 0x01},
        {0x3E, 1, 0x0C},
        {0x3F, 1, 0x80},
    });
    for (auto [reg, v] : {std::pair<uint8_t, uint8_t>{0x10, 0x00}, {0x11, 0xD8}, {0x04, 0x05}, {0x3C, irqLine}})
        f->configWrite(reg, v);
    return f;
}

}  // namespace

// PCI interrupts are shared levels: the BIOS marks their lines level triggered (ELCR).
void Machine::levelTriggered(uint8_t line) {
    if (line >= 16) return;
    uint16_t port = line < 8 ? 0x4D0 : 0x4D1;
    pic_.writePort(port, static_cast<uint8_t>(pic_.readPort(port) | 1 << (line & 7)));
}

void Machine::buildPci() {
    // The board the audio function names; without one, the deliverable's own board.
    const Board* board = &kBoards[0];
    const Board* audioBoard = nullptr;
    for (auto& b : kBoards) {
        if (cfg_.audio == b.audio) audioBoard = &b;
        if (b.home == cfg_.deliverable) board = &b;
    }
    if (audioBoard) board = audioBoard;
    for (size_t i = 0; i < board->chipsetRows; ++i) {
        const ChipsetRow& r = board->chipset[i];
        pciFunctions_.push_back(plain(r));
        pci_.attach(0, r.dev, r.fn, pciFunctions_.back().get());
    }
    if (audioBoard) {
        const CodecModel* model = codecModelByName(cfg_.codecModel);
        codec_ = std::make_unique<Ac97Codec>(*model, clock_,
                                             Ac97Codec::Settings{cfg_.codecAnswers, cfg_.codecVra, cfg_.codecBootRegs});
        if (board->chip == AudioChip::Via686a) buildVia686a();
        else buildIch(board->chip == AudioChip::Ich5, board->subsystem);
    }
    // A plug-in card: in a slot scanned before the on-board audio (bus 0, device 6) or after it
    // (device 10 of the VIA board's bus 0; on the hub boards the PCI bus behind the hub).
    if (cfg_.extraAudio != "none") {
        pciFunctions_.push_back(plugInAudio(cfg_.irqLine));
        bool before = cfg_.extraAudio == "before";
        pci_.attach(before ? 0 : board->slotBus, before ? 6 : 10, 0, pciFunctions_.back().get());
    }
}

void Machine::buildVia686a() {
    viaAudio_ = std::make_unique<Via686aAudio>(ports_, sched_, clock_, *codec_,
                                               Via686aAudio::Settings{cfg_.viaRevision, cfg_.viaBusyStuck},
                                               SgdChannel::Bus{mem(), memSize(), cache_.writtenBack()}, &dac_, &adc_);
    viaAudio_->biosSetup(0xDC00, cfg_.irqLine, cfg_.viaAcLink, cfg_.busMasterAtBoot);
    pci_.attach(0, 7, 5, viaAudio_.get());
    levelTriggered(cfg_.irqLine);
}

void Machine::buildIch(bool ich5, uint16_t subsystem) {
    IchAudio::Settings s{ich5 ? IchAudio::Chip::Ich5 : IchAudio::Chip::Ich, cfg_.ichCodecInput, cfg_.ichCaps,
                         cfg_.ichRunBit == "advance" ? IchBmChannel::RunBit::Advance : IchBmChannel::RunBit::Level};
    ichAudio_ = std::make_unique<IchAudio>(ports_, sched_, clock_, *codec_, s, IchBmChannel::Bus{mem(), memSize(), cache_.writtenBack()},
                                           &dac_, &adc_);
    IchAudio::Boot boot;
    boot.nambar = cfg_.ichNambar;
    boot.nabmbar = cfg_.ichNabmbar;
    boot.irqLine = cfg_.irqLine;
    boot.busMaster = cfg_.busMasterAtBoot;
    boot.globCnt = cfg_.ichGlobCnt;
    boot.d3hot = cfg_.ichPowerState == "d3hot";
    boot.subsystemVendor = 0x8086;
    boot.subsystem = subsystem;
    ichAudio_->biosSetup(boot);
    pci_.attach(0, 31, 5, ichAudio_.get());
    levelTriggered(cfg_.irqLine);
}

}  // namespace machine
