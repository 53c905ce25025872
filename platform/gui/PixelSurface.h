// A 24-bit picture in memory: what every view draws into and what a backend puts on screen.
#pragma once

#include "Geometry.h"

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
    friend bool operator==(const PixelSurface&, const PixelSurface&) = default;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> rgb_;
};
