// The window front-end: the VGA screen in an SDL window, scaled to fit with square pixels, and
// the real keyboard fed to the machine's BIOS keyboard. The program runs its own loop on this
// thread; SDL events are pumped from the machine's host hooks at its platform calls, and while
// the machine sleeps the window waits for them. Up to 60 times a second the window looks at the
// screen and puts on it only the parts whose colour indices or palette changed. Closing the
// window holds Ctrl and Right Shift, the program's own halt keys.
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

using machine::LockKey;
using machine::ShiftKey;

// PC scan codes (set 1) of the keys that make characters, by SDL scan code.
uint8_t scanOf(SDL_Scancode s) {
    static constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                            0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return letters[s - SDL_SCANCODE_A];
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return static_cast<uint8_t>(0x02 + (s - SDL_SCANCODE_1));
    switch (s) {
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_KP_DIVIDE: return 0xE0;
    default: return 0;
    }
}

// BIOS keystrokes (INT 16h enhanced codes) of the keys that make no character, with their
// Shift, Ctrl and Alt forms.
struct Special {
    SDL_Scancode sdl;
    uint16_t plain, shift, ctrl, alt;
};
constexpr Special kSpecial[] = {
    {SDL_SCANCODE_ESCAPE, 0x011B, 0x011B, 0x011B, 0x0100},
    {SDL_SCANCODE_RETURN, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {SDL_SCANCODE_KP_ENTER, 0xE00D, 0xE00D, 0xE00A, 0xA600},
    {SDL_SCANCODE_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {SDL_SCANCODE_TAB, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {SDL_SCANCODE_UP, 0x48E0, 0x48E0, 0x8DE0, 0x9800},
    {SDL_SCANCODE_DOWN, 0x50E0, 0x50E0, 0x91E0, 0xA000},
    {SDL_SCANCODE_LEFT, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00},
    {SDL_SCANCODE_RIGHT, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00},
    {SDL_SCANCODE_HOME, 0x47E0, 0x47E0, 0x77E0, 0x9700},
    {SDL_SCANCODE_END, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00},
    {SDL_SCANCODE_PAGEUP, 0x49E0, 0x49E0, 0x84E0, 0x9900},
    {SDL_SCANCODE_PAGEDOWN, 0x51E0, 0x51E0, 0x76E0, 0xA100},
    {SDL_SCANCODE_INSERT, 0x52E0, 0x52E0, 0x92E0, 0xA200},
    {SDL_SCANCODE_DELETE, 0x53E0, 0x53E0, 0x93E0, 0xA300},
    {SDL_SCANCODE_F11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDL_SCANCODE_F12, 0x8600, 0x8800, 0x8A00, 0x8C00},
};
// Keypad keys without Num Lock: cursor keys with no character.
constexpr uint16_t kKeypadNoNum[] = {0x4F00, 0x5000, 0x5100, 0x4B00, 0x4C00, 0x4D00, 0x4700, 0x4800, 0x4900, 0x5200};

std::optional<ShiftKey> shiftOf(SDL_Scancode s) {
    switch (s) {
    case SDL_SCANCODE_LSHIFT: return ShiftKey::LShift;
    case SDL_SCANCODE_RSHIFT: return ShiftKey::RShift;
    case SDL_SCANCODE_LCTRL: return ShiftKey::LCtrl;
    case SDL_SCANCODE_RCTRL: return ShiftKey::RCtrl;
    case SDL_SCANCODE_LALT: return ShiftKey::LAlt;
    case SDL_SCANCODE_RALT: return ShiftKey::RAlt;
    default: return std::nullopt;
    }
}

std::optional<LockKey> lockOf(SDL_Scancode s) {
    switch (s) {
    case SDL_SCANCODE_CAPSLOCK: return LockKey::Caps;
    case SDL_SCANCODE_NUMLOCKCLEAR: return LockKey::Num;
    case SDL_SCANCODE_SCROLLLOCK: return LockKey::Scroll;
    case SDL_SCANCODE_INSERT: return LockKey::Insert;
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
        if (closing_) {
            m_.keyboard().setShift(ShiftKey::RShift, true);
            m_.keyboard().setShift(ShiftKey::LCtrl, true);
            // A program that does not look at its halt keys is switched off.
            if (SDL_GetTicks64() - closedAt_ > kCloseGraceMs) m_.powerOff("window closed", 0);
        }
        if (SDL_GetTicks64() - lastLook_ >= kLookMs) refresh(false);
    }

    // The machine sleeps until `until`: wait for an event meanwhile, and look at the screen on time.
    void wait(machine::Time until) {
        machine::Time d = until - m_.now();
        uint64_t sinceLook = SDL_GetTicks64() - lastLook_;
        int64_t ms = std::min<int64_t>(d / machine::kMs, sinceLook >= kLookMs ? 0 : int64_t(kLookMs - sinceLook));
        SDL_Event e;
        if (ms >= 1) {
            if (SDL_WaitEventTimeout(&e, static_cast<int>(ms))) handle(e);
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
    void push(uint16_t key) { m_.keyboard().push(key); }

    void keyDown(const SDL_KeyboardEvent& k) {
        SDL_Scancode s = k.keysym.scancode;
        auto& kb = m_.keyboard();
        if (auto sh = shiftOf(s)) return kb.setShift(*sh, true);
        if (auto lk = lockOf(s)) kb.setLockHeld(*lk, true);
        uint16_t f = kb.flags();
        bool shift = f & 0x03, ctrl = f & 0x04, alt = f & 0x08, num = f & 0x20;
        for (auto& sp : kSpecial)
            if (sp.sdl == s) return push(alt ? sp.alt : ctrl ? sp.ctrl : shift ? sp.shift : sp.plain);
        if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) {
            int i = s - SDL_SCANCODE_F1;
            return push(static_cast<uint16_t>((alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B) + i) << 8);
        }
        if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_0 && (!num || shift) && !alt)
            return push(kKeypadNoNum[s - SDL_SCANCODE_KP_1]);
        if (s == SDL_SCANCODE_KP_PERIOD && (!num || shift)) return push(0x5300);
        uint8_t scan = scanOf(s);
        if (!scan) return;
        if (alt) {  // Alt with a character key: the scan code alone (digits have codes of their own)
            if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return push(static_cast<uint16_t>((0x78 + (s - SDL_SCANCODE_1)) << 8));
            return push(static_cast<uint16_t>(scan << 8));
        }
        if (ctrl) {
            if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return push(static_cast<uint16_t>(scan << 8 | (s - SDL_SCANCODE_A + 1)));
            if (s == SDL_SCANCODE_LEFTBRACKET) return push(0x1A1B);
            if (s == SDL_SCANCODE_RIGHTBRACKET) return push(0x1B1D);
            if (s == SDL_SCANCODE_BACKSLASH) return push(0x2B1C);
            return;
        }
        pendingScan_ = scan;  // the character follows as text input
    }

    void text(const char* utf8) {
        std::string_view t(utf8);
        for (size_t i = 0; i < t.size();) {
            char32_t c = cp866::decodeUtf8(t, i);
            uint8_t b = cp866::fromUnicode(c);
            if (b == '?' && c != '?') continue;
            uint8_t scan = pendingScan_ == 0xE0 ? 0xE0 : pendingScan_;
            push(static_cast<uint16_t>(scan << 8 | b));
        }
        pendingScan_ = 0;
    }

    void handle(const SDL_Event& e) {
        auto& kb = m_.keyboard();
        switch (e.type) {
        case SDL_QUIT:
            if (!closing_) closedAt_ = SDL_GetTicks64();
            closing_ = true;
            break;
        case SDL_KEYDOWN:
            if (!closing_) keyDown(e.key);
            break;
        case SDL_KEYUP:
            if (closing_) break;
            if (auto sh = shiftOf(e.key.keysym.scancode)) kb.setShift(*sh, false);
            if (auto lk = lockOf(e.key.keysym.scancode)) kb.setLockHeld(*lk, false);
            break;
        case SDL_TEXTINPUT:
            if (!closing_) text(e.text.text);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && !closing_)  // no shift key stays stuck
                for (auto k : {ShiftKey::LShift, ShiftKey::RShift, ShiftKey::LCtrl, ShiftKey::RCtrl, ShiftKey::LAlt,
                               ShiftKey::RAlt})
                    kb.setShift(k, false);
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                refresh(true);
            break;
        // Mouse events come in window pixels; the letterbox bars give places off the screen,
        // taken to its edge.
        case SDL_MOUSEMOTION:
            if (!closing_) mouseTo(e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (closing_) break;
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
    uint8_t pendingScan_ = 0;
    bool closing_ = false;
    uint64_t closedAt_ = 0;
    static constexpr uint64_t kCloseGraceMs = 5000;
};

int runSdl(const host::Options&, machine::Machine& m, const std::function<int()>& program) {
    Window w(m);
    if (!w.open()) {
        std::fprintf(stderr, "%s: no window: %s\n", DUVO_NAME, SDL_GetError());
        return -1;
    }
    auto prevPoll = m.hostPoll, prevIdle = m.onIdle;
    auto prevWait = m.hostWait;
    m.hostPoll = [&] {
        if (prevPoll) prevPoll();
        w.pump();
    };
    m.onIdle = [&] {
        if (prevIdle) prevIdle();
        w.pump();
    };
    m.hostWait = [&](machine::Time until) { w.wait(until); };
    struct Restore {
        machine::Machine& m;
        std::function<void()> poll, idle;
        std::function<void(machine::Time)> wait;
        ~Restore() { m.hostPoll = poll, m.onIdle = idle, m.hostWait = wait; }
    } restore{m, prevPoll, prevIdle, prevWait};
    return program();
}

const bool kRegistered = (host::runWindow = &runSdl, true);

}  // namespace
