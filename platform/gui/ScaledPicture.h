// The panel is shown on a screen that may be denser than it was laid out for: every panel length
// times the factor. Its pictures exist at 1, 2 and 3 times the panel's resolution; the frame
// composes at the one for the factor (variantFor) and, where the factor is not that one, filters
// the composed picture to the screen: each screen pixel gets the picture pixels it covers,
// weighted by how much of it each covers, so that every picture pixel gets the same share of the
// screen and no row or column comes out doubled or dropped.
#pragma once

#include "PixelSurface.h"

#include <array>
#include <cstdint>
#include <vector>

namespace scaling {

constexpr float kMinFactor = 1.0f;
constexpr float kMaxFactor = 4.0f;

// Into kMinFactor..kMaxFactor; not a number is 1, the panel's own size.
float clampFactor(float factor);
bool isWhole(float factor);

// The resolutions the panel's pictures are painted at, as multiples of the panel's own.
constexpr int32_t kMaxVariant = 3;
// The variant a window at factor composes from: the exact one at 1, 2 and 3; between them the
// next larger, filtered down (a finer picture loses less than a coarser one gains); above 3 the
// 3x one, filtered up.
int32_t variantFor(float factor);

// A panel length on the screen, rounded to the nearest pixel.
int32_t screenLength(int32_t panelLength, float factor);
// The screen pixels that show any part of the panel area, and the panel pixels that any part of
// the screen area shows.
CRect toScreen(const CRect& panelArea, float factor);
CRect toPanel(const CRect& screenArea, float factor);
// The panel pixel under the middle of a screen pixel, outside the panel too (a drag that left
// the window).
CPoint toPanel(CPoint screen, float factor);

// How one screen axis samples a picture: per screen pixel the first picture pixel it shows and
// the weights (of 256, together 256) of that one and the two after it. ratio is screen pixels
// per picture pixel, from 1/2 (a screen pixel covers at most two picture pixels and parts of a
// third) up. Made once for a ratio and a length.
struct AxisTaps {
    std::vector<int32_t> first;
    std::vector<std::array<uint16_t, 3>> weights;
};
AxisTaps axisTaps(int32_t pictureLength, int32_t screenLength, double ratio);

// Fills area of screen from panel. The taps are the screen's columns and rows (axisTaps).
void scalePicture(const PixelSurface& panel, PixelSurface& screen, const AxisTaps& columns,
                  const AxisTaps& rows, const CRect& area);

} // namespace scaling
