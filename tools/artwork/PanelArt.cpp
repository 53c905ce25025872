#include "PanelArt.h"

#include "editor/PanelLayout.h"
#include "platform/gui/BitmapFont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// A colour on the 0 to 255 scale, kept as doubles. It also serves as an offset to add to a colour,
// so components may be negative.
struct Rgb {
    double r, g, b;
};
constexpr Rgb rgb(CColor c) {
    return {double(c.red), double(c.green), double(c.blue)};
}

// Both ends of the panel's vertical gradient. The top colour is also what the corners of the label
// tabs fade towards.
constexpr Rgb kPanelTop{70, 43, 43};
constexpr Rgb kPanelBottom{52, 32, 32};
constexpr Rgb kEdgeDark{24, 13, 13};
constexpr Rgb kEdgeLight{104, 70, 66};
constexpr Rgb kOutline{196, 166, 156};
constexpr Rgb kOutlineShadow{30, 17, 17};
constexpr Rgb kWellShade{-7, -5, -5}; // added to the panel inside the boxes
constexpr Rgb kTrackDark{20, 11, 11};
constexpr Rgb kTrackGroove{36, 21, 21};
constexpr Rgb kTick{204, 176, 164};
constexpr Rgb kTitle{238, 226, 206};
constexpr Rgb kTitleAccent{222, 168, 122};
constexpr Rgb kMaker{182, 146, 134};
constexpr Rgb kShadow{18, 9, 9};
constexpr Rgb kCredit{160, 122, 110};

// A picture in floating point, for blending; rounded to bytes only at the end. It is painted at
// scale times the panel's resolution. Everything is laid out in panel units: a cell is one panel
// pixel, the scale x scale picture pixels that show it. Straight parts that the layout puts on
// whole panel pixels fill cells; edges and round parts are computed per picture pixel, so that
// a finer picture has finer edges. At scale 1 every formula reduces to the one the panel was
// first painted with, step for step, so that the 1x bitmaps stay as they are.
class Canvas {
public:
    Canvas(int32_t w, int32_t h, int32_t scale)
        : w_(w * scale), h_(h * scale), s_(scale), px_(static_cast<std::size_t>(w_ * h_)) {}
    // In picture pixels.
    int32_t width() const { return w_; }
    int32_t height() const { return h_; }
    int32_t scale() const { return s_; }
    Rgb& at(int32_t x, int32_t y) { return px_[static_cast<std::size_t>(y * w_ + x)]; }
    bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
    void set(int32_t x, int32_t y, Rgb c) {
        if (inside(x, y)) at(x, y) = c;
    }
    void blend(int32_t x, int32_t y, Rgb c, double cover) {
        if (!inside(x, y) || cover <= 0.0) return;
        cover = std::min(cover, 1.0);
        Rgb& p = at(x, y);
        p = {p.r + (c.r - p.r) * cover, p.g + (c.g - p.g) * cover, p.b + (c.b - p.b) * cover};
    }
    void add(int32_t x, int32_t y, Rgb d) {
        if (!inside(x, y)) return;
        Rgb& p = at(x, y);
        p = {p.r + d.r, p.g + d.g, p.b + d.b};
    }
    // f(x, y) for the picture pixels of panel pixel (cx, cy).
    template <typename F> void eachInCell(int32_t cx, int32_t cy, F f) {
        for (int32_t y = cy * s_; y < (cy + 1) * s_; ++y)
            for (int32_t x = cx * s_; x < (cx + 1) * s_; ++x)
                f(x, y);
    }
    void setCell(int32_t cx, int32_t cy, Rgb c) {
        eachInCell(cx, cy, [&](int32_t x, int32_t y) { set(x, y, c); });
    }
    void blendCell(int32_t cx, int32_t cy, Rgb c, double cover) {
        eachInCell(cx, cy, [&](int32_t x, int32_t y) { blend(x, y, c, cover); });
    }
    void addCell(int32_t cx, int32_t cy, Rgb d) {
        eachInCell(cx, cy, [&](int32_t x, int32_t y) { add(x, y, d); });
    }
    // r in panel pixels.
    void fill(const CRect& r, Rgb c) {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                setCell(x, y, c);
    }
    PixelSurface toSurface() const {
        PixelSurface out(w_, h_);
        auto byte = [](double v) {
            return static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l));
        };
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) {
                const Rgb& p = px_[static_cast<std::size_t>(y * w_ + x)];
                out.setPixel(x, y, CColor{byte(p.r), byte(p.g), byte(p.b), 0});
            }
        return out;
    }

private:
    int32_t w_, h_, s_;
    std::vector<Rgb> px_;
};

// Deterministic noise, so that the artwork is the same on every run.
class Noise {
public:
    // A 64-bit xorshift step. The top 53 bits divided by 2^52 give 0 up to just below 2, hence -1
    // up to just below 1 after the subtraction. Each call advances the state, so an added or
    // reordered call changes all the noise that follows.
    double next() { // -1 .. 1
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ull << 52) - 1.0;
    }

private:
    // Must not be zero: the shifts and XORs would keep it at zero and next() would return -1 every
    // time.
    uint64_t state_ = 0x5157524c47415445ull;
};

// Gives a at t = 0 and b at t = 1; t is not limited. Halfway between reds of 70 and 52 it gives
// 61.
Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb shifted(Rgb c, Rgb d) {
    return {c.r + d.r, c.g + d.g, c.b + d.b};
}

// Brushed metal under a lacquer: a vertical gradient with fine horizontal streaks. A finer
// picture has finer streaks, each as long in panel units as at 1x.
void paintPanel(Canvas& c) {
    Noise noise;
    const int32_t s = c.scale();
    // In panel units: the editor's panel, or the smaller piece of it an icon shows.
    const int32_t w = c.width() / s, h = c.height() / s;
    const double keep = s == 1 ? 0.85 : std::pow(0.85, 1.0 / s);
    const double take = s == 1 ? 0.15 : 1.0 - keep;
    for (int32_t y = 0; y < c.height(); ++y) {
        // The panel row under the picture row's middle, in panel units.
        const double row = (y + 0.5) / s - 0.5;
        const Rgb base = mix(kPanelTop, kPanelBottom, row / (h - 1));
        const double rowShift = noise.next() * 0.9;
        double smooth = 0.0;
        for (int32_t x = 0; x < c.width(); ++x) {
            smooth = smooth * keep + noise.next() * take;
            const double d = rowShift + smooth * 4.0 + noise.next() * 0.5;
            c.set(x, y, shifted(base, {d, d * 0.62, d * 0.62}));
        }
    }
    for (int32_t x = 0; x < w; ++x) {
        c.setCell(x, 0, kEdgeDark);
        c.setCell(x, h - 1, kEdgeDark);
        c.blendCell(x, 1, kEdgeLight, 0.7);
        c.blendCell(x, h - 2, kEdgeDark, 0.5);
    }
    for (int32_t y = 0; y < h; ++y) {
        c.setCell(0, y, kEdgeDark);
        c.setCell(w - 1, y, kEdgeDark);
        c.blendCell(1, y, kEdgeLight, 0.5);
        c.blendCell(w - 2, y, kEdgeDark, 0.5);
    }
}

// Anti-aliased strokes, for the lettering of the names and the screws.
double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    // Projects the point onto the line through a and b; t is the position along it, 0 at a and 1
    // at b. Clamping t makes points beyond an end measure to that end, which gives strokes round
    // caps. A segment of zero length is treated as the point a.
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

struct Point {
    double x, y;
};
using Stroke = std::vector<Point>;

// Origin, scale and width in panel units; the edges are antialiased over one picture pixel.
void drawStrokes(Canvas& c, const std::vector<Stroke>& strokes, double originX, double originY,
                 double strokeScale, double strokeWidth, Rgb colour) {
    // From here on in picture pixels.
    const double perUnit = c.scale();
    const double ox = originX * perUnit, oy = originY * perUnit, scale = strokeScale * perUnit,
                 width = strokeWidth * perUnit;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const Stroke& s : strokes)
        for (const Point& p : s) {
            minX = std::min(minX, ox + p.x * scale);
            maxX = std::max(maxX, ox + p.x * scale);
            minY = std::min(minY, oy + p.y * scale);
            maxY = std::max(maxY, oy + p.y * scale);
        }
    const int32_t x0 = static_cast<int32_t>(std::floor(minX - width)),
                  x1 = static_cast<int32_t>(std::ceil(maxX + width));
    const int32_t y0 = static_cast<int32_t>(std::floor(minY - width)),
                  y1 = static_cast<int32_t>(std::ceil(maxY + width));
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            // Four samples per pixel.
            double cover = 0.0;
            for (double sy : {0.25, 0.75})
                for (double sx : {0.25, 0.75}) {
                    double d = 1e9;
                    for (const Stroke& s : strokes)
                        for (std::size_t i = 0; i + 1 < s.size(); ++i)
                            d = std::min(d, segmentDistance(x + sx, y + sy, ox + s[i].x * scale,
                                                            oy + s[i].y * scale,
                                                            ox + s[i + 1].x * scale,
                                                            oy + s[i + 1].y * scale));
                    cover += std::clamp(width / 2 + 0.5 - d, 0.0, 1.0) / 4.0;
                }
            c.blend(x, y, colour, cover);
        }
}

// The lettering of the names: capitals drawn as strokes on a grid six units high.
struct StrokeGlyph {
    // In the strokes, y runs down from 0 at the top to 6 at the foot, and x from 0 to width. Each
    // stroke is an open line through its points; a new stroke lifts the pen.
    char code;
    double width;
    std::vector<Stroke> strokes;
};

const std::vector<StrokeGlyph>& strokeGlyphs() {
    // Built on the first call and kept, so the pointers that strokeGlyph returns stay valid.
    static const std::vector<StrokeGlyph> glyphs{
        {'A', 4.4, {{{0, 6}, {2.2, 0}, {4.4, 6}}, {{0.8, 4}, {3.6, 4}}}},
        {'E', 3.6, {{{3.6, 0}, {0, 0}, {0, 6}, {3.6, 6}}, {{0, 3}, {3, 3}}}},
        {'G',
         4.2,
         {{{4.1, 1.1},
           {3.2, 0},
           {1.1, 0},
           {0, 1.2},
           {0, 4.8},
           {1.1, 6},
           {3.1, 6},
           {4.2, 4.9},
           {4.2, 3.3},
           {2.3, 3.3}}}},
        {'I', 0.0, {{{0, 0}, {0, 6}}}},
        {'K', 4.0, {{{0, 0}, {0, 6}}, {{4, 0}, {0.1, 3.8}}, {{1.4, 2.5}, {4, 6}}}},
        {'L', 3.4, {{{0, 0}, {0, 6}, {3.4, 6}}}},
        {'R',
         4.0,
         {{{0, 6}, {0, 0}, {3, 0}, {4, 0.9}, {4, 2.3}, {3, 3.2}, {0, 3.2}}, {{2.2, 3.2}, {4, 6}}}},
        {'S',
         4.0,
         {{{4, 1},
           {3, 0},
           {1, 0},
           {0, 1},
           {0, 2},
           {0.9, 2.9},
           {3.1, 3.1},
           {4, 4},
           {4, 5},
           {3, 6},
           {1, 6},
           {0, 5}}}},
        {'T', 4.4, {{{0, 0}, {4.4, 0}}, {{2.2, 0}, {2.2, 6}}}},
        {'W', 5.6, {{{0, 0}, {1.3, 6}, {2.8, 1.4}, {4.3, 6}, {5.6, 0}}}},
        {' ', 1.6, {}},
    };
    return glyphs;
}

// Returns null for a character not in the table, lower case included. The callers then skip it
// without any advance.
const StrokeGlyph* strokeGlyph(char code) {
    for (const StrokeGlyph& g : strokeGlyphs())
        if (g.code == code) return &g;
    return nullptr;
}

constexpr double kLetterGap = 2.0; // units between letters

// Adds the same advances as drawStrokeText but drops the gap after the last letter, so that
// right-aligned text ends on its last stroke. For the header's product name that is 33.6 units of
// letters and 8 gaps of 2, 49.6 units, or 86.8 pixels at scale 1.75. Text without any known letter
// gives minus one gap.
double strokeTextWidth(std::string_view text, double scale) {
    double units = 0.0;
    for (char ch : text)
        if (const StrokeGlyph* g = strokeGlyph(ch)) units += g->width + kLetterGap;
    return (units - kLetterGap) * scale;
}

void drawStrokeText(Canvas& c, std::string_view text, double x, double y, double scale,
                    double width, Rgb colour) {
    for (char ch : text) {
        const StrokeGlyph* g = strokeGlyph(ch);
        if (!g) continue;
        drawStrokes(c, g->strokes, x, y, scale, width, colour);
        x += (g->width + kLetterGap) * scale;
    }
}

// Text of the small face through a surface of its own, then blended on; at (panel units) and
// tracking as at 1x, the glyphs of the face for the picture's scale.
void drawSmallText(Canvas& c, std::string_view text, CPoint at, Rgb colour, int32_t tracking = 0) {
    const int32_t s = c.scale();
    const BitmapFont& font = smallFont().atScale(s);
    int32_t x = at.x * s;
    for (char ch : text) {
        const char one[2] = {ch, 0};
        const int32_t w = font.textWidth(one);
        PixelSurface mask(w, font.height(), kBlackCColor);
        font.drawText(mask, {0, 0}, one, kWhiteCColor, mask.bounds());
        for (int32_t y = 0; y < mask.height(); ++y)
            for (int32_t mx = 0; mx < w; ++mx)
                if (mask.pixel(mx, y).red) c.blend(x + mx, at.y * s + y, colour, 1.0);
        x += w + (1 + tracking) * s;
    }
}

// Tracking counts only between letters: eleven letters with a tracking of 2 add 20 pixels. Pass
// the same tracking here as to drawSmallText.
int32_t smallTextWidth(std::string_view text, int32_t tracking = 0) {
    const int32_t n = static_cast<int32_t>(text.size());
    return smallFont().textWidth(text) + (n > 1 ? (n - 1) * tracking : 0);
}

// A recessed box with rounded corners: a light line, a dark one just outside it below and
// to the right, and a slightly darker floor.
void drawOutlineBox(Canvas& c, const CRect& r) {
    constexpr int32_t radius = 3;
    for (int32_t y = r.top + 1; y < r.bottom - 1; ++y)
        for (int32_t x = r.left + 1; x < r.right - 1; ++x)
            c.addCell(x, y, kWellShade);
    auto onOutline = [&](int32_t x, int32_t y, Rgb colour, double strength) {
        c.blendCell(x, y, colour, strength);
    };
    for (int32_t x = r.left + radius; x < r.right - radius; ++x) {
        onOutline(x, r.top, kOutline, 0.9);
        onOutline(x, r.bottom - 1, kOutline, 0.9);
        onOutline(x, r.bottom, kOutlineShadow, 0.6);
        onOutline(x, r.top + 1, kOutlineShadow, 0.35);
    }
    for (int32_t y = r.top + radius; y < r.bottom - radius; ++y) {
        onOutline(r.left, y, kOutline, 0.9);
        onOutline(r.right - 1, y, kOutline, 0.9);
        onOutline(r.right, y, kOutlineShadow, 0.6);
        onOutline(r.left + 1, y, kOutlineShadow, 0.35);
    }
    // Corners: a quarter circle through the corner cells, one panel pixel thick around the
    // middle of the corner's centre cell, anti-aliased over one picture pixel.
    const double cr = radius - 0.5;
    const double s = c.scale();
    const Point centres[4] = {{double(r.left + radius), double(r.top + radius)},
                              {double(r.right - 1 - radius), double(r.top + radius)},
                              {double(r.left + radius), double(r.bottom - 1 - radius)},
                              {double(r.right - 1 - radius), double(r.bottom - 1 - radius)}};
    for (int corner = 0; corner < 4; ++corner) {
        const Point m = centres[corner];
        const int32_t sx = corner % 2 == 0 ? -1 : 1, sy = corner < 2 ? -1 : 1;
        for (int32_t dy = 0; dy <= radius; ++dy)
            for (int32_t dx = 0; dx <= radius; ++dx)
                c.eachInCell(static_cast<int32_t>(m.x) + sx * dx,
                             static_cast<int32_t>(m.y) + sy * dy, [&](int32_t x, int32_t y) {
                                 const double d = std::hypot(x + 0.5 - (m.x + 0.5) * s,
                                                             y + 0.5 - (m.y + 0.5) * s);
                                 const double cover = std::clamp(
                                     0.5 * s + 0.5 - std::abs(d - (cr + 0.5) * s), 0.0, 1.0);
                                 c.blend(x, y, kOutline, 0.9 * cover);
                             });
    }
}

void drawTab(Canvas& c, const CRect& tab) {
    c.fill(tab, rgb(panel::kLabelTabColor));
    // The two top corners, rounded off by a panel pixel: the corner cell lets the panel through
    // outside a circle of that radius, over one picture pixel (at 1x the whole cell, partly).
    const double s = c.scale();
    const double centreX[2] = {tab.left + 1.0, tab.right - 1.0}, centreY = tab.top + 1.0;
    const int32_t cells[2] = {tab.left, tab.right - 1};
    for (int side = 0; side < 2; ++side)
        c.eachInCell(cells[side], tab.top, [&](int32_t x, int32_t y) {
            const double d = std::hypot(x + 0.5 - centreX[side] * s, y + 0.5 - centreY * s);
            c.blend(x, y, kPanelTop, 0.6 * std::clamp(d - s + 1.5, 0.0, 1.0));
        });
}

void drawTrack(Canvas& c, int32_t row) {
    for (int32_t x = panel::kTrackLeft; x <= panel::kTrackRight; ++x) {
        c.setCell(x, panel::trackUpperLine(row), kTrackDark);
        c.setCell(x, panel::trackUpperLine(row) + 1, kTrackGroove);
        c.setCell(x, panel::trackLowerLine(row), kTrackDark);
    }
    // Eleven ticks, every tenth of the travel; longer ones at both ends and the middle.
    for (int32_t i = 0; i <= 10; ++i) {
        const auto x = static_cast<int32_t>(
            std::lround(panel::kTrackLeft + i * (panel::kTrackRight - panel::kTrackLeft) / 10.0));
        const int32_t bottom = i % 5 == 0 ? panel::ticksBottom(row) : panel::ticksTop(row) + 2;
        for (int32_t y = panel::ticksTop(row); y <= bottom; ++y)
            c.setCell(x, y, kTick);
    }
}

void drawScrew(Canvas& c, double cx, double cy) {
    constexpr double radius = 4.2;
    const double s = c.scale();
    for (int32_t cellY = static_cast<int32_t>(cy - 6); cellY <= static_cast<int32_t>(cy + 6);
         ++cellY)
        for (int32_t cellX = static_cast<int32_t>(cx - 6); cellX <= static_cast<int32_t>(cx + 6);
             ++cellX)
            c.eachInCell(cellX, cellY, [&](int32_t x, int32_t y) {
                // In picture pixels, then in panel units.
                const double fx = x + 0.5 - cx * s, fy = y + 0.5 - cy * s;
                const double dx = fx / s, dy = fy / s;
                // A soft shadow to the lower right (soft over a panel pixel), then the head lit
                // from the upper left, its rim antialiased over a picture pixel.
                c.blend(x, y, kShadow,
                        0.45 * std::clamp(radius + 1.6 - std::hypot(dx - 1, dy - 1), 0.0, 1.0));
                const double cover = std::clamp(radius * s + 0.5 - std::hypot(fx, fy), 0.0, 1.0);
                const double light = std::clamp(0.55 - (dx + dy) / (2.6 * radius), 0.1, 1.0);
                c.blend(x, y, mix(Rgb{70, 58, 56}, Rgb{205, 192, 186}, light), cover);
            });
    drawStrokes(c, {{{-2.6, 2.0}, {2.6, -2.0}}}, cx, cy, 1.0, 1.1, Rgb{46, 36, 34});
}

} // namespace

PixelSurface paintBackground(int32_t scale) {
    Canvas c(panel::kWidth, panel::kHeight, scale);
    paintPanel(c);

    // Header: the product's name over the maker's, right-aligned between the two screws.
    const double titleScale = 1.75;
    const double right = panel::kWidth - 22.0;
    const std::string_view product = "SWIRLGATE", prefix = "KSW ";
    const double productWidth = strokeTextWidth(product, titleScale);
    const double prefixWidth = strokeTextWidth(prefix, titleScale) + kLetterGap * titleScale;
    const double titleTop = 6.5;
    for (int pass = 0; pass < 2; ++pass) {
        const double d = pass == 0 ? 1.0 : 0.0;
        const Rgb ink = pass == 0 ? kShadow : kTitle;
        drawStrokeText(c, prefix, right - productWidth - prefixWidth + d, titleTop + d, titleScale,
                       1.6, pass == 0 ? kShadow : kTitleAccent);
        drawStrokeText(c, product, right - productWidth + d, titleTop + d, titleScale, 1.6, ink);
    }
    const std::string_view maker = "BRINDLEMARK";
    const int32_t makerWidth = smallTextWidth(maker, 2);
    drawSmallText(c, maker, {static_cast<int32_t>(right) - makerWidth + 1, 21}, kMaker, 2);

    drawScrew(c, 11.5, 11.5);
    drawScrew(c, panel::kWidth - 11.5, 11.5);
    drawScrew(c, 11.5, panel::kHeight - 11.5);
    drawScrew(c, panel::kWidth - 11.5, panel::kHeight - 11.5);

    for (int32_t row = 0; row < kNumParams; ++row) {
        drawOutlineBox(c, panel::outlineBox(row));
        drawTab(c, panel::labelTab(row));
        const CRect tab = panel::labelTab(row);
        drawSmallText(c, panel::kRows[static_cast<std::size_t>(row)].label,
                      {panel::kLabelLeft, tab.top + (tab.height() - smallFont().height() + 1) / 2},
                      Rgb{0, 0, 0});
        drawTrack(c, row);
    }

    const std::string_view credits[3] = {
        "KSW SWIRLGATE 1.0  -  SWEPT MULTI-FILTER PHASER",
        "DESIGNED AND BUILT BY BRINDLEMARK",
        "ONE TO FOUR SWEPT STAGES PER CHANNEL, IN STEREO",
    };
    int32_t y = panel::outlineBox(kNumParams - 1).bottom + 6;
    for (std::string_view line : credits) {
        drawSmallText(c, line, {(panel::kWidth - smallTextWidth(line)) / 2, y}, kCredit);
        y += 8;
    }
    return c.toSurface();
}

PixelSurface paintHandle(int32_t scale) {
    using namespace panel;
    const int32_t s = scale;
    PixelSurface h(kHandleWidth * s, kHandleHeight * s, kWhiteCColor);
    const CColor face{204, 200, 198, 0}, light{240, 238, 236, 0}, shade{128, 122, 120, 0},
        dark{78, 72, 72, 0}, grip{92, 86, 86, 0};
    // The outline in panel units: the block, then the point narrowing by a panel pixel on each
    // side per panel row down to the tip, its sides at 45 degrees through the middles of the
    // 1x rows' end pixels. A picture pixel belongs to the pointer when its middle lies inside,
    // so a finer picture draws the sides in finer steps. No pixel is blended with the paper:
    // the slider leaves pure white transparent, and anything else shows. Counted in halves of
    // a picture pixel (a panel pixel is u of them), so that every middle is a whole number.
    const int32_t u = 2 * s, w = kHandlePointerWidth * u, block = kHandleBlockRows * u;
    for (int32_t y = 0; y < h.height(); ++y)
        for (int32_t x = 0; x < h.width(); ++x) {
            const int32_t px = 2 * x + 1, py = 2 * y + 1;
            const bool point = py >= block;
            const int32_t left = point ? py - block + u : 0;
            const int32_t right = point ? w + block - u - py : w;
            if (px < left || (point ? px > right : px >= right)) continue;
            CColor c = face;
            if (py < u || px - left < u) c = light;
            if (right - px < u) c = point ? dark : shade;
            if (px >= kHandleTipColumn * u && px < (kHandleTipColumn + 1) * u && py >= 2 * u &&
                py < block - u)
                c = grip;
            h.setPixel(x, y, c);
        }
    return h;
}

PixelSurface paintIcon(int32_t size) {
    Canvas c(size, size, 1);
    paintPanel(c);
    const double n = size;
    const PixelSurface handle = paintHandle();
    const double handleHeight = 0.24 * n;
    const double handleScale = handleHeight / panel::kHandleHeight;
    const double trackLeft = 0.17 * n, trackRight = 0.83 * n;
    const int32_t line = std::max(1, static_cast<int32_t>(std::lround(n / 40.0)));
    // Three of the panel's rows, their handles caught at different points of their sweeps.
    constexpr double kRows[3] = {0.27, 0.52, 0.77}, kSweep[3] = {0.25, 0.8, 0.5};
    // The sweep that carries them, in the title's accent, behind tracks and handles.
    Stroke sweep;
    for (int row = 0; row < 3; ++row)
        sweep.push_back({trackLeft + kSweep[row] * (trackRight - trackLeft), kRows[row] * n});
    drawStrokes(c, {sweep}, 0, 0, 1, std::max(1.0, n / 24.0), kTitleAccent);
    for (int row = 0; row < 3; ++row) {
        const auto top = static_cast<int32_t>(std::lround(kRows[row] * n)) - line;
        for (auto x = static_cast<int32_t>(trackLeft); x <= static_cast<int32_t>(trackRight); ++x)
            for (int32_t t = 0; t < line; ++t) {
                c.set(x, top + t, kTrackDark);
                c.set(x, top + line + t, kTrackGroove);
            }
        const double hx = trackLeft + kSweep[row] * (trackRight - trackLeft) -
                          panel::kHandleTipColumn * handleScale;
        const double hy = kRows[row] * n - 0.45 * handleHeight;
        // The handle's own pixels, area-sampled; its white is where the panel shows through.
        for (auto y = static_cast<int32_t>(hy); y <= static_cast<int32_t>(hy + handleHeight); ++y)
            for (auto x = static_cast<int32_t>(hx);
                 x <= static_cast<int32_t>(hx + panel::kHandlePointerWidth * handleScale); ++x) {
                constexpr int kSub = 4;
                Rgb sum{0, 0, 0};
                int hits = 0;
                for (int sy = 0; sy < kSub; ++sy)
                    for (int sx = 0; sx < kSub; ++sx) {
                        const double u = (x + (sx + 0.5) / kSub - hx) / handleScale;
                        const double v = (y + (sy + 0.5) / kSub - hy) / handleScale;
                        if (u < 0 || v < 0 || u >= panel::kHandlePointerWidth ||
                            v >= panel::kHandleHeight)
                            continue;
                        const CColor p =
                            handle.pixel(static_cast<int32_t>(u), static_cast<int32_t>(v));
                        if (p.sameRgb(kWhiteCColor)) continue;
                        sum = shifted(sum, rgb(p));
                        ++hits;
                    }
                if (hits == 0) continue;
                c.blend(x, y, {sum.r / hits, sum.g / hits, sum.b / hits},
                        double(hits) / (kSub * kSub));
            }
    }
    return c.toSurface();
}
