/*
 * Maps lengths, areas and points between the panel's own pixels and a denser screen, and resamples
 * the panel's picture onto that screen. axisTaps does the floating-point work once per axis;
 * scalePicture then reads those tables and blends with integers. The tables hold for one factor
 * and one pair of lengths, so they have to be made again when either changes.
 */
#include "ScaledPicture.h"

#include <algorithm>
#include <cmath>

namespace scaling {

float clampFactor(float factor) {
    // std::clamp would hand a NaN back unchanged, since its comparisons come out false, so it is
    // caught first.
    if (std::isnan(factor)) return kMinFactor;
    return std::clamp(factor, kMinFactor, kMaxFactor);
}

bool isWhole(float factor) {
    return factor == std::floor(factor);
}

int32_t screenLength(int32_t panelLength, float factor) {
    return static_cast<int32_t>(std::lround(static_cast<double>(panelLength) * factor));
}

namespace {
int32_t floorTimes(int32_t v, double f) {
    return static_cast<int32_t>(std::floor(v * f));
}
int32_t ceilTimes(int32_t v, double f) {
    return static_cast<int32_t>(std::ceil(v * f));
}
} // namespace

// Rounds outward so that partly covered pixels are included: at 1.5 the panel span 1..2 becomes
// 1.5..3 and then screen 1..3.
CRect toScreen(const CRect& panelArea, float factor) {
    if (panelArea.isEmpty()) return CRect();
    const double f = factor;
    return CRect(floorTimes(panelArea.left, f), floorTimes(panelArea.top, f),
                 ceilTimes(panelArea.right, f), ceilTimes(panelArea.bottom, f));
}

CRect toPanel(const CRect& screenArea, float factor) {
    if (screenArea.isEmpty()) return CRect();
    const double f = 1.0 / static_cast<double>(factor);
    return CRect(floorTimes(screenArea.left, f), floorTimes(screenArea.top, f),
                 ceilTimes(screenArea.right, f), ceilTimes(screenArea.bottom, f));
}

CPoint toPanel(CPoint screen, float factor) {
    // The half pixel aims at the middle, and floor keeps positions left of the panel negative: x =
    // -1 at factor 2 gives -0.25 and so -1, where a plain cast would give 0.
    const double f = factor;
    return CPoint(static_cast<int32_t>(std::floor((screen.x + 0.5) / f)),
                  static_cast<int32_t>(std::floor((screen.y + 0.5) / f)));
}

AxisTaps axisTaps(int32_t panelLength, int32_t screenLength, float factor) {
    AxisTaps taps;
    const auto n = static_cast<std::size_t>(std::max(screenLength, 0));
    taps.first.resize(n);
    taps.nextWeight.resize(n);
    const double f = factor;
    const int32_t last = std::max(panelLength - 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Screen pixel i covers the panel from i / f to (i + 1) / f, less than one panel pixel,
        // so at most two of them. A rounding slip in the floor only moves all of the weight
        // onto the next pixel, which is then the right one.
        const auto screen = static_cast<double>(i);
        const auto first = static_cast<int32_t>(std::floor(screen / f));
        // At factor 1.5, pixel 1 has first 0 and reaches 2 - 1.5 = 0.5 into the next, weight 128;
        // pixel 0 gives -0.5, clamped to 0.
        const double intoNext = (screen + 1.0) - (first + 1) * f; // in screen pixels
        const long weight = std::clamp(std::lround(intoNext * 256.0), 0l, 256l);
        taps.first[i] = std::clamp(first, 0, last);
        // The last panel pixel has no next one: 5 pixels at 1.5 round up to 8 on screen, and pixel
        // 7 would otherwise put half its weight past the edge.
        taps.nextWeight[i] = static_cast<uint16_t>(first >= last ? 0 : weight);
    }
    return taps;
}

void scalePicture(const PixelSurface& panel, PixelSurface& screen, const AxisTaps& columns,
                  const AxisTaps& rows, const CRect& area) {
    // Clipping to the tables' lengths as well as the screen keeps the lookups below in range;
    // nextWeight is taken to be as long as first.
    const CRect r = area.intersected(screen.bounds())
                        .intersected(CRect(0, 0, static_cast<int32_t>(columns.first.size()),
                                           static_cast<int32_t>(rows.first.size())));
    if (r.isEmpty() || panel.width() == 0 || panel.height() == 0) return;
    const int32_t lastColumn = panel.width() - 1, lastRow = panel.height() - 1;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const auto sy = static_cast<std::size_t>(y);
        const int32_t py = std::min(rows.first[sy], lastRow);
        const uint32_t wy = rows.nextWeight[sy];
        const uint8_t* upper = panel.row(py);
        const uint8_t* lower = panel.row(std::min(py + 1, lastRow));
        uint8_t* out = screen.row(y) + static_cast<std::ptrdiff_t>(r.left) * 3;
        for (int32_t x = r.left; x < r.right; ++x, out += 3) {
            const auto sx = static_cast<std::size_t>(x);
            const int32_t px = std::min(columns.first[sx], lastColumn);
            const uint32_t wx = columns.nextWeight[sx];
            const uint8_t* a = upper + static_cast<std::ptrdiff_t>(px) * 3;
            if (wx == 0 && wy == 0) {
                out[0] = a[0];
                out[1] = a[1];
                out[2] = a[2];
                continue;
            }
            const std::ptrdiff_t step = px < lastColumn ? 3 : 0;
            const uint8_t* b = lower + static_cast<std::ptrdiff_t>(px) * 3;
            for (int c = 0; c < 3; ++c) {
                const uint32_t top = a[c] * (256u - wx) + a[c + step] * wx;
                const uint32_t bottom = b[c] * (256u - wx) + b[c + step] * wx;
                // The weights add up to 65536, so 32768 rounds to nearest before the shift; a flat
                // 255 gives 16744448 >> 16 = 255.
                out[c] = static_cast<uint8_t>((top * (256u - wy) + bottom * wy + 32768u) >> 16);
            }
        }
    }
}

} // namespace scaling
