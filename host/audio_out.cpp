// --audio-out=FILE.wav: the codec's line out over the run's machine time as 16-bit stereo at
// 48 kHz. It is rendered in blocks: when machine time has moved on by a period, before every
// codec register change (so a change is heard when it was made), and at the end of the run.
// With --audio-out-tap=dac the file holds instead the DAC's input as the controller delivered
// it, at the DAC rate: from the first frame with data to the last, frames without data (an
// underrun, a pause, a gap between transfers) as silence.
#include <cstdio>
#include <memory>
#include <vector>

#include "host/host.h"

namespace host {
namespace {

constexpr uint32_t kRate = 48000;
constexpr machine::Time kPeriod = 100 * machine::kMs;
constexpr uint64_t kMaxData = 0xFFFFFFFFull - 36;  // what a RIFF size field can hold

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
}

class LineOutFile {
public:
    LineOutFile(machine::Machine& m, const std::string& path, bool dacTap) : m_(m), path_(path), tap_(dacTap) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) {
            std::fprintf(stderr, "--audio-out: cannot write %s\n", path.c_str());
            return;
        }
        writeHeader();
        if (tap_) {
            m.dacStream().addTap([this](uint32_t rate, uint64_t first, const int16_t* lr, size_t n) {
                tapFrames(rate, first, lr, n);
            });
            return;
        }
        if (auto* c = m.codec()) c->addChangeListener([this] { catchUp(); });
        arm();
    }
    ~LineOutFile() { finish(); }

    // Renders the line out up to the present.
    void catchUp() {
        if (!f_) return;
        if (tap_) {
            m_.dacStream().catchUp();
            return;
        }
        auto due = static_cast<uint64_t>(static_cast<unsigned __int128>(m_.now()) * kRate / machine::kSec);
        std::vector<int16_t> buf;
        while (frames_ < due) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(due - frames_, 8192));
            if ((frames_ + n) * 4 > kMaxData) return;
            buf.assign(2 * n, 0);
            if (auto* a = m_.analog()) a->render(machine::AnalogPath::Output::LineOut, kRate, frames_, n, buf.data());
            std::fwrite(buf.data(), 4, n, f_);  // little-endian host
            frames_ += n;
        }
    }

    void finish() {
        if (!f_) return;
        catchUp();
        writeHeader();
        std::fclose(f_);
        f_ = nullptr;
    }

private:
    // The DAC's input: frames in order, a gap since the last run written as silence.
    void tapFrames(uint32_t rate, uint64_t first, const int16_t* lr, size_t n) {
        if (!f_) return;
        if (!rate_) {
            rate_ = rate;
            next_ = first;
        }
        if (rate == rate_ && first > next_) {
            std::vector<int16_t> zeros(2 * std::min<uint64_t>(first - next_, 1 << 16), 0);
            for (uint64_t gap = first - next_; gap > 0;) {
                size_t k = static_cast<size_t>(std::min<uint64_t>(gap, zeros.size() / 2));
                if (!room(k)) return;
                std::fwrite(zeros.data(), 4, k, f_);
                frames_ += k;
                gap -= k;
            }
        }
        if (!room(n)) return;
        std::fwrite(lr, 4, n, f_);
        frames_ += n;
        next_ = first + n;
    }
    bool room(size_t n) const { return (frames_ + n) * 4 <= kMaxData; }
    void arm() {
        m_.scheduler().at(m_.now() + kPeriod, [this] {
            catchUp();
            if (f_) arm();
        });
    }
    void writeHeader() {
        uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                         1,   0,   2,   0,   0, 0, 0, 0, 0,   0,   0,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a'};
        uint32_t data = static_cast<uint32_t>(frames_ * 4);
        put32(h + 4, 36 + data);
        uint32_t rate = tap_ ? (rate_ ? rate_ : 48000) : kRate;
        put32(h + 24, rate);
        put32(h + 28, rate * 4);
        put32(h + 40, data);
        std::fseek(f_, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, f_);
        std::fseek(f_, 0, SEEK_END);
    }

    machine::Machine& m_;
    std::string path_;
    bool tap_;
    std::FILE* f_ = nullptr;
    uint64_t frames_ = 0;
    uint32_t rate_ = 0;  // tap: the DAC rate of the first frame
    uint64_t next_ = 0;  // tap: the frame after the last one written
};

std::unique_ptr<LineOutFile> gLineOut;

const bool registered = [] {
    startHooks().push_back([](const Options& o, machine::Machine& m) {
        if (!o.audioOut.empty()) gLineOut = std::make_unique<LineOutFile>(m, o.audioOut, o.audioOutTap == "dac");
    });
    endHooks().push_back([](const Options&, machine::Machine&, int) {
        if (gLineOut) gLineOut->finish();
    });
    return true;
}();

}  // namespace
}  // namespace host
