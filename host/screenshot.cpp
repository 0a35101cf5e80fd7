// Screenshots, the script command and the exit option:
//   screenshot FILE.png                    the screen as it is at this point of the script
//   --screenshot-at-exit=FILE.png          the screen when the program has ended (the last
//                                          graphics screen, also after the program closed it)
#include "host/screenshot.h"

#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "host/script.h"

#if __has_include(<png.h>)
#include <png.h>
#define DUVO_HAVE_PNG 1
#endif

namespace host {

std::string writeScreenshot(const machine::Vga& vga, const std::string& path) {
#ifdef DUVO_HAVE_PNG
    std::vector<uint32_t> px;
    vga.renderRgb(px);
    std::vector<uint8_t> rgb(px.size() * 3);
    for (size_t i = 0; i < px.size(); ++i) {
        rgb[3 * i] = static_cast<uint8_t>(px[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(px[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(px[i]);
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(vga.width());
    img.height = static_cast<png_uint_32>(vga.height());
    img.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        std::string e = path + ": " + img.message;
        png_image_free(&img);
        return e;
    }
    return {};
#else
    return path + ": this build has no PNG support";
#endif
}

bool readPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& out, std::string* error) {
#ifdef DUVO_HAVE_PNG
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        if (error) *error = img.message;
        return false;
    }
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) {
        if (error) *error = img.message;
        png_image_free(&img);
        return false;
    }
    width = static_cast<int>(img.width);
    height = static_cast<int>(img.height);
    out.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
    return true;
#else
    if (error) *error = "no PNG support";
    return false;
#endif
}

namespace {

const bool kRegistered = [] {
    registerScriptCommand("screenshot",
                          {"screenshot FILE.png", 1, -1, [](auto&) -> std::optional<std::string> { return std::nullopt; },
                           [](auto& a, machine::Machine& m) {
                               std::string e = writeScreenshot(m.vga(), scriptFile(a[0]));
                               if (!e.empty()) std::fprintf(stderr, "screenshot: %s\n", e.c_str());
                           }});
    endHooks().push_back([](const Options& o, machine::Machine& m, int) {
        if (o.screenshotAtExit.empty()) return;
        std::string e = writeScreenshot(m.vga(), o.screenshotAtExit);
        if (!e.empty()) std::fprintf(stderr, "--screenshot-at-exit: %s\n", e.c_str());
    });
    return true;
}();

}  // namespace
}  // namespace host
