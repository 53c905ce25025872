// The panel at a screen's scale, offscreen: at 2 and 3 the window is the panel composed from the
// art and the font painted at that resolution (not the 1x picture with its pixels repeated),
// other factors filter the next finer variant (the 3x one above 3) and put everything where the
// factor says, drags give the same values at every factor, and bad factors are clamped wherever
// they come from.
#include "editor/PanelLayout.h"
#include "editor/SweepPanel.h"
#include "platform/gui/BitmapFont.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/EditorScale.h"
#include "platform/gui/OffscreenWindow.h"
#include "platform/gui/ScaledPicture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A format's adapter as the panel sees it: values in, the user's changes out.
class Host final : public PanelHost {
public:
    float shownValue(int32_t index) override { return values[static_cast<std::size_t>(index)]; }
    void userChanged(int32_t index, float value) override {
        values[static_cast<std::size_t>(index)] = value;
        changes.emplace_back(index, value);
        if (panel) panel->parameterChanged(index);
    }
    void gestureBegan(int32_t) override {}
    void gestureEnded(int32_t) override {}
    void screenScaleChanged(float factor) override { screenFactors.push_back(factor); }

    std::array<float, kNumParams> values{};
    std::vector<std::pair<int32_t, float>> changes;
    std::vector<float> screenFactors;
    SweepPanel* panel = nullptr;
};

struct PanelRig {
    Host host;
    std::atomic<bool> refreshed{false};
    SweepPanel panel{host, refreshed};

    PanelRig() {
        host.panel = &panel;
        // Every kind of read-out, handles all over their tracks.
        const float setting[kNumParams] = {0.62f, 0.08f, 0.86f, 0.35f, 0.74f, 0.31f, 0.5f,
                                           0.0f,  0.27f, 0.93f, 1.0f,  0.7f,  0.68f, 0.8f};
        for (int32_t k = 0; k < kNumParams; ++k)
            host.values[static_cast<std::size_t>(k)] = setting[k];
    }
    // Opens offscreen at factor and lets the first idle paint it.
    OffscreenWindow& open(float factor) {
        panel.setScale(factor);
        panel.open(nullptr);
        OffscreenWindow* window = OffscreenWindow::of(panel.getFrame());
        EXPECT_NE(window, nullptr);
        panel.idle();
        return *window;
    }
    PixelSurface screenAt(float factor) {
        const PixelSurface picture = open(factor).screen();
        panel.close();
        return picture;
    }
};

const CBitmap& backgroundBitmap() {
    static CBitmap* bitmap = new CBitmap(panel::kBackgroundResource);
    return *bitmap;
}
const PixelSurface& background() {
    return backgroundBitmap().pixels();
}

PixelSurface scaled(const PixelSurface& picture, float factor, int32_t w = 0, int32_t h = 0) {
    if (w == 0) w = scaling::screenLength(picture.width(), factor);
    if (h == 0) h = scaling::screenLength(picture.height(), factor);
    PixelSurface out(w, h);
    scaling::scalePicture(picture, out, scaling::axisTaps(picture.width(), w, factor),
                          scaling::axisTaps(picture.height(), h, factor), out.bounds());
    return out;
}

// The panel as the toolkit should compose it at a whole resolution, put together here from the
// pictures alone: the background's variant, each handle's variant at the resolution times its
// place, each read-out's tab and its text in the font's face for the resolution.
PixelSurface composed(const std::array<float, kNumParams>& values, int32_t resolution) {
    const int32_t r = resolution;
    PixelSurface out = backgroundBitmap().pixels(r);
    CBitmap* handle = new CBitmap(panel::kHandleResource);
    const PixelSurface& hand = handle->pixels(r);
    for (int32_t k = 0; k < kNumParams; ++k) {
        const float v = values[static_cast<std::size_t>(k)];
        const CRect slider = panel::sliderRect(k);
        const int32_t left =
            slider.left + static_cast<int32_t>(v * (panel::kSliderMaxPos - panel::kSliderMinPos));
        for (int32_t y = 0; y < hand.height(); ++y)
            for (int32_t x = 0; x < hand.width(); ++x)
                if (!hand.pixel(x, y).sameRgb(kWhiteCColor) && left * r + x < slider.right * r)
                    out.setPixel(left * r + x, slider.top * r + y, hand.pixel(x, y));
        const CRect d = panel::displayRect(k);
        out.fill(CRect(d.left * r, d.top * r, d.right * r, d.bottom * r), panel::kLabelTabColor);
        char text[CParamDisplay::kTextSize];
        panel::kRows[static_cast<std::size_t>(k)].convert(v, text);
        const CRect inside(d.left + 1, d.top + 1, d.right - 1, d.bottom - 1);
        const int32_t x = inside.left + (inside.width() - smallFont().textWidth(text)) / 2;
        const int32_t y = inside.top + (inside.height() - smallFont().height()) / 2;
        smallFont().atScale(r).drawText(
            out, {x * r, y * r}, text, panel::kReadoutTextColor,
            CRect(inside.left * r, inside.top * r, inside.right * r, inside.bottom * r));
    }
    handle->forget();
    return out;
}

// Panel pixels of area whose resolution x resolution pixels of picture are not all alike: none
// where the picture is a coarser one with its pixels repeated.
int steppedCells(const PixelSurface& picture, int32_t resolution, const CRect& area) {
    int n = 0;
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
            const CColor first = picture.pixel(x * resolution, y * resolution);
            bool alike = true;
            for (int32_t dy = 0; dy < resolution; ++dy)
                for (int32_t dx = 0; dx < resolution; ++dx)
                    alike &= picture.pixel(x * resolution + dx, y * resolution + dy) == first;
            n += alike ? 0 : 1;
        }
    return n;
}

int distance(CColor a, CColor b) {
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

// The first column of screen row y where the screen leaves the panel's own picture (as scaled
// alike): a handle's left edge.
int32_t firstDifference(const PixelSurface& screen, const PixelSurface& panelPicture, int32_t y,
                        int32_t from, int32_t to) {
    for (int32_t x = from; x < to; ++x)
        if (distance(screen.pixel(x, y), panelPicture.pixel(x, y)) > 60) return x;
    return -1;
}

// The box of the pixels in area at least half way from the tab's grey to black: the text.
CRect darkBox(const PixelSurface& screen, const CRect& area) {
    CRect box;
    const int threshold = distance(panel::kLabelTabColor, kBlackCColor) / 2;
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x)
            if (distance(screen.pixel(x, y), kBlackCColor) < threshold)
                box = box.united(CRect(x, y, x + 1, y + 1));
    return box;
}

TEST(ScaledPanel, AtTwoAndThreeTheWindowIsThePanelComposedFromThatResolutionsArt) {
    PanelRig rig;
    const PixelSurface one = rig.screenAt(1.0f);
    ASSERT_EQ(one.width(), panel::kWidth);
    EXPECT_EQ(one, composed(rig.host.values, 1));
    for (int32_t factor : {2, 3}) {
        const PixelSurface big = rig.screenAt(static_cast<float>(factor));
        ASSERT_EQ(big.width(), panel::kWidth * factor);
        ASSERT_EQ(big.height(), panel::kHeight * factor);
        EXPECT_EQ(big, composed(rig.host.values, factor)) << "factor " << factor;
        // Not the 1x picture repeated, which has whole blocks everywhere: edges within the
        // panel's pixels on every read-out's text, every handle's point, the screws and names.
        for (int32_t k = 0; k < kNumParams; ++k) {
            EXPECT_GT(steppedCells(big, factor, panel::displayRect(k)), 8) << "read-out " << k;
            const CRect s = panel::sliderRect(k);
            const int32_t left =
                CRect(s).left + static_cast<int32_t>(rig.host.values[static_cast<std::size_t>(k)] *
                                                     (panel::kSliderMaxPos - panel::kSliderMinPos));
            EXPECT_GE(steppedCells(big, factor,
                                   CRect(left, s.top + panel::kHandleBlockRows, left + 9,
                                         s.top + panel::kHandleHeight)),
                      4)
                << "handle " << k;
        }
        EXPECT_GT(steppedCells(big, factor, CRect(0, 0, panel::kWidth, panel::kHeaderRows)), 300);
        long repeated = 0;
        for (int32_t y = 0; y < big.height(); ++y)
            for (int32_t x = 0; x < big.width(); ++x)
                repeated += big.pixel(x, y) == one.pixel(x / factor, y / factor) ? 0 : 1;
        EXPECT_GT(repeated, big.width() * big.height() / 4) << "factor " << factor;
    }
}

TEST(ScaledPanel, EachFactorComposesFromItsVariantAtItsSize) {
    const struct {
        float factor;
        int32_t variant, width, height;
    } cases[] = {
        {1.0f, 1, 279, 588},   {1.25f, 2, 349, 735}, {1.5f, 2, 419, 882},
        {1.75f, 2, 488, 1029}, {2.0f, 2, 558, 1176}, {2.5f, 3, 698, 1470},
        {3.0f, 3, 837, 1764},  {3.5f, 3, 977, 2058}, {4.0f, 3, 1116, 2352},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaling::variantFor(c.factor), c.variant) << c.factor;
        PanelRig rig;
        const PixelSurface screen = rig.open(c.factor).screen();
        const CFrame& frame = *rig.panel.getFrame();
        EXPECT_EQ(frame.resolution(), c.variant) << c.factor;
        EXPECT_EQ(frame.picture(), composed(rig.host.values, c.variant)) << c.factor;
        EXPECT_EQ(screen.width(), c.width) << c.factor;
        EXPECT_EQ(screen.height(), c.height) << c.factor;
        EXPECT_EQ(rig.panel.scaledWidth(), c.width);
        // Where the factor is the variant the window shows its picture as it is, else filtered.
        if (c.factor == static_cast<float>(c.variant))
            EXPECT_EQ(screen, frame.picture()) << c.factor;
        else
            EXPECT_EQ(screen, scaled(frame.picture(), c.factor / static_cast<float>(c.variant),
                                     c.width, c.height))
                << c.factor;
    }
    // The same with a bitmap of three colours, one per variant: the one drawn is the one
    // the table says, and a bitmap without finer variants is drawn from its 1x picture.
    const CColor colours[3] = {{200, 0, 0, 0}, {0, 200, 0, 0}, {0, 0, 200, 0}};
    for (const auto& c : cases) {
        for (bool withVariants : {true, false}) {
            CBitmap* art = withVariants ? new CBitmap(PixelSurface(10, 6, colours[0]),
                                                      PixelSurface(20, 12, colours[1]),
                                                      PixelSurface(30, 18, colours[2]))
                                        : new CBitmap(PixelSurface(10, 6, colours[0]));
            CFrame frame(CRect(0, 0, 10, 6), nullptr, nullptr, c.factor);
            frame.setBackground(art);
            art->forget();
            frame.drawArea(frame.getViewSize());
            const PixelSurface& shown = OffscreenWindow::of(&frame)->screen();
            const CColor expected = colours[withVariants ? c.variant - 1 : 0];
            EXPECT_EQ(shown.pixel(0, 0), expected) << c.factor << " " << withVariants;
            EXPECT_EQ(shown.pixel(shown.width() - 1, shown.height() - 1), expected) << c.factor;
        }
    }
}

TEST(ScaledPanel, AtOneAndAHalfHandlesAndReadoutsStandWhereTheFactorSays) {
    PanelRig rig;
    const PixelSurface one = rig.screenAt(1.0f);
    const PixelSurface screen = rig.screenAt(1.5f);
    ASSERT_EQ(screen.width(), 419); // 418.5, rounded
    ASSERT_EQ(screen.height(), 882);
    // The background as the window shows it at 1.5: the 2x variant filtered down.
    const PixelSurface panelAtScale = scaled(backgroundBitmap().pixels(2), 0.75f);
    for (int32_t row = 0; row < kNumParams; ++row) {
        const CRect s = panel::sliderRect(row);
        const int32_t left = firstDifference(one, background(), s.top + 1, s.left, s.right);
        ASSERT_GE(left, s.left) << "row " << row;
        const int32_t y = static_cast<int32_t>((s.top + 1.5) * 1.5);
        const int32_t scaledLeft = firstDifference(screen, panelAtScale, y, 0, screen.width());
        EXPECT_LE(std::abs(scaledLeft - left * 1.5), 1.0) << "row " << row;

        const CRect text = darkBox(one, panel::displayRect(row));
        const CRect scaledText = darkBox(screen, scaling::toScreen(panel::displayRect(row), 1.5f));
        ASSERT_FALSE(text.isEmpty()) << "row " << row;
        EXPECT_LE(std::abs(scaledText.left - text.left * 1.5), 1.0) << "row " << row;
        EXPECT_LE(std::abs(scaledText.top - text.top * 1.5), 1.0) << "row " << row;
        // The 2x face's strokes are one of its pixels thick where the 1x face's are two of
        // them, drawn from the start of the 1x pixel: its ink ends up to half a panel pixel
        // (0.75 here) sooner on the right and at the bottom, and a last stroke filtered across
        // two screen pixels may be too light in both to count as text.
        EXPECT_LE(std::abs(scaledText.right - text.right * 1.5), 2.0) << "row " << row;
        EXPECT_LE(std::abs(scaledText.bottom - text.bottom * 1.5), 2.0) << "row " << row;
    }
}

TEST(ScaledPicture, EveryPanelPixelGetsTheFactorsShareOfTheScreen) {
    // One lit pixel on black: wherever it stands, the screen shows it with factor x factor
    // pixels' worth of light. Repeating some pixels and not others (doubled rows or columns)
    // would give some more than others.
    // Ratios below 1 too: the variant one finer than the factor, filtered down.
    for (float factor : {0.625f, 0.75f, 0.8333333f, 0.875f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f}) {
        // 24 pixels, so that every ratio gives a whole screen length.
        for (int32_t at = 0; at < 24; ++at) {
            PixelSurface panelPicture(24, 24);
            panelPicture.setPixel(at, at, kWhiteCColor);
            const PixelSurface screen = scaled(panelPicture, factor);
            double light = 0;
            for (int32_t y = 0; y < screen.height(); ++y)
                for (int32_t x = 0; x < screen.width(); ++x)
                    light += screen.pixel(x, y).green / 255.0;
            EXPECT_NEAR(light, factor * factor, 0.05) << "factor " << factor << " at " << at;
            // And none of it left outside the pixels the lit one covers.
            const CRect covered = scaling::toScreen(CRect(at, at, at + 1, at + 1), factor);
            for (int32_t y = 0; y < screen.height(); ++y)
                for (int32_t x = 0; x < screen.width(); ++x)
                    if (!covered.contains({x, y})) {
                        ASSERT_EQ(screen.pixel(x, y), kBlackCColor) << factor << " at " << at;
                    }
        }
    }
    // Alternate columns at a factor below 2: nowhere do two screen columns side by side look
    // the same, as they would where a column was doubled.
    PixelSurface stripes(12, 1);
    for (int32_t x = 0; x < 12; x += 2)
        stripes.setPixel(x, 0, kWhiteCColor);
    for (float factor : {1.25f, 1.5f, 1.75f}) {
        const PixelSurface screen = scaled(stripes, factor);
        for (int32_t x = 1; x < scaling::screenLength(11, factor); ++x)
            EXPECT_NE(screen.pixel(x, 0), screen.pixel(x - 1, 0)) << factor << " at " << x;
    }
}

TEST(ScaledPanel, TheSameDragGivesTheSameValuesAtEveryFactor) {
    // Paths in panel pixels: press, then each point dragged through, the last the release.
    struct Drag {
        int32_t row;
        std::vector<CPoint> path;
    };
    const auto y = [](int32_t row) { return panel::sliderRect(row).top + 6; };
    const std::vector<Drag> drags = {
        {kResonance, {{160, y(0)}, {161, y(0)}, {175, y(0)}, {90, y(0)}, {33, y(0)}}},
        {kLfoAdd2, {{40, y(5)}, {41, y(5)}, {42, y(5)}, {200, y(5)}, {201, y(5)}}},
        // Out of the window on either side, as a drag may go: the ends, no further.
        {kMix, {{200, y(13)}, {-40, y(13) + 50}, {278, y(13)}, {400, y(13) - 80}}},
        {kNumFilter, {{120, y(11)}, {123, y(11)}, {127, y(11)}, {130, y(11)}}},
    };
    std::vector<std::vector<std::pair<int32_t, float>>> heard;
    const float factors[] = {1.0f, 1.25f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f};
    for (float factor : factors) {
        PanelRig rig;
        OffscreenWindow& window = rig.open(factor);
        // The screen pixel under the middle of a panel pixel.
        const auto at = [factor](CPoint p) {
            return CPoint(static_cast<int32_t>(std::floor((p.x + 0.5) * factor)),
                          static_cast<int32_t>(std::floor((p.y + 0.5) * factor)));
        };
        for (const Drag& d : drags) {
            window.press(at(d.path.front()));
            for (std::size_t i = 1; i + 1 < d.path.size(); ++i)
                window.drag(at(d.path[i]));
            window.release(at(d.path.back()));
        }
        heard.push_back(rig.host.changes);
    }
    ASSERT_GE(heard[0].size(), 12u);
    for (std::size_t i = 1; i < heard.size(); ++i)
        EXPECT_EQ(heard[i], heard[0]) << "at " << factors[i];
    // The Mix drag reached both ends, and nothing beyond them.
    bool low = false, high = false;
    for (const auto& [row, value] : heard[0]) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
        low |= row == kMix && value == 0.0f;
        high |= row == kMix && value == 1.0f;
    }
    EXPECT_TRUE(low && high);
}

TEST(ScaledPanel, ChangedWhileOpenTheWindowTakesTheNewSizeAndIsRepaintedWhole) {
    PanelRig rig;
    const PixelSurface doubled = rig.screenAt(2.0f);
    OffscreenWindow& window = rig.open(1.0f);
    window.clearPresented();
    EXPECT_TRUE(rig.panel.setScale(2.0f));
    EXPECT_EQ(rig.panel.scaledWidth(), 558);
    EXPECT_EQ(rig.panel.scaledHeight(), 1176);
    EXPECT_EQ(window.screen(), doubled);
    EXPECT_FALSE(rig.panel.setScale(2.0f)); // the same size: nothing for the host to hear
    // Lost pixels of the window come back from the panel pixels they show.
    window.clearPresented();
    window.expose(CRect(101, 203, 102, 204));
    rig.panel.idle();
    ASSERT_FALSE(window.presented().empty());
    EXPECT_TRUE(window.presented().front().intersected(CRect(101, 203, 102, 204)) ==
                CRect(101, 203, 102, 204));
    // The screen's density changed: the panel's host hears it once, after the window's events.
    window.changeScreenScale(1.5f);
    rig.panel.idle();
    rig.panel.idle();
    EXPECT_EQ(rig.host.screenFactors, std::vector<float>{1.5f});
    // Reopened, the window keeps the factor.
    rig.panel.close();
    EXPECT_EQ(rig.screenAt(2.0f), doubled);
}

TEST(ScaleFactor, BadFactorsAreClampedWhereverTheyComeFrom) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float given, used;
    } factors[] = {{nan, 1.0f},  {-inf, 1.0f},  {-2.0f, 1.0f},  {0.0f, 1.0f},
                   {0.5f, 1.0f}, {1.0f, 1.0f},  {1.25f, 1.25f}, {3.75f, 3.75f},
                   {4.0f, 4.0f}, {4.01f, 4.0f}, {inf, 4.0f}};
    for (const auto& f : factors) {
        PanelRig rig;
        rig.panel.setScale(f.given);
        EXPECT_EQ(rig.panel.scale(), f.used) << f.given;
        // And the window it opens, here offscreen, is that big.
        rig.panel.open(nullptr);
        EXPECT_EQ(OffscreenWindow::of(rig.panel.getFrame())->screen().width(),
                  scaling::screenLength(panel::kWidth, f.used));
        EXPECT_EQ(editorScale(f.given, 2.0f), f.used) << "from the host, " << f.given;
    }

    const struct {
        const char* text;
        std::optional<float> read;
    } texts[] = {
        {"2", 2.0f},           {" 1.5\t", 1.5f},       {"1.25", 1.25f},       {"9", 9.0f},
        {"-1", -1.0f},         {"", std::nullopt},     {"abc", std::nullopt}, {"2x", std::nullopt},
        {"nan", std::nullopt}, {nullptr, std::nullopt}};
    for (const auto& t : texts)
        EXPECT_EQ(parseScale(t.text), t.read) << (t.text ? t.text : "(none)");
}

// Restores SWIRLGATE_SCALE as it was, whatever a test sets it to.
class ScaleVariable {
public:
    ScaleVariable() {
        if (const char* was = std::getenv(kScaleVariable)) saved_ = was;
    }
    ~ScaleVariable() {
        if (saved_)
            setenv(kScaleVariable, saved_->c_str(), 1);
        else
            unsetenv(kScaleVariable);
    }
    void set(const char* value) {
        if (value)
            setenv(kScaleVariable, value, 1);
        else
            unsetenv(kScaleVariable);
    }

private:
    std::optional<std::string> saved_;
};

TEST(ScaleFactor, TheVariableOverridesTheHostWhichOverridesTheScreen) {
    ScaleVariable variable;
    const struct {
        const char* variable;
        std::optional<float> host;
        float screen, used;
    } cases[] = {
        {nullptr, std::nullopt, 1.5f, 1.5f}, // only the screen says
        {nullptr, 2.0f, 1.5f, 2.0f},         // the host knows better than the screen
        {"3", 2.0f, 1.5f, 3.0f},             // the user better than both
        {"7", 2.0f, 1.5f, 4.0f},             // clamped like any other
        {"0.5", std::nullopt, 2.0f, 1.0f},
        {"big", 2.0f, 1.5f, 2.0f}, // not a number: as if unset
        {"", std::nullopt, 1.25f, 1.25f},
        {nullptr, std::nullopt, 9.0f, 4.0f},
    };
    for (const auto& c : cases) {
        variable.set(c.variable);
        EXPECT_EQ(editorScale(c.host, c.screen), c.used) << (c.variable ? c.variable : "unset");
    }
    // An editor with no window has no screen: 1 unless someone says otherwise.
    variable.set(nullptr);
    EXPECT_EQ(editorScale(std::nullopt, static_cast<void*>(nullptr)), 1.0f);
    variable.set("2.5");
    EXPECT_EQ(editorScale(std::nullopt, static_cast<void*>(nullptr)), 2.5f);
}

} // namespace
