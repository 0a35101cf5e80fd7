#include "machine/vga.h"

namespace machine {

namespace {

// Writable bits of attribute registers 10h-14h: mode control, overscan, colour plane enable,
// horizontal panning, colour select.
constexpr uint8_t kAttrMask[0x15] = {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
                                     0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xEF, 0xFF, 0x3F, 0x0F, 0x0F};

// The BIOS's 256-colour DAC: 16 CGA colours, 16 greys, then 9 rings of 24 hues (three
// intensities, three saturations each), then 8 blacks.
void loadDefault256(std::array<std::array<uint8_t, 3>, 256>& dac) {
    static constexpr uint8_t cga[16][3] = {
        {0, 0, 0},          {0, 0, 0x2A},       {0, 0x2A, 0},       {0, 0x2A, 0x2A},
        {0x2A, 0, 0},       {0x2A, 0, 0x2A},    {0x2A, 0x15, 0},    {0x2A, 0x2A, 0x2A},
        {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
        {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
    static constexpr uint8_t grey[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                         0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    static constexpr uint8_t ramp[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
        {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
    // Hue steps as (r, g, b) indices into a ramp: blue, magenta, red, yellow, green, cyan.
    static constexpr uint8_t hue[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    for (int i = 0; i < 16; ++i) dac[i] = {cga[i][0], cga[i][1], cga[i][2]};
    for (int i = 0; i < 16; ++i) dac[16 + i] = {grey[i], grey[i], grey[i]};
    for (int r = 0; r < 9; ++r)
        for (int h = 0; h < 24; ++h)
            dac[32 + r * 24 + h] = {ramp[r][hue[h][0]], ramp[r][hue[h][1]], ramp[r][hue[h][2]]};
    for (int i = 248; i < 256; ++i) dac[i] = {0, 0, 0};
}

}  // namespace

Vga::Vga(const Clock& clock) : clock_(clock) {
    setGraphicsMode(1024, 768, 256);
    setTextMode();
}

uint8_t Vga::readPort(uint16_t port) {
    switch (port) {
    case 0x3DA: {
        attrData_ = false;
        bool vr = inRetrace();
        return static_cast<uint8_t>((vr ? 0x08 : 0) | (vr ? 0x01 : 0));
    }
    case 0x3C0: return attrIndex_;
    case 0x3C1: return (attrIndex_ & 0x1F) < 0x15 ? attr_[attrIndex_ & 0x1F] : 0;
    case 0x3C6: return pelMask_;
    case 0x3C7: return dacReading_ ? 0x03 : 0x00;
    case 0x3C8: return dacWrite_;
    case 0x3C9: {
        uint8_t v = dac_[dacRead_][dacComp_];
        if (++dacComp_ == 3) {
            dacComp_ = 0;
            ++dacRead_;
        }
        return v;
    }
    default: return 0xFF;
    }
}

void Vga::writePort(uint16_t port, uint8_t v) {
    switch (port) {
    case 0x3C0:
        if (!attrData_) {
            if ((attrIndex_ & 0x20) && !(v & 0x20)) blankSince_ = clock_.now();
            attrIndex_ = v & 0x3F;
        } else {
            int i = attrIndex_ & 0x1F;
            // The palette registers are locked while the display reads them (bit 5 set), as
            // on IBM's VGA; some clones accept the write anyway.
            if (i < 0x10 && !(attrIndex_ & 0x20)) attr_[i] = v & kAttrMask[i];
            else if (i >= 0x10 && i < 0x15) attr_[i] = v & kAttrMask[i];
        }
        attrData_ = !attrData_;
        break;
    case 0x3C6: pelMask_ = v; break;
    case 0x3C7:
        dacRead_ = v;
        dacComp_ = 0;
        dacReading_ = true;
        break;
    case 0x3C8:
        dacWrite_ = v;
        dacComp_ = 0;
        dacReading_ = false;
        break;
    case 0x3C9:
        dacLatch_[dacComp_] = v & 0x3F;
        if (++dacComp_ == 3) {
            dacComp_ = 0;
            dac_[dacWrite_++] = dacLatch_;
        }
        break;
    default: break;
    }
}

void Vga::setGraphicsMode(int width, int height, int colors) {
    graphics_ = true;
    width_ = width;
    height_ = height;
    colors_ = colors;
    fb_.assign(static_cast<size_t>(width) * height, 0);
    across_ = static_cast<size_t>(tilesAcross());
    dirty_.assign(across_ * tilesDown(), 1);
    frameAt_ = fb_.data();
    tilesAt_ = dirty_.data();
    anyDirty_ = true;
    attrData_ = false;
    attrIndex_ = 0x20;
    pelMask_ = 0xFF;
    dacWrite_ = dacRead_ = dacComp_ = 0;
    dacReading_ = false;
    attr_.fill(0);
    attr_[0x12] = 0x0F;
    if (colors == 16) {
        // EGA-compatible: palette 0-15 picks from the 64 rgbRGB colours in DAC 0-63.
        static constexpr uint8_t ega[16] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
        for (int i = 0; i < 16; ++i) attr_[i] = ega[i];
        attr_[0x10] = 0x01;
        for (int i = 0; i < 256; ++i) {
            auto lvl = [i](int lo, int hi) { return static_cast<uint8_t>(((i >> lo) & 1) * 0x2A + ((i >> hi) & 1) * 0x15); };
            dac_[i] = i < 64 ? std::array<uint8_t, 3>{lvl(2, 5), lvl(1, 4), lvl(0, 3)} : std::array<uint8_t, 3>{0, 0, 0};
        }
    } else {
        for (int i = 0; i < 16; ++i) attr_[i] = static_cast<uint8_t>(i);
        attr_[0x10] = 0x41;
        loadDefault256(dac_);
    }
}

uint32_t Vga::indexToRgb(uint8_t index) const {
    uint8_t d = index;
    if (colors_ == 16) {
        uint8_t p = attr_[index & attr_[0x12] & 0x0F];
        if (attr_[0x10] & 0x80) p = static_cast<uint8_t>((p & 0x0F) | ((attr_[0x14] & 0x03) << 4));
        d = static_cast<uint8_t>((p & 0x3F) | ((attr_[0x14] & 0x0C) << 4));
    }
    const auto& e = dac_[d & pelMask_];
    auto c8 = [](uint8_t c) { return static_cast<uint32_t>((c << 2) | (c >> 4)); };
    return (c8(e[0]) << 16) | (c8(e[1]) << 8) | c8(e[2]);
}

void Vga::renderRgb(std::vector<uint32_t>& out) const {
    out.assign(fb_.size(), 0);
    if (blanked()) return;
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = indexToRgb(static_cast<uint8_t>(i));
    for (size_t i = 0; i < fb_.size(); ++i) out[i] = lut[fb_[i]];
}

}  // namespace machine
