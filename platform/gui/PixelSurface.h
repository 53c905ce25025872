// A 24-bit picture in memory: what every view draws into and what a backend puts on screen.
#pragma once

#include "Geometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PixelSurface {
public:
    PixelSurface() = default;
    PixelSurface(int32_t width, int32_t height, CColor fill = kBlackCColor);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    CRect bounds() const { return CRect(0, 0, width_, height_); }

    // Outside the surface: black, and writes are dropped.
    CColor pixel(int32_t x, int32_t y) const;
    void setPixel(int32_t x, int32_t y, CColor c);
    void fill(const CRect& area, CColor c);
    // Copies area of source to the same place here.
    void copyFrom(const PixelSurface& source, const CRect& area);

    // Three bytes per pixel, red first, rows top to bottom without padding.
    const std::vector<uint8_t>& rgb() const { return rgb_; }
    // Row y's first byte; y must lie inside the surface.
    const uint8_t* row(int32_t y) const { return rgb_.data() + rowStart(y); }
    uint8_t* row(int32_t y) { return rgb_.data() + rowStart(y); }
    friend bool operator==(const PixelSurface&, const PixelSurface&) = default;

private:
    std::size_t rowStart(int32_t y) const { return static_cast<std::size_t>(y) * width_ * 3u; }

    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> rgb_;
};
