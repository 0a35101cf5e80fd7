// RGB images read from and written to PNG files, for screenshot checks.
#pragma once
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testpng {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
    bool empty() const { return width == 0; }
    Rgb at(int x, int y) const {
        size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // The colour as 6-bit DAC components (the screenshot scales 0..63 up to 0..255).
    Rgb dac(int x, int y) const {
        Rgb c = at(x, y);
        return {static_cast<uint8_t>(c.r >> 2), static_cast<uint8_t>(c.g >> 2), static_cast<uint8_t>(c.b >> 2)};
    }
};

// The rectangle (x, y)-(x + w - 1, y + h - 1) of img.
inline Image crop(const Image& img, int x, int y, int w, int h) {
    Image out;
    out.width = w;
    out.height = h;
    out.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row)
        for (int i = 0; i < w * 3; ++i)
            out.rgb[(static_cast<size_t>(row) * w) * 3 + i] = img.rgb[(static_cast<size_t>(y + row) * img.width + x) * 3 + i];
    return out;
}

// How many pixels of the rectangle (x1, y1)-(x2, y2) differ between a and b.
inline int differences(const Image& a, const Image& b, int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += !(a.at(x, y) == b.at(x, y));
    return n;
}

// An empty image when the file is missing or not a PNG.
inline Image read(const std::string& path) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    Image img;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return img;
    pi.format = PNG_FORMAT_RGB;
    img.rgb.resize(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr)) {
        png_image_free(&pi);
        return {};
    }
    img.width = static_cast<int>(pi.width);
    img.height = static_cast<int>(pi.height);
    return img;
}

inline bool write(const std::string& path, const Image& img) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = static_cast<png_uint_32>(img.width);
    pi.height = static_cast<png_uint_32>(img.height);
    pi.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&pi, path.c_str(), 0, img.rgb.data(), 0, nullptr) != 0;
}

}  // namespace testpng
