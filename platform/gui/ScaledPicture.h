// The panel is drawn at its own size, one picture pixel to one panel pixel, and shown on a screen
// that may be denser: every panel length times the factor. Whole factors repeat each pixel, so
// the art stays as crisp as it was painted; other factors give each screen pixel the panel
// pixels it straddles, weighted by how much of it each covers, so that every panel pixel gets
// the same share of the screen and no row or column comes out doubled.
#pragma once

#include "PixelSurface.h"

#include <cstdint>
#include <vector>

namespace scaling {

constexpr float kMinFactor = 1.0f;
constexpr float kMaxFactor = 4.0f;

// Into kMinFactor..kMaxFactor; not a number is 1, the panel's own size.
float clampFactor(float factor);
bool isWhole(float factor);

// A panel length on the screen, rounded to the nearest pixel.
int32_t screenLength(int32_t panelLength, float factor);
// The screen pixels that show any part of the panel area, and the panel pixels that any part of
// the screen area shows.
CRect toScreen(const CRect& panelArea, float factor);
CRect toPanel(const CRect& screenArea, float factor);
// The panel pixel under the middle of a screen pixel, outside the panel too (a drag that left
// the window).
CPoint toPanel(CPoint screen, float factor);

// How one screen axis samples the panel: per screen pixel the first panel pixel it shows and the
// weight (of 256) of the next one. Made once for a factor and a length.
struct AxisTaps {
    std::vector<int32_t> first;
    std::vector<uint16_t> nextWeight;
};
AxisTaps axisTaps(int32_t panelLength, int32_t screenLength, float factor);

// Fills area of screen from panel. The taps are the screen's columns and rows (axisTaps).
void scalePicture(const PixelSurface& panel, PixelSurface& screen, const AxisTaps& columns,
                  const AxisTaps& rows, const CRect& area);

} // namespace scaling
