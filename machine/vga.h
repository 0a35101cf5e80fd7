// VGA device: input status 1 (3DAh) with the vertical retrace of a 1024 x 768, 60 Hz mode,
// the DAC (3C6h-3C9h), the attribute controller (3C0h/3C1h) and the framebuffer of colour
// indices that the graphics library draws into (one byte a pixel, whatever the mode).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "machine/clock.h"
#include "machine/short_path.h"

namespace machine {

class Vga {
public:
    static constexpr Time kFrame = kSec / 60;
    static constexpr Time kRetrace = 800 * kUs;  // 38 of 806 lines of the frame are blanked

    explicit Vga(const Clock& clock);
    bool inRetrace() const { return clock_.now() % kFrame >= kFrame - kRetrace; }
    // When the retrace next begins or ends: what 3DAh gives changes then.
    Time nextRetraceEdge() const {
        Time frameStart = clock_.now() / kFrame * kFrame;
        return inRetrace() ? frameStart + kFrame : frameStart + kFrame - kRetrace;
    }
    uint8_t readPort(uint16_t port);
    void writePort(uint16_t port, uint8_t v);
    bool attrFlipFlop() const { return attrData_; }

    // Mode set as the video BIOS does it: clears the framebuffer and loads the default
    // DAC and attribute palettes. colors is 16 (planar modes) or 256.
    void setGraphicsMode(int width, int height, int colors);
    // Back to text mode. The framebuffer and the DAC keep the last graphics screen, so a
    // screenshot after the program ended still shows it.
    void setTextMode() { graphics_ = false; }
    bool graphics() const { return graphics_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int colors() const { return colors_; }

    // Framebuffer of colour indices, row by row (width x height).
    uint8_t* frame() { return fb_.data(); }
    // Which parts of the framebuffer were written since the host last looked, in tiles of
    // kTileW x kTileH pixels, as a display adapter's dirty tracking keeps them: whoever writes
    // the framebuffer notes the rectangle (inclusive, inside the screen); a mode set notes all.
    static constexpr int kTileW = 32, kTileH = 16;
    int tilesAcross() const { return (width_ + kTileW - 1) / kTileW; }
    int tilesDown() const { return (height_ + kTileH - 1) / kTileH; }
    void noteWritten(int x1, int y1, int x2, int y2) {
        const int across = tilesAcross();
        for (int ty = y1 / kTileH; ty <= y2 / kTileH; ++ty)
            for (int tx = x1 / kTileW; tx <= x2 / kTileW; ++tx) dirty_[static_cast<size_t>(ty) * across + tx] = 1;
        anyDirty_ = true;
    }
    // One pixel (inside the screen): the font and the wave window write them by the hundred
    // thousand.
    void notePixel(int x, int y) {
        dirty_[static_cast<size_t>(unsigned(y) / kTileH) * across_ + unsigned(x) / kTileW] = 1;
        anyDirty_ = true;
    }
    // Where notePixel marks, for a short path inlined in the platform (valid until the next mode).
    uint8_t* tileMarks() { return dirty_.data(); }
    bool anyTileMarked() const { return anyDirty_; }
    // The tiles written since the last call, row by row (1: written); false when none was.
    bool takeDirty(std::vector<uint8_t>& tiles) {
        if (!anyDirty_) return false;
        tiles = dirty_;
        std::fill(dirty_.begin(), dirty_.end(), 0);
        anyDirty_ = false;
        return true;
    }
    const uint8_t* frame() const { return fb_.data(); }
    uint8_t pixel(int x, int y) const { return fb_[static_cast<size_t>(y) * width_ + x]; }

    // Side-effect-free views of the registers (no flip-flop or index changes).
    std::array<uint8_t, 3> dacEntry(int i) const { return dac_[i]; }
    uint8_t attrReg(int i) const { return attr_[i]; }
    uint8_t pelMask() const { return pelMask_; }
    bool videoEnabled() const { return attrIndex_ & 0x20; }
    // A frame shows black only when the display has been off (palette address source clear)
    // for a whole frame; the few microseconds of a palette load do not blank a picture.
    bool blanked() const { return !videoEnabled() && clock_.now() - blankSince_ >= kFrame; }

    // 8-bit RGB of a colour index as the screen shows it (attribute palette, PEL mask, DAC).
    uint32_t indexToRgb(uint8_t index) const;  // 0x00RRGGBB
    uint32_t rgbAt(int x, int y) const { return indexToRgb(pixel(x, y)); }
    // The whole screen as 0x00RRGGBB values, row by row; black while blanked().
    void renderRgb(std::vector<uint32_t>& out) const;

private:
    const Clock& clock_;
    bool attrData_ = false;  // 3C0h: false = next write is an index
    uint8_t attrIndex_ = 0x20;
    Time blankSince_ = 0;
    std::array<uint8_t, 0x15> attr_{};
    std::array<std::array<uint8_t, 3>, 256> dac_{};
    uint8_t pelMask_ = 0xFF;
    uint8_t dacWrite_ = 0, dacRead_ = 0, dacComp_ = 0;
    std::array<uint8_t, 3> dacLatch_{};
    bool dacReading_ = false;  // the last index written was 3C7h
    // What the short paths take as given: the mode, its size, where its frame and tile marks
    // lie, and that a tile they mark is known to be marked.
    ShortPathFact<bool> graphics_ = false;
    ShortPathFact<int> width_ = 0, height_ = 0;
    ShortPathFact<const uint8_t*> frameAt_ = nullptr, tilesAt_ = nullptr;
    int colors_ = 256;
    std::vector<uint8_t> fb_;
    std::vector<uint8_t> dirty_;
    size_t across_ = 0;  // tilesAcross() of the mode
    ShortPathFact<bool> anyDirty_ = false;
};

}  // namespace machine
