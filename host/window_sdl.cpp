// The window front-end: the VGA screen in an SDL window, scaled to fit with square pixels, and
// the real keyboard fed to the machine's BIOS keyboard. The program runs its own loop on this
// thread; SDL events are pumped from the machine's host hooks at its platform calls, and while
// the machine sleeps the window waits for them. Up to 60 times a second the window looks at the
// screen and puts on it only the parts whose colour indices or palette changed. Closing the
// window holds Ctrl and Right Shift, the program's own halt keys (host::Ending).
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/cp866.h"

#ifndef DUVO_NAME
#define DUVO_NAME "duvo"
#endif

#ifdef DUVO_SANITIZE
// The leak checker names a library only while it is loaded: the libraries SDL loads at video
// start stay, so that the suppressions can name what they keep for the whole process.
extern "C" int dlclose(void*) { return 0; }
#endif

namespace {

using machine::KeyCode;
namespace keys = machine::keys;

// The PC key (set 1 make code, E0h-prefixed or not) at the place of each SDL key.
std::optional<KeyCode> keyOf(SDL_Scancode s) {
    static constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                            0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return KeyCode{letters[s - SDL_SCANCODE_A]};
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return KeyCode{static_cast<uint8_t>(0x02 + (s - SDL_SCANCODE_1))};
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return KeyCode{static_cast<uint8_t>(0x3B + (s - SDL_SCANCODE_F1))};
    switch (s) {
    case SDL_SCANCODE_ESCAPE: return KeyCode{0x01};
    case SDL_SCANCODE_MINUS: return KeyCode{0x0C};
    case SDL_SCANCODE_EQUALS: return KeyCode{0x0D};
    case SDL_SCANCODE_BACKSPACE: return KeyCode{0x0E};
    case SDL_SCANCODE_TAB: return KeyCode{0x0F};
    case SDL_SCANCODE_LEFTBRACKET: return KeyCode{0x1A};
    case SDL_SCANCODE_RIGHTBRACKET: return KeyCode{0x1B};
    case SDL_SCANCODE_RETURN: return KeyCode{0x1C};
    case SDL_SCANCODE_SEMICOLON: return KeyCode{0x27};
    case SDL_SCANCODE_APOSTROPHE: return KeyCode{0x28};
    case SDL_SCANCODE_GRAVE: return KeyCode{0x29};
    case SDL_SCANCODE_BACKSLASH: return KeyCode{0x2B};
    case SDL_SCANCODE_COMMA: return KeyCode{0x33};
    case SDL_SCANCODE_PERIOD: return KeyCode{0x34};
    case SDL_SCANCODE_SLASH: return KeyCode{0x35};
    case SDL_SCANCODE_SPACE: return KeyCode{0x39};
    case SDL_SCANCODE_NONUSBACKSLASH: return KeyCode{0x56};
    case SDL_SCANCODE_F11: return KeyCode{0x57};
    case SDL_SCANCODE_F12: return KeyCode{0x58};
    case SDL_SCANCODE_LSHIFT: return keys::kLShift;
    case SDL_SCANCODE_RSHIFT: return keys::kRShift;
    case SDL_SCANCODE_LCTRL: return keys::kLCtrl;
    case SDL_SCANCODE_RCTRL: return keys::kRCtrl;
    case SDL_SCANCODE_LALT: return keys::kLAlt;
    case SDL_SCANCODE_RALT: return keys::kRAlt;
    case SDL_SCANCODE_CAPSLOCK: return keys::kCaps;
    case SDL_SCANCODE_NUMLOCKCLEAR: return keys::kNum;
    case SDL_SCANCODE_SCROLLLOCK: return keys::kScroll;
    case SDL_SCANCODE_KP_MULTIPLY: return KeyCode{0x37};
    case SDL_SCANCODE_KP_7: return KeyCode{0x47};
    case SDL_SCANCODE_KP_8: return KeyCode{0x48};
    case SDL_SCANCODE_KP_9: return KeyCode{0x49};
    case SDL_SCANCODE_KP_MINUS: return KeyCode{0x4A};
    case SDL_SCANCODE_KP_4: return KeyCode{0x4B};
    case SDL_SCANCODE_KP_5: return KeyCode{0x4C};
    case SDL_SCANCODE_KP_6: return KeyCode{0x4D};
    case SDL_SCANCODE_KP_PLUS: return KeyCode{0x4E};
    case SDL_SCANCODE_KP_1: return KeyCode{0x4F};
    case SDL_SCANCODE_KP_2: return KeyCode{0x50};
    case SDL_SCANCODE_KP_3: return KeyCode{0x51};
    case SDL_SCANCODE_KP_0: return KeyCode{0x52};
    case SDL_SCANCODE_KP_PERIOD: return KeyCode{0x53};
    case SDL_SCANCODE_KP_ENTER: return KeyCode{0x1C, true};
    case SDL_SCANCODE_KP_DIVIDE: return KeyCode{0x35, true};
    case SDL_SCANCODE_HOME: return KeyCode{0x47, true};
    case SDL_SCANCODE_UP: return KeyCode{0x48, true};
    case SDL_SCANCODE_PAGEUP: return KeyCode{0x49, true};
    case SDL_SCANCODE_LEFT: return KeyCode{0x4B, true};
    case SDL_SCANCODE_RIGHT: return KeyCode{0x4D, true};
    case SDL_SCANCODE_END: return KeyCode{0x4F, true};
    case SDL_SCANCODE_DOWN: return KeyCode{0x50, true};
    case SDL_SCANCODE_PAGEDOWN: return KeyCode{0x51, true};
    case SDL_SCANCODE_INSERT: return keys::kInsert;
    case SDL_SCANCODE_DELETE: return KeyCode{0x53, true};
    default: return std::nullopt;
    }
}

class Window {
public:
    explicit Window(machine::Machine& m) : m_(m) {}
    ~Window() {
        if (img_) SDL_FreeSurface(img_);
        if (win_) SDL_DestroyWindow(win_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool open() {
        // The host catches the signals that end a run: SDL turns none into a quit event.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        // Without a display SDL falls back to drivers that show nothing; take those only
        // when asked for by name.
        const char* drv = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        bool blind = drv && (!std::strcmp(drv, "offscreen") || !std::strcmp(drv, "dummy"));
        if (blind && !(asked && !std::strcmp(asked, drv))) {
            SDL_SetError("no display (only the %s video driver)", drv);
            return false;
        }
        // The window's own pixels (shared memory on X11) take the changed parts directly; a
        // renderer under them would draw the whole window every time.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        win_ = SDL_CreateWindow(DUVO_NAME, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 768,
                                SDL_WINDOW_RESIZABLE);
        if (!win_ || !SDL_GetWindowSurface(win_)) return false;
        SDL_StartTextInput();
        if (m_.config().mouseDriver) SDL_ShowCursor(SDL_DISABLE);  // the program draws its own
        refresh(true);
        return true;
    }

    // Called at the machine's host poll and idle hooks.
    void pump() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        flushPending();
        if (SDL_GetTicks64() - lastLook_ >= kLookMs) refresh(false);
    }

    // The machine sleeps until `until`: wait for an event meanwhile, and look at the screen on time.
    void wait(machine::Time until) {
        machine::Time d = until - m_.now();
        uint64_t sinceLook = SDL_GetTicks64() - lastLook_;
        int64_t ms = std::min<int64_t>(d / machine::kMs, sinceLook >= kLookMs ? 0 : int64_t(kLookMs - sinceLook));
        SDL_Event e;
        if (ms >= 1) {
            if (SDL_WaitEventTimeout(&e, static_cast<int>(ms))) handle(e);  // its text, if any, is queued behind it
        } else if (d > 0 && d < machine::kMs) {
            m_.clock().moveTo(until);
        }
        pump();
    }

    // Puts on the window what changed on the screen since the last look (all of it: force).
    void refresh(bool force) {
        lastLook_ = SDL_GetTicks64();
        auto& v = m_.vga();
        SDL_Surface* out = SDL_GetWindowSurface(win_);
        if (!out || v.width() <= 0 || v.height() <= 0) return;
        const int w = v.width(), h = v.height();
        std::array<uint32_t, 256> pal{};
        if (!v.blanked())
            for (int i = 0; i < 256; ++i) pal[i] = v.indexToRgb(static_cast<uint8_t>(i));
        if (!img_ || img_->w != w || img_->h != h) {
            if (img_) SDL_FreeSurface(img_);
            img_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
            if (!img_) return;
            shown_.assign(size_t(w) * h, 0);
            force = true;
        }
        if (out->w != outW_ || out->h != outH_) force = true;
        force = force || pal != pal_;
        pal_ = pal;
        const uint8_t* fb = v.frame();
        // The tiles written since the last look (all of them when forced) whose indices
        // differ from what the window shows, joined into runs along each band of tiles.
        using machine::Vga;
        const int across = v.tilesAcross(), down = v.tilesDown();
        bool written = v.takeDirty(written_);
        if (!written && !force) return;
        std::vector<SDL_Rect> dirty;
        for (int ty = 0; ty < down; ++ty) {
            int y0 = ty * Vga::kTileH, th = std::min(Vga::kTileH, h - y0);
            for (int tx = 0, runStart = -1; tx <= across; ++tx) {
                bool changed = false;
                if (tx < across && (force || written_[size_t(ty) * across + tx])) {
                    int x0 = tx * Vga::kTileW, tw = std::min(Vga::kTileW, w - x0);
                    changed = force;
                    for (int y = y0; y < y0 + th && !changed; ++y)
                        changed = std::memcmp(fb + size_t(y) * w + x0, shown_.data() + size_t(y) * w + x0, size_t(tw)) != 0;
                }
                if (changed && runStart < 0) runStart = tx;
                if (!changed && runStart >= 0) {
                    int x0 = runStart * Vga::kTileW;
                    dirty.push_back({x0, y0, std::min(tx * Vga::kTileW, w) - x0, th});
                    runStart = -1;
                }
            }
        }
        if (dirty.empty()) return;
        // Runs of the same columns in bands one below the other become one rectangle.
        std::vector<SDL_Rect> merged;
        for (const SDL_Rect& r : dirty) {
            auto above = std::find_if(merged.begin(), merged.end(), [&](const SDL_Rect& m) {
                return m.x == r.x && m.w == r.w && m.y + m.h == r.y;
            });
            if (above != merged.end()) above->h += r.h;
            else merged.push_back(r);
        }
        dirty.swap(merged);
        auto* px = static_cast<uint8_t*>(img_->pixels);
        for (const SDL_Rect& r : dirty)
            for (int y = r.y; y < r.y + r.h; ++y) {
                const uint8_t* src = fb + size_t(y) * w;
                auto* dst = reinterpret_cast<uint32_t*>(px + size_t(y) * img_->pitch);
                for (int x = r.x; x < r.x + r.w; ++x) dst[x] = pal[src[x]];
                std::memcpy(shown_.data() + size_t(y) * w + r.x, src + r.x, r.w);
            }
        place(out, w, h, force);
        std::vector<SDL_Rect> to;
        for (const SDL_Rect& r : dirty) {
            SDL_Rect d = toWindow(r);
            SDL_Rect src = r;
            if (scale_ == 1.0) SDL_BlitSurface(img_, &src, out, &d);
            else SDL_BlitScaled(img_, &src, out, &d);
            to.push_back(d);
        }
        if (force) to = {SDL_Rect{0, 0, out->w, out->h}};
        SDL_UpdateWindowSurfaceRects(win_, to.data(), static_cast<int>(to.size()));
    }

private:
    // A key of the main block waits for the character the desktop's layout makes of it (a
    // text event right behind the key's); the keyboard gets the press with that character, or
    // with none when no text came (Ctrl or Alt held) by the end of the batch.
    void keyDown(const SDL_KeyboardEvent& k) {
        flushPending();
        auto key = keyOf(k.keysym.scancode);
        if (!key) return;
        if (machine::Keyboard::takesLayoutChar(*key)) pending_ = key;
        else m_.keyboard().press(*key);
    }

    void flushPending() {
        if (pending_) m_.keyboard().press(*pending_);
        pending_.reset();
    }

    void text(const char* utf8) {
        std::string_view t(utf8);
        for (size_t i = 0; i < t.size();) {
            char32_t c = cp866::decodeUtf8(t, i);
            uint8_t b = cp866::fromUnicode(c);
            bool held = b != '?' || c == '?';
            if (pending_) {
                m_.keyboard().press(*pending_, held ? b : machine::Keyboard::kNoCharacter);
                pending_.reset();
            } else if (held && c >= 0x80) {
                m_.keyboard().push(b);  // composed without a key of its own (an input method)
            }
        }
    }

    void handle(const SDL_Event& e) {
        auto& kb = m_.keyboard();
        switch (e.type) {
        case SDL_QUIT:  // the halt keys, as for every end from outside
            if (!closing()) flushPending();
            host::ending(m_).ask("window closed", -1);
            break;
        case SDL_KEYDOWN:
            if (!closing()) keyDown(e.key);
            break;
        case SDL_KEYUP:
            if (closing()) break;
            flushPending();
            if (auto key = keyOf(e.key.keysym.scancode)) kb.release(*key);
            break;
        case SDL_TEXTINPUT:
            if (!closing()) text(e.text.text);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && !closing())  // no shift key stays stuck
                for (KeyCode k : {keys::kLShift, keys::kRShift, keys::kLCtrl, keys::kRCtrl, keys::kLAlt, keys::kRAlt})
                    if (kb.isDown(k)) kb.release(k);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                refresh(true);
            break;
        // Mouse events come in window pixels; the letterbox bars give places off the screen,
        // taken to its edge.
        case SDL_MOUSEMOTION:
            if (!closing()) mouseTo(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (closing()) break;
            mouseTo(e.button.x, e.button.y);
            if (auto b = buttonOf(e.button.button)) m_.mouse().setButton(*b, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        default: break;
        }
    }

    void mouseTo(int wx, int wy) {
        auto& v = m_.vga();
        if (v.width() <= 0 || v.height() <= 0 || scale_ <= 0) return;
        int x = static_cast<int>(std::floor((wx - offX_) / scale_)), y = static_cast<int>(std::floor((wy - offY_) / scale_));
        m_.mouse().moveTo(std::clamp(x, 0, v.width() - 1), std::clamp(y, 0, v.height() - 1));
    }

    // The screen's place in the window: scaled to fit with square pixels, centred; the bars
    // around it black (drawn when all is put on the window anew).
    void place(SDL_Surface* out, int w, int h, bool bars) {
        outW_ = out->w, outH_ = out->h;
        scale_ = std::min(double(out->w) / w, double(out->h) / h);
        if (scale_ <= 0) scale_ = 1;
        offX_ = (out->w - static_cast<int>(w * scale_)) / 2;
        offY_ = (out->h - static_cast<int>(h * scale_)) / 2;
        if (bars) SDL_FillRect(out, nullptr, SDL_MapRGB(out->format, 0, 0, 0));
    }
    SDL_Rect toWindow(const SDL_Rect& r) const {
        auto at = [this](int v, int off) { return off + static_cast<int>(std::floor(v * scale_)); };
        int x = at(r.x, offX_), y = at(r.y, offY_);
        return {x, y, at(r.x + r.w, offX_) - x, at(r.y + r.h, offY_) - y};
    }
    static std::optional<machine::Mouse::Button> buttonOf(uint8_t b) {
        if (b == SDL_BUTTON_LEFT) return machine::Mouse::Left;
        if (b == SDL_BUTTON_RIGHT) return machine::Mouse::Right;
        if (b == SDL_BUTTON_MIDDLE) return machine::Mouse::Middle;
        return std::nullopt;
    }

    machine::Machine& m_;
    SDL_Window* win_ = nullptr;
    SDL_Surface* img_ = nullptr;     // the screen in RGB, as last put on the window
    std::vector<uint8_t> shown_;     // its colour indices
    std::array<uint32_t, 256> pal_{};  // and its palette
    int outW_ = 0, outH_ = 0, offX_ = 0, offY_ = 0;
    double scale_ = 1;
    uint64_t lastLook_ = 0;
    std::vector<uint8_t> written_;     // the tiles the machine says were written
    static constexpr uint64_t kLookMs = 16;
    std::optional<KeyCode> pending_;  // a key of the main block, waiting for its character
    // The run is being ended (the window closed, a signal, the time limit): input stops.
    bool closing() const { return host::ending(m_).asked(); }
};

int runSdl(const host::Options&, machine::Machine& m, const std::function<int()>& program) {
    Window w(m);
    if (!w.open()) {
        std::fprintf(stderr, "%s: no window: %s\n", DUVO_NAME, SDL_GetError());
        return -1;
    }
    auto prevPoll = m.host().poll, prevIdle = m.host().onIdle;
    auto prevWait = m.host().wait;
    m.host().poll = [&] {
        if (prevPoll) prevPoll();
        w.pump();
    };
    m.host().onIdle = [&] {
        if (prevIdle) prevIdle();
        w.pump();
    };
    m.host().wait = [&](machine::Time until) { w.wait(until); };
    struct Restore {
        machine::Machine& m;
        std::function<void()> poll, idle;
        std::function<void(machine::Time)> wait;
        ~Restore() { m.host().poll = poll, m.host().onIdle = idle, m.host().wait = wait; }
    } restore{m, prevPoll, prevIdle, prevWait};
    host::startHostAudio(m);
    struct Quiet {
        ~Quiet() { host::stopHostAudio(); }
    } quiet;
    return program();
}

const bool kRegistered = (host::runWindow = &runSdl, true);

}  // namespace
