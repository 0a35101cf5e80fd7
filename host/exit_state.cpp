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
    if (!o.stateAtExit.empty()) writeState(o.stateAtExit, m, code);
}

void host::writeState(const std::string& path, machine::Machine& m, int code) {
    std::ofstream f(path);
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
        // Each channel's registers, RR written while a channel ran, and descriptor fetches
        // whose bytes the last WBINVD had not written back.
        ich->sync();
        static const char* const kChannel[] = {"pcm-in", "pcm-out", "mic"};
        uint64_t resets = 0, unflushed = 0;
        for (int ch = 0; ch < machine::IchAudio::kChannels; ++ch) {
            auto b = static_cast<uint8_t>(ch << 4);
            f << "ich." << kChannel[ch] << "=CR:" << hex(ich->peekBusMaster(b + 0xB, 1), 2)
              << " SR:" << hex(ich->peekBusMaster(b + 0x6, 2), 4) << " CIV:" << hex(ich->peekBusMaster(b + 0x4, 1), 2)
              << " LVI:" << hex(ich->peekBusMaster(b + 0x5, 1), 2) << " PICB:" << hex(ich->peekBusMaster(b + 0x8, 2), 4)
              << "\n";
            resets += ich->channel(ch).resetsWhileRunning();
            unflushed += ich->channel(ch).unflushedFetches();
        }
        f << "ich.rr-while-running=" << resets << "\n"
          << "ich.unflushed-fetches=" << unflushed << "\n";
    }
    // The audio controller's channels and the PCM between them and the codec.
    std::string readStatus, writeStatus, unflushed;
    if (auto* via = m.viaAudio()) {
        via->sync();
        readStatus = hex(via->channel(0).status(), 2);
        writeStatus = hex(via->channel(1).status(), 2);
        uint64_t n = 0;
        for (int ch = 0; ch < machine::Via686aAudio::kChannels; ++ch) n += via->channel(ch).unflushedFetches();
        unflushed = std::to_string(n);
    }
    m.dacStream().catchUp();
    f << "via.read-status=" << readStatus << "\n"
      << "via.write-status=" << writeStatus << "\n"
      << "via.unflushed-fetches=" << unflushed << "\n"
      << "audio.dac-empty=" << m.dacStream().starved() << "\n"
      << "audio.adc-lost=" << m.adcStream().lost() << "\n"
      << "audio.host-dropped=" << audioHostCounters().dropped << "\n"
      << "audio.host-padded=" << audioHostCounters().padded << "\n";
    // Interrupt controllers and the vectors of IRQ 8-15.
    auto& pic = m.pic();
    f << "pic.master-mask=" << hex(pic.master().imr(), 2) << "\n"
      << "pic.slave-mask=" << hex(pic.slave().imr(), 2) << "\n"
      << "pic.in-service=" << hex(static_cast<unsigned>(pic.slave().isr() << 8 | pic.master().isr()), 4) << "\n";
    static const char* const kOwner[] = {"bios", "driver", "program"};
    for (unsigned v = 0x70; v <= 0x77; ++v)
        f << "ivt." << hex(v, 2) << "=" << kOwner[static_cast<int>(m.interrupts().vectors[v].owner)] << "\n";
    auto md = MouseDriverPeek();
    std::string calls;
    for (unsigned fn = 0; fn < std::size(md.calls); ++fn)
        if (md.calls[fn]) calls += (calls.empty() ? "" : " ") + hex(fn, 2) + ":" + std::to_string(md.calls[fn]);
    f << "mouse.calls=" << calls << "\n"
      << "mouse.mask=" << hex(md.mask, 4) << "\n";
}
