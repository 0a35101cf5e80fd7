// --state-at-exit=FILE: what the program left behind in the machine, as key=value lines.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/host.h"
#include "platform/mouse.h"

namespace {

std::string hex(unsigned v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

// Machine time in seconds, to the microsecond.
std::string seconds(machine::Time t) {
    char b[32];
    std::snprintf(b, sizeof b, "%lld.%06lld", static_cast<long long>(t / machine::kSec),
                  static_cast<long long>(t % machine::kSec / machine::kUs));
    return b;
}

}  // namespace

void host::writeExitState(const Options& o, machine::Machine& m, int code) {
    if (o.stateAtExit.empty()) return;
    std::ofstream f(o.stateAtExit);
    auto& kb = m.keyboard();
    std::string leds;
    for (uint8_t b : kb.ledLog()) leds += (leds.empty() ? "" : " ") + hex(b, 2);
    f << "exit-code=" << code << "\n"
      << "keyboard.flags=" << hex(kb.flags(), 4) << "\n"
      << "keyboard.leds=" << hex(kb.leds(), 2) << "\n"
      << "keyboard.led-bytes=" << leds << "\n"
      << "keyboard.buffered=" << kb.buffered() << "\n";
    auto& ata = m.ata();
    std::string writes, commands;
    for (auto& w : ata.writes())
        writes += (writes.empty() ? "" : " ") + seconds(w.at) + "/" + hex(w.port, 3) + "/" + hex(w.value, 2 * w.width);
    for (auto& c : ata.commands()) commands += (commands.empty() ? "" : " ") + seconds(c.at) + "/" + hex(c.code, 2);
    f << "ata.master=" << m.config().ataMaster << "\n"
      << "ata.power=" << machine::powerName(ata.power()) << "\n"
      << "ata.status=" << hex(ata.peekStatus(), 2) << "\n"
      << "ata.device-control=" << hex(ata.deviceControl(), 2) << "\n"
      << "ata.writes=" << writes << "\n"
      << "ata.commands=" << commands << "\n";
    // Every codec register as index:value, read without side effects; empty without a codec.
    std::string regs;
    if (auto* c = m.codec())
        for (unsigned i = 0; i < 0x80; i += 2) regs += (regs.empty() ? "" : " ") + hex(i, 2) + ":" + hex(c->peek(static_cast<uint8_t>(i)), 4);
    f << "codec.regs=" << regs << "\n";
    if (auto* ich = m.ichAudio()) {
        // Configuration as the program left it, the global registers, and every configuration
        // write the program made (REG:VALUE, the value as wide as the write).
        std::string writes;
        for (auto& w : ich->busWrites()) writes += (writes.empty() ? "" : " ") + hex(w.reg, 2) + ":" + hex(w.value, 2 * w.width);
        f << "ich.command=" << hex(ich->peekConfig32(0x04) & 0xFFFF, 4) << "\n"
          << "ich.nambar=" << hex(ich->peekConfig32(0x10), 8) << "\n"
          << "ich.nabmbar=" << hex(ich->peekConfig32(0x14), 8) << "\n"
          << "ich.cfg=" << hex(ich->peekConfig(0x41), 2) << "\n"
          << "ich.pcs=" << hex(ich->peekConfig32(0x54) & 0xFFFF, 4) << "\n"
          << "ich.glob-cnt=" << hex(ich->globCnt(), 8) << "\n"
          << "ich.glob-sta=" << hex(ich->globSta(), 8) << "\n"
          << "ich.config-writes=" << writes << "\n";
    }
    auto md = MouseDriverPeek();
    std::string calls;
    for (unsigned fn = 0; fn < std::size(md.calls); ++fn)
        if (md.calls[fn]) calls += (calls.empty() ? "" : " ") + hex(fn, 2) + ":" + std::to_string(md.calls[fn]);
    f << "mouse.calls=" << calls << "\n"
      << "mouse.mask=" << hex(md.mask, 4) << "\n";
}
