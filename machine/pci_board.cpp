// The PCI functions of each board, set up as the BIOS leaves them after POST.
#include "machine/machine.h"

namespace machine {

namespace {
// A function with a configuration space and no registers behind it.
std::unique_ptr<PciFunction> plain(uint16_t vendor, uint16_t device, uint8_t rev, uint32_t classCode,
                                   uint8_t header = 0x00) {
    return std::make_unique<PciFunction>(std::initializer_list<PciConfigRow>{
        {0x00, 2, vendor},
        {0x02, 2, device},
        {0x04, 2, 0x0007, 0x0007},
        {0x06, 2, 0x0200, 0, 0xF900},
        {0x08, 1, rev},
        {0x09, 3, classCode},
        {0x0E, 1, header},
    });
}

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
    if (cfg_.deliverable == Deliverable::Via686) {
        // Apollo Pro133 host bridge and the VT82C686A south bridge (device 7, multi-function).
        const struct {
            uint8_t dev, fn;
            uint16_t id;
            uint8_t rev;
            uint32_t cls;
            uint8_t hdr;
        } rows[] = {
            {0, 0, 0x0691, 0xC4, 0x060000, 0x00},  // host bridge
            {1, 0, 0x8598, 0x00, 0x060400, 0x01},  // AGP bridge
            {7, 0, 0x0686, 0x1B, 0x060100, 0x80},  // PCI to ISA bridge
            {7, 1, 0x0571, 0x06, 0x01018A, 0x00},  // IDE
            {7, 2, 0x3038, 0x1A, 0x0C0300, 0x00},  // USB
            {7, 3, 0x3038, 0x1A, 0x0C0300, 0x00},  // USB
            {7, 4, 0x3057, 0x30, 0x068000, 0x00},  // power management
        };
        for (auto& r : rows) {
            pciFunctions_.push_back(plain(0x1106, r.id, r.rev, r.cls, r.hdr));
            pci_.attach(0, r.dev, r.fn, pciFunctions_.back().get());
        }
    }
    // TODO: the ICH boards get their chipset and audio functions with the ICH back-end.
    if (cfg_.audio == "via686a") {
        codec_ = std::make_unique<Ac97Codec>(*codecModelByName(cfg_.codecModel), clock_,
                                             Ac97Codec::Settings{cfg_.codecAnswers, cfg_.codecVra, cfg_.codecBootRegs});
        viaAudio_ = std::make_unique<Via686aAudio>(ports_, sched_, clock_, *codec_,
                                                   Via686aAudio::Settings{cfg_.viaRevision, cfg_.viaBusyStuck});
        viaAudio_->biosSetup(0xDC00, cfg_.irqLine, cfg_.viaAcLink);
        pci_.attach(0, 7, 5, viaAudio_.get());
        levelTriggered(cfg_.irqLine);
    }
    if (cfg_.extraAudio != "none") {
        pciFunctions_.push_back(plugInAudio(cfg_.irqLine));
        pci_.attach(0, cfg_.extraAudio == "before" ? 6 : 10, 0, pciFunctions_.back().get());
    }
}

}  // namespace machine
