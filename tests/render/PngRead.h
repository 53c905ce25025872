/*
 * Decodes a PNG file into packed 8-bit RGB through libpng's simplified API, for tests that compare
 * pixels by brightness.
 */
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rendertest {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int brightness(int x, int y) const {
        // Rows have no padding: at width 10, pixel (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
        // The coordinates must lie inside the picture.
        const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x)) *
                                3];
        return p[0] + p[1] + p[2];
    }
};

// Empty (width 0) when the file is not a PNG libpng can read.
inline Picture readPng(const std::string& path) {
    Picture pic;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pic;
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE depends on the format, so that is set first.
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return pic;
    pic.width = static_cast<int>(image.width);
    pic.height = static_cast<int>(image.height);
    pic.rgb = std::move(buffer);
    return pic;
}

} // namespace rendertest
