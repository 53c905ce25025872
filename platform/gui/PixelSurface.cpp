/*
 * Keeps a picture as packed three-byte pixels and clips reads, writes, fills and copies to its
 * bounds, so callers may pass areas that reach outside.
 */
#include "PixelSurface.h"

#include <cstring>

namespace {
// Large enough for any panel, small enough that width * height * 3 stays far from overflow.
constexpr int32_t kMaxSide = 16384;
int32_t sanitisedSide(int32_t side) {
    return std::clamp(side, 0, kMaxSide);
}
} // namespace

// The buffer is sized from the clamped members, which must therefore stay declared ahead of rgb_.
// A request for 20000 by -5 becomes 16384 by 0, with no bytes.
PixelSurface::PixelSurface(int32_t width, int32_t height, CColor fillColour)
    : width_(sanitisedSide(width)), height_(sanitisedSide(height)),
      rgb_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3u) {
    fill(bounds(), fillColour);
}

CColor PixelSurface::pixel(int32_t x, int32_t y) const {
    if (!bounds().contains({x, y})) return kBlackCColor;
    // In a surface 10 wide, pixel (3, 2) starts at byte (2 * 10 + 3) * 3 = 69.
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 3u;
    return CColor{rgb_[at], rgb_[at + 1], rgb_[at + 2], 0};
}

void PixelSurface::setPixel(int32_t x, int32_t y, CColor c) {
    if (!bounds().contains({x, y})) return;
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 3u;
    rgb_[at] = c.red;
    rgb_[at + 1] = c.green;
    rgb_[at + 2] = c.blue;
}

void PixelSurface::fill(const CRect& area, CColor c) {
    const CRect r = area.intersected(bounds());
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            setPixel(x, y, c);
}

void PixelSurface::copyFrom(const PixelSurface& source, const CRect& area) {
    // Clipped to both pictures, whose widths may differ, so each row needs its own offset on
    // either side.
    const CRect r = area.intersected(bounds()).intersected(source.bounds());
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const std::size_t from = (static_cast<std::size_t>(y) * source.width_ + r.left) * 3u;
        const std::size_t to = (static_cast<std::size_t>(y) * width_ + r.left) * 3u;
        std::memcpy(&rgb_[to], &source.rgb_[from], static_cast<std::size_t>(r.width()) * 3u);
    }
}
