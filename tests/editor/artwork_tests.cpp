// The two bitmaps: the committed files are what the artwork tool paints, and the parts of the
// panel that the editor's layout relies on are where it puts them.
#include "EditorRig.h"
#include "PanelArt.h"
#include "editor/PanelLayout.h"
#include "platform/gui/BmpFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int differingPixels(const PixelSurface& a, const PixelSurface& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int n = 0;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            n += !a.pixel(x, y).sameRgb(b.pixel(x, y));
    return n;
}

bool dark(CColor c) {
    return c.red < 40 && c.green < 30 && c.blue < 30;
}
bool light(CColor c) {
    return c.red > 150 && c.green > 120 && c.blue > 110;
}
bool brighterThanThePanel(CColor c) {
    return c.red > 120;
}

TEST(Artwork, CommittedBitmapsAreWhatTheToolPaints) {
    const PixelSurface background = decodeBmp(readFile(SWIRLGATE_BACKGROUND_BMP));
    const PixelSurface handle = decodeBmp(readFile(SWIRLGATE_HANDLE_BMP));
    EXPECT_EQ(differingPixels(background, paintBackground()), 0)
        << "resources/background.bmp is stale: build the target artwork";
    EXPECT_EQ(differingPixels(handle, paintHandle()), 0)
        << "resources/handle.bmp is stale: build the target artwork";
    EXPECT_EQ(readFile(SWIRLGATE_HANDLE_BMP), encodeBmp(handle)); // 24-bit, nothing else
}

TEST(Artwork, PanelCarriesTabsTracksAndTicksWhereTheLayoutSays) {
    const PixelSurface p = paintBackground();
    ASSERT_EQ(p.width(), 279);
    ASSERT_EQ(p.height(), 588);
    for (int32_t k = 0; k < kNumParams; ++k) {
        const CRect tab = panel::labelTab(k);
        // Tab grey wherever the label does not write, the read-out's place included.
        for (int32_t y = tab.top + 1; y < tab.bottom; ++y)
            for (int32_t x = tab.left + 1; x < tab.right - 1; ++x) {
                const bool label = x >= panel::kLabelLeft && x < panel::kLabelEnd;
                const CColor c = p.pixel(x, y);
                const bool allowed =
                    c.sameRgb(panel::kLabelTabColor) || (label && c.sameRgb(kBlackCColor));
                ASSERT_TRUE(allowed) << "row " << k << ": " << x << "," << y;
            }
        EXPECT_EQ(inkBox(p, tab, kBlackCColor).left, panel::kLabelLeft) << "label " << k;
        for (int32_t x = panel::kTrackLeft; x <= panel::kTrackRight; ++x) {
            ASSERT_TRUE(dark(p.pixel(x, panel::trackUpperLine(k)))) << k << ": " << x;
            ASSERT_TRUE(dark(p.pixel(x, panel::trackLowerLine(k)))) << k << ": " << x;
        }
        // Ticks at both ends of the track and where the handle's tip stands at 0.5.
        for (int32_t x : {panel::kTrackLeft, 25 + 113, panel::kTrackRight})
            for (int32_t y = panel::ticksTop(k); y <= panel::ticksBottom(k); ++y)
                EXPECT_TRUE(light(p.pixel(x, y))) << k << ": " << x << "," << y;
        EXPECT_FALSE(light(p.pixel(panel::kTrackLeft - 1, panel::ticksTop(k))));
        EXPECT_FALSE(light(p.pixel(panel::kTrackRight + 1, panel::ticksTop(k))));
        // The outline box, light on its long edges.
        const CRect box = panel::outlineBox(k);
        EXPECT_TRUE(light(p.pixel(100, box.top))) << k;
        EXPECT_TRUE(light(p.pixel(100, box.bottom - 1))) << k;
        EXPECT_TRUE(light(p.pixel(box.left, box.top + 12))) << k;
        EXPECT_TRUE(light(p.pixel(box.right - 1, box.top + 12))) << k;
    }
    // Dark reddish brown, darker further down; names across the top, credits at the bottom.
    const CColor top = p.pixel(120, 34), bottom = p.pixel(120, 555);
    EXPECT_NEAR(top.red, 70, 6);
    EXPECT_NEAR(top.green, 43, 6);
    EXPECT_NEAR(bottom.red, 52, 6);
    EXPECT_NEAR(bottom.blue, 32, 6);
    auto lightIn = [&](const CRect& r) {
        int n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                n += brighterThanThePanel(p.pixel(x, y));
        return n;
    };
    EXPECT_GT(lightIn(CRect(140, 0, 279, panel::kHeaderRows)), 100);
    EXPECT_EQ(lightIn(CRect(30, 0, 120, panel::kHeaderRows)), 0); // right-aligned
    EXPECT_GT(lightIn(CRect(20, panel::outlineBox(13).bottom + 1, 259, 588)), 0);
}

TEST(Artwork, HandleIsALightPointerOnPureWhite) {
    const PixelSurface h = paintHandle();
    ASSERT_EQ(h.width(), 20);
    ASSERT_EQ(h.height(), 15);
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            // The block over the top 11 rows, narrowing by one a side per row to the tip.
            const int32_t inset = y < 11 ? 0 : y - 10;
            const bool pointer = x >= inset && x <= 8 - inset;
            EXPECT_EQ(!h.pixel(x, y).sameRgb(kWhiteCColor), pointer) << x << "," << y;
        }
    EXPECT_TRUE(h.pixel(panel::kHandleTipColumn, 14) != kWhiteCColor);
    EXPECT_TRUE(light(h.pixel(1, 1)) || h.pixel(1, 1).red > 180);
}

// At every size the program's icon is installed in, it must still read as the panel: three
// handles on three tracks, at three different points of their sweeps, inside the panel's edge.
TEST(Artwork, IconShowsThreeHandlesAtEverySize) {
    for (const int32_t size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const PixelSurface icon = paintIcon(size);
        ASSERT_EQ(icon.width(), size);
        ASSERT_EQ(icon.height(), size);
        EXPECT_TRUE(dark(icon.pixel(0, 0)) && dark(icon.pixel(size - 1, size - 1)));
        // The handles' grey, not the accent of the sweep between them.
        double centre[3] = {};
        for (int row = 0; row < 3; ++row) {
            // Each row's band: its handle's height around its track, and nothing of the next.
            const int32_t top = size * (17 + 25 * row) / 100, bottom = size * (39 + 25 * row) / 100;
            double sum = 0;
            int n = 0;
            for (int32_t y = top; y < bottom; ++y)
                for (int32_t x = 0; x < size; ++x)
                    if (const CColor c = icon.pixel(x, y); c.red > 140 && c.red - c.blue < 30) {
                        sum += x;
                        ++n;
                    }
            ASSERT_GT(n, 0) << "no handle in row " << row;
            centre[row] = sum / n / size;
        }
        EXPECT_LT(centre[0], 0.45);
        EXPECT_GT(centre[1], 0.6);
        EXPECT_GT(centre[2], centre[0] + 0.1);
        EXPECT_LT(centre[2], centre[1] - 0.1);
    }
}

} // namespace
