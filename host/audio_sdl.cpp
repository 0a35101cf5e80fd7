// Sound in the window under the real clock: the codec's line out goes to the host's sound card,
// and any analog input set to `host` hears the host's microphone, both through SDL2 audio at
// 48 kHz, 16-bit stereo. Each direction keeps its host queue within audio.host-queue-ms:
// frames that would go past it are dropped, and silence is put in when it runs low, so the
// latency never drifts with the sound card's clock; both are counted (audio.host-dropped,
// audio.host-padded). Under the virtual clock machine time has nothing to do with the host's, so
// the window plays nothing (said once on standard error).
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/host.h"
#include "machine/audio_stream.h"

#ifndef DUVO_NAME
#define DUVO_NAME "duvo"
#endif

namespace host {
namespace {

constexpr uint32_t kRate = 48000;
constexpr machine::Time kPeriod = 5 * machine::kMs;  // how often the line out is rendered

class HostAudio {
public:
    explicit HostAudio(machine::Machine& m) : m_(m) {
        audioHostCounters() = {};
        bound_ = static_cast<uint32_t>(static_cast<uint64_t>(m.config().audioHostQueueMs) * kRate / 1000);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "%s: no sound: %s\n", DUVO_NAME, SDL_GetError());
            return;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 480;  // 10 ms
        out_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!out_) std::fprintf(stderr, "%s: no sound output: %s\n", DUVO_NAME, SDL_GetError());
        bool wantsInput = false;
        for (auto& in : m.config().analog) wantsInput |= in.kind == machine::AnalogInputSetting::Host;
        if (wantsInput) {
            in_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
            if (!in_) std::fprintf(stderr, "%s: no sound input: %s\n", DUVO_NAME, SDL_GetError());
        }
        next_ = machine::frameAt(m.now(), kRate);
        if (in_) {
            capEnd_ = next_;
            ring_.assign(2 * kRing, 0);
            if (auto* a = m.analog())
                a->setHostInput([this](uint32_t rate, uint64_t first, size_t n, float* lr) { heard(rate, first, n, lr); });
            SDL_PauseAudioDevice(in_, 0);
        }
        if (out_) {
            if (auto* c = m.codec())
                c->addChangeListener([this, alive = alive_] {
                    if (*alive) play();
                });
            SDL_PauseAudioDevice(out_, 0);
            arm();
        }
    }
    ~HostAudio() {
        *alive_ = false;
        if (auto* a = m_.analog(); a && in_) a->setHostInput(nullptr);
        if (event_) m_.scheduler().cancel(event_);
        if (out_) SDL_CloseAudioDevice(out_);
        if (in_) SDL_CloseAudioDevice(in_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // The line out from the last frame rendered up to the present, onto the output queue.
    void play() {
        if (!out_) return;
        uint64_t due = machine::frameAt(m_.now(), kRate);
        if (due <= next_) return;
        auto n = static_cast<size_t>(std::min<uint64_t>(due - next_, kRate));  // at most a second behind
        next_ = due - n;
        buf_.assign(2 * n, 0);
        if (auto* a = m_.analog()) a->render(machine::AnalogPath::Output::LineOut, kRate, next_, n, buf_.data());
        next_ += n;
        uint32_t queued = SDL_GetQueuedAudioSize(out_) / 4;
        if (queued < bound_ / 4) {  // running low: silence ahead of the new frames
            uint32_t pad = bound_ / 2 - queued;
            std::vector<int16_t> zeros(2 * pad, 0);
            SDL_QueueAudio(out_, zeros.data(), pad * 4);
            queued += pad;
            audioHostCounters().padded += pad;
        }
        size_t take = n;
        if (queued + n > bound_) {  // past the bound: the oldest of these go
            size_t drop = std::min<size_t>(n, queued + n - bound_);
            audioHostCounters().dropped += drop;
            take = n - drop;
        }
        if (take) SDL_QueueAudio(out_, buf_.data() + 2 * (n - take), static_cast<uint32_t>(take * 4));
    }

private:
    void arm() {
        event_ = m_.scheduler().at(m_.now() + kPeriod, [this] {
            event_ = 0;
            play();
            arm();
        });
    }

    // What an input set to `host` hears: the microphone kept bound_ frames behind machine time.
    void heard(uint32_t rate, uint64_t first, size_t n, float* lr) {
        capture();
        for (size_t k = 0; k < n; ++k) {
            uint64_t f = static_cast<uint64_t>(static_cast<unsigned __int128>(first + k) * kRate / (rate ? rate : kRate));
            uint64_t c = f >= bound_ ? f - bound_ : 0;
            bool held = c < capEnd_ && c + kRing >= capEnd_;
            lr[2 * k] = held ? ring_[2 * (c % kRing)] / 32768.0f : 0.0f;
            lr[2 * k + 1] = held ? ring_[2 * (c % kRing) + 1] / 32768.0f : 0.0f;
        }
    }
    // Takes what the microphone gave since; keeps the captured frames within the bound of where
    // machine time says they should be.
    void capture() {
        uint64_t now = machine::frameAt(m_.now(), kRate);
        int16_t chunk[2 * 1024];
        for (;;) {
            uint32_t got = SDL_DequeueAudio(in_, chunk, sizeof chunk) / 4;
            if (!got) break;
            for (uint32_t k = 0; k < got; ++k) {
                if (capEnd_ > now + bound_ / 2) {  // too far ahead of machine time: dropped
                    audioHostCounters().dropped += got - k;
                    break;
                }
                ring_[2 * (capEnd_ % kRing)] = chunk[2 * k];
                ring_[2 * (capEnd_ % kRing) + 1] = chunk[2 * k + 1];
                ++capEnd_;
            }
        }
        if (now > capEnd_ + bound_) {  // the microphone fell behind: silence fills the gap
            uint64_t target = now - bound_ / 2;
            for (; capEnd_ < target; ++capEnd_) {
                ring_[2 * (capEnd_ % kRing)] = 0;
                ring_[2 * (capEnd_ % kRing) + 1] = 0;
                audioHostCounters().padded++;
            }
        }
    }

    static constexpr uint64_t kRing = 1 << 16;
    machine::Machine& m_;
    SDL_AudioDeviceID out_ = 0, in_ = 0;
    uint32_t bound_ = kRate / 10;
    uint64_t next_ = 0;    // output: the next line-out frame to render
    uint64_t capEnd_ = 0;  // input: the frame number after the newest captured frame
    std::vector<int16_t> ring_, buf_;
    machine::Scheduler::Id event_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the codec's listener
};

std::unique_ptr<HostAudio> gAudio;

}  // namespace

void startHostAudio(machine::Machine& m) {
    if (m.clock().mode() != machine::Clock::Mode::Real) {
        std::fprintf(stderr, "%s: the machine runs on the virtual clock: the window plays no sound\n", DUVO_NAME);
        return;
    }
    gAudio = std::make_unique<HostAudio>(m);
}

void stopHostAudio() {
    if (gAudio) gAudio->play();
    gAudio.reset();
}

}  // namespace host
