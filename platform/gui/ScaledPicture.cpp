/*
 * Maps lengths, areas and points between panel and screen for a display factor, and resamples a
 * composed picture to the screen. variantFor picks the picture resolution. axisTaps then works
 * out, once per axis, which picture pixels each screen pixel covers and with what weights.
 * scalePicture only applies those tables, so one pair serves any number of partial repaints as
 * long as the ratio and lengths stay the same.
 */
#include "ScaledPicture.h"

#include <algorithm>
#include <cmath>

namespace scaling {

// The test for not-a-number comes first because std::clamp would hand such a value back unchanged,
// and variantFor would then cast it to an integer, which is undefined.
float clampFactor(float factor) {
    if (std::isnan(factor)) return kMinFactor;
    return std::clamp(factor, kMinFactor, kMaxFactor);
}

// Also true at 4, which is above kMaxVariant, so a whole factor does not imply that a picture of
// exactly that size exists.
bool isWhole(float factor) {
    return factor == std::floor(factor);
}

// 1.25 gives 2 and 3.5 gives 3. Dividing a clamped factor by its variant never falls below 1/2,
// the least ratio axisTaps can serve with three taps.
int32_t variantFor(float factor) {
    const float f = clampFactor(factor);
    return std::min(static_cast<int32_t>(std::ceil(f)), kMaxVariant);
}

int32_t screenLength(int32_t panelLength, float factor) {
    return static_cast<int32_t>(std::lround(static_cast<double>(panelLength) * factor));
}

namespace {
// Floor and not a plain cast, which would round negative coordinates towards zero.
int32_t floorTimes(int32_t v, double f) {
    return static_cast<int32_t>(std::floor(v * f));
}
int32_t ceilTimes(int32_t v, double f) {
    return static_cast<int32_t>(std::ceil(v * f));
}
} // namespace

// Rounds outward: at 1.5, panel columns 1 to 3 become 1.5 to 4.5 and so screen columns 1 to 5.
// Neighbouring areas may therefore overlap by a pixel.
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

// At 1.5, screen x -1 has its middle at -0.5, which gives -0.33 and so panel pixel -1, still
// outside.
CPoint toPanel(CPoint screen, float factor) {
    const double f = factor;
    return CPoint(static_cast<int32_t>(std::floor((screen.x + 0.5) / f)),
                  static_cast<int32_t>(std::floor((screen.y + 0.5) / f)));
}

// For ratio 0.75, screen pixel 0 gets weights 192, 64, 0 from picture pixel 0 on, and screen pixel
// 1 gets 128, 128, 0 from pixel 1 on. Picture pixel 1 thus totals 64 + 128 = 192, the same share
// as pixel 0.
AxisTaps axisTaps(int32_t pictureLength, int32_t screenLength, double ratio) {
    AxisTaps taps;
    const auto n = static_cast<std::size_t>(std::max(screenLength, 0));
    taps.first.resize(n);
    taps.weights.resize(n);
    const double f = std::max(ratio, 0.5);
    const int32_t last = std::max(pictureLength - 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Screen pixel i covers the picture from i / f to (i + 1) / f. What of it lies from
        // picture pixel j on, in screen pixels, is (i + 1) - j * f; each tap's weight is the
        // difference of two of those, so that the three add up to 256 whatever the rounding. A
        // rounding slip in the floor only moves the weight onto the next pixel, which is then
        // the right one. Past the picture's end the last pixel takes the rest.
        const auto screen = static_cast<double>(i);
        const auto first = static_cast<int32_t>(std::floor(screen / f));
        auto from = [&](int32_t j) -> uint32_t {
            if (j > last) return 0;
            const double rest = (screen + 1.0) - j * f;
            return static_cast<uint32_t>(std::clamp(std::lround(rest * 256.0), 0l, 256l));
        };
        // The minimum keeps the unsigned difference for the middle tap from wrapping below zero.
        const uint32_t fromSecond = from(first + 1),
                       fromThird = std::min(from(first + 2), fromSecond);
        taps.first[i] = std::clamp(first, 0, last);
        taps.weights[i] = {static_cast<uint16_t>(256u - fromSecond),
                           static_cast<uint16_t>(fromSecond - fromThird),
                           static_cast<uint16_t>(fromThird)};
        if (first >= last) taps.weights[i] = {256, 0, 0};
    }
    return taps;
}

void scalePicture(const PixelSurface& panel, PixelSurface& screen, const AxisTaps& columns,
                  const AxisTaps& rows, const CRect& area) {
    // The taps are indexed by absolute screen position, so the area must also stay within both
    // tables.
    const CRect r = area.intersected(screen.bounds())
                        .intersected(CRect(0, 0, static_cast<int32_t>(columns.first.size()),
                                           static_cast<int32_t>(rows.first.size())));
    if (r.isEmpty() || panel.width() == 0 || panel.height() == 0) return;
    const int32_t lastColumn = panel.width() - 1, lastRow = panel.height() - 1;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const auto sy = static_cast<std::size_t>(y);
        const int32_t py = std::min(rows.first[sy], lastRow);
        const std::array<uint16_t, 3>& wy = rows.weights[sy];
        // Near the bottom edge the later rows repeat the last one, so the pointers stay valid even
        // where their weight is 0.
        const uint8_t* source[3] = {panel.row(py), panel.row(std::min(py + 1, lastRow)),
                                    panel.row(std::min(py + 2, lastRow))};
        uint8_t* out = screen.row(y) + static_cast<std::ptrdiff_t>(r.left) * 3;
        for (int32_t x = r.left; x < r.right; ++x, out += 3) {
            const auto sx = static_cast<std::size_t>(x);
            const int32_t px = std::min(columns.first[sx], lastColumn);
            const std::array<uint16_t, 3>& wx = columns.weights[sx];
            // A full first weight on both axes means one source pixel, copied exactly.
            if (wx[0] == 256 && wy[0] == 256) {
                const uint8_t* a = source[0] + static_cast<std::ptrdiff_t>(px) * 3;
                out[0] = a[0];
                out[1] = a[1];
                out[2] = a[2];
                continue;
            }
            const std::ptrdiff_t at[3] = {px * 3, std::min(px + 1, lastColumn) * 3,
                                          std::min(px + 2, lastColumn) * 3};
            for (int c = 0; c < 3; ++c) {
                uint32_t sum = 0;
                for (int ty = 0; ty < 3; ++ty) {
                    if (wy[static_cast<std::size_t>(ty)] == 0) continue;
                    uint32_t across = 0;
                    for (int tx = 0; tx < 3; ++tx)
                        across +=
                            source[ty][at[tx] + c] * uint32_t(wx[static_cast<std::size_t>(tx)]);
                    sum += across * wy[static_cast<std::size_t>(ty)];
                }
                // Both weight sets add up to 256, so the sum is scaled by 65536; adding half of
                // that rounds to nearest, and 255 stays 255.
                out[c] = static_cast<uint8_t>((sum + 32768u) >> 16);
            }
        }
    }
}

} // namespace scaling
