// The two bitmaps at 1x, 2x and 3x: the committed files are what the artwork tool paints, the
// parts of the panel that the editor's layout relies on are where it puts them at every scale,
// and the finer pictures are the design drawn finer, not the 1x pixels repeated.
#include "EditorRig.h"
#include "PanelArt.h"
#include "editor/PanelLayout.h"
#include "platform/gui/BmpFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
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
int distance(CColor a, CColor b) {
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

// The committed file of a bitmap at a scale: name.bmp, name@2x.bmp, name@3x.bmp.
std::string committed(const char* name, int32_t scale) {
    const char* const suffixes[] = {".bmp", "@2x.bmp", "@3x.bmp"};
    std::string path = SWIRLGATE_RESOURCES_DIR;
    path += '/';
    path += name;
    path += suffixes[scale - 1];
    return path;
}

TEST(Artwork, CommittedBitmapsAreWhatTheToolPaints) {
    for (int32_t scale = 1; scale <= 3; ++scale) {
        const std::vector<uint8_t> background = readFile(committed("background", scale).c_str());
        const std::vector<uint8_t> handle = readFile(committed("handle", scale).c_str());
        EXPECT_EQ(differingPixels(decodeBmp(background), paintBackground(scale)), 0)
            << committed("background", scale) << " is stale: build the target artwork";
        EXPECT_EQ(differingPixels(decodeBmp(handle), paintHandle(scale)), 0)
            << committed("handle", scale) << " is stale: build the target artwork";
        // 24-bit, nothing else.
        EXPECT_EQ(background, encodeBmp(decodeBmp(background))) << scale;
        EXPECT_EQ(handle, encodeBmp(decodeBmp(handle))) << scale;
    }
    // The 1x files are the resources the layout names.
    EXPECT_EQ(committed("background", 1), SWIRLGATE_BACKGROUND_BMP);
    EXPECT_EQ(committed("handle", 1), SWIRLGATE_HANDLE_BMP);
}

class ArtworkAt : public ::testing::TestWithParam<int32_t> {
protected:
    const int32_t s = GetParam();
    // Every picture pixel of panel pixel (x, y) satisfies what.
    template <typename What> bool cellIs(const PixelSurface& p, int32_t x, int32_t y, What what) {
        for (int32_t py = y * s; py < (y + 1) * s; ++py)
            for (int32_t px = x * s; px < (x + 1) * s; ++px)
                if (!what(p.pixel(px, py))) return false;
        return true;
    }
    CRect scaled(const CRect& r) const {
        return CRect(r.left * s, r.top * s, r.right * s, r.bottom * s);
    }
};

TEST_P(ArtworkAt, PanelCarriesTabsTracksAndTicksWhereTheLayoutSays) {
    const PixelSurface p = paintBackground(s);
    ASSERT_EQ(p.width(), 279 * s);
    ASSERT_EQ(p.height(), 588 * s);
    for (int32_t k = 0; k < kNumParams; ++k) {
        const CRect tab = scaled(panel::labelTab(k));
        // Tab grey wherever the label does not write, the read-out's place included.
        for (int32_t y = tab.top + s; y < tab.bottom; ++y)
            for (int32_t x = tab.left + s; x < tab.right - s; ++x) {
                const bool label = x >= panel::kLabelLeft * s && x < panel::kLabelEnd * s;
                const CColor c = p.pixel(x, y);
                const bool allowed =
                    c.sameRgb(panel::kLabelTabColor) || (label && c.sameRgb(kBlackCColor));
                ASSERT_TRUE(allowed) << "row " << k << ": " << x << "," << y;
            }
        EXPECT_EQ(inkBox(p, tab, kBlackCColor).left, panel::kLabelLeft * s) << "label " << k;
        for (int32_t x = panel::kTrackLeft; x <= panel::kTrackRight; ++x) {
            ASSERT_TRUE(cellIs(p, x, panel::trackUpperLine(k), dark)) << k << ": " << x;
            ASSERT_TRUE(cellIs(p, x, panel::trackLowerLine(k), dark)) << k << ": " << x;
        }
        // Ticks at both ends of the track and where the handle's tip stands at 0.5.
        for (int32_t x : {panel::kTrackLeft, 25 + 113, panel::kTrackRight})
            for (int32_t y = panel::ticksTop(k); y <= panel::ticksBottom(k); ++y)
                EXPECT_TRUE(cellIs(p, x, y, light)) << k << ": " << x << "," << y;
        const auto notLight = [](CColor c) { return !light(c); };
        EXPECT_TRUE(cellIs(p, panel::kTrackLeft - 1, panel::ticksTop(k), notLight));
        EXPECT_TRUE(cellIs(p, panel::kTrackRight + 1, panel::ticksTop(k), notLight));
        // The outline box, light on its long edges.
        const CRect box = panel::outlineBox(k);
        EXPECT_TRUE(cellIs(p, 100, box.top, light)) << k;
        EXPECT_TRUE(cellIs(p, 100, box.bottom - 1, light)) << k;
        EXPECT_TRUE(cellIs(p, box.left, box.top + 12, light)) << k;
        EXPECT_TRUE(cellIs(p, box.right - 1, box.top + 12, light)) << k;
    }
    // Dark reddish brown, darker further down; names across the top, credits at the bottom.
    const CColor top = p.pixel(120 * s, 34 * s), bottom = p.pixel(120 * s, 555 * s);
    EXPECT_NEAR(top.red, 70, 6);
    EXPECT_NEAR(top.green, 43, 6);
    EXPECT_NEAR(bottom.red, 52, 6);
    EXPECT_NEAR(bottom.blue, 32, 6);
    auto lightIn = [&](const CRect& area) {
        const CRect r = scaled(area);
        int n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                n += brighterThanThePanel(p.pixel(x, y));
        return n;
    };
    EXPECT_GT(lightIn(CRect(140, 0, 279, panel::kHeaderRows)), 100 * s * s);
    EXPECT_EQ(lightIn(CRect(30, 0, 120, panel::kHeaderRows)), 0); // right-aligned
    EXPECT_GT(lightIn(CRect(20, panel::outlineBox(13).bottom + 1, 259, 588)), 0);
}

TEST_P(ArtworkAt, HandleIsALightPointerOnPureWhite) {
    const PixelSurface h = paintHandle(s);
    const PixelSurface one = paintHandle(1);
    ASSERT_EQ(h.width(), 20 * s);
    ASSERT_EQ(h.height(), 15 * s);
    const auto paper = [&](int32_t x, int32_t y) { return h.pixel(x, y).sameRgb(kWhiteCColor); };
    for (int32_t y = 0; y < h.height(); ++y)
        for (int32_t x = 0; x < h.width(); ++x) {
            // Nothing outside the 1x pointer, and all of its block over the top 11 rows.
            if (one.pixel(x / s, y / s).sameRgb(kWhiteCColor)) {
                ASSERT_TRUE(paper(x, y)) << x << "," << y;
            }
            if (y < 11 * s) {
                ASSERT_EQ(paper(x, y), x >= 9 * s) << x << "," << y;
            }
        }
    // Below the block the point narrows by a picture pixel a side per picture row, about the
    // pointer's middle, to a tip in the 1x tip column: at 2x and 3x in finer steps than the 1x
    // pointer's pixels repeated, which would narrow by s a side every s rows.
    int32_t lastWidth = -1, tipRow = -1;
    for (int32_t y = 11 * s; y < h.height(); ++y) {
        int32_t left = -1, right = -1;
        for (int32_t x = 0; x < h.width(); ++x)
            if (!paper(x, y)) {
                if (left < 0) left = x;
                right = x;
            }
        if (left < 0) break;
        tipRow = y;
        EXPECT_EQ(left + right, 9 * s - 1) << "row " << y;
        const int32_t width = right - left + 1;
        for (int32_t x = left; x <= right; ++x)
            ASSERT_FALSE(paper(x, y)) << x << "," << y;
        if (lastWidth > 0) {
            EXPECT_EQ(width, lastWidth - 2) << "row " << y;
        }
        lastWidth = width;
    }
    EXPECT_GE(tipRow, 14 * s);
    for (int32_t x = 0; x < h.width(); ++x)
        if (!paper(x, tipRow)) {
            EXPECT_EQ(x / s, panel::kHandleTipColumn) << x;
        }
    EXPECT_TRUE(light(h.pixel(s, s)) || h.pixel(s, s).red > 180);
}

// Where the 1x pixels repeated would give blocks of s x s alike, the finer pictures have edges
// inside them: round and slanted parts (the box corners, the screws, the lettering, the labels)
// drawn at the finer resolution. Straight parts on whole panel pixels stay whole blocks.
class FinerArtwork : public ArtworkAt {};

TEST_P(FinerArtwork, HasEdgesWithinThePanelPixels) {
    const PixelSurface p = paintBackground(s);
    // Panel pixels in area whose picture pixels are not all alike.
    auto stepped = [&](const CRect& area) {
        int n = 0;
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x) {
                const CColor first = p.pixel(x * s, y * s);
                n += !cellIs(p, x, y, [&](CColor c) { return distance(c, first) <= 24; });
            }
        return n;
    };
    const CRect box = panel::outlineBox(4);
    EXPECT_GT(stepped(CRect(box.left, box.top, box.left + 4, box.top + 4)), 3) << "box corner";
    EXPECT_GT(stepped(CRect(5, 5, 18, 18)), 20) << "screw";
    EXPECT_GT(stepped(CRect(140, 4, 258, 20)), 100) << "title";
    const CRect tab = panel::labelTab(0);
    EXPECT_GT(stepped(CRect(panel::kLabelLeft, tab.top, panel::kLabelEnd, tab.bottom)), 20)
        << "label";
    // Along the track nothing but whole blocks: the layout's straight lines.
    EXPECT_EQ(stepped(CRect(panel::kTrackLeft + 1, panel::trackUpperLine(4), panel::kTrackRight - 1,
                            panel::trackLowerLine(4) + 1)),
              0);
}

const auto scaleName = [](const auto& info) {
    std::string name = std::to_string(info.param);
    name += 'x';
    return name;
};
INSTANTIATE_TEST_SUITE_P(Scales, ArtworkAt, ::testing::Values(1, 2, 3), scaleName);
INSTANTIATE_TEST_SUITE_P(Scales, FinerArtwork, ::testing::Values(2, 3), scaleName);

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
