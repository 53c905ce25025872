/*
 * Turns glyphs typed as rows of '#' into bit masks, then measures and draws text with them pixel
 * by pixel. The public constructor parses the pictures and derives a redrawn face for each denser
 * scale, which atScale() hands out. Measuring and drawing both go through glyphFor(), so a
 * character that falls back to another glyph takes the same width in each. Nothing changes a font
 * once it is built.
 */
#include "BitmapFont.h"

#include <cstring>

// The height is held to the rows a GlyphSource can carry, so the row loop cannot read past that
// array.
BitmapFont::BitmapFont(std::span<const GlyphSource> glyphs, int32_t height, int32_t spacing)
    : height_(std::clamp(height, 0,
                         static_cast<int32_t>(std::tuple_size_v<decltype(GlyphSource::rows)>))),
      spacing_(spacing) {
    // A code listed twice merges: the later entry sets the width, but its ink is added to the
    // earlier one's.
    for (const GlyphSource& source : glyphs) {
        // Through unsigned char a negative char becomes 128 or more and is skipped, instead of
        // indexing before the table.
        const auto code = static_cast<unsigned char>(source.code);
        if (code >= glyphs_.size()) continue;
        Glyph& g = glyphs_[code];
        g.present = true;
        // The first row sets the width of the whole glyph: a longer row below is cut there, and a
        // shorter one ends in paper.
        g.width =
            source.rows[0]
                ? std::min<int32_t>(static_cast<int32_t>(std::strlen(source.rows[0])), kMaxWidth)
                : 0;
        for (int32_t y = 0; y < height_; ++y) {
            const char* row = source.rows[static_cast<std::size_t>(y)];
            // Rows left out of an initialiser are null, so the glyph ends at the first of them.
            if (!row) break;
            for (int32_t x = 0; x < g.width && row[x]; ++x)
                if (row[x] == '#') g.rows[static_cast<std::size_t>(y)] |= uint16_t(1u << x);
        }
    }
    // Only this constructor fills finer_; if the scaling one did too, faces would build faces
    // without end. std::make_unique could not reach that private constructor.
    for (int32_t scale = 2; scale <= kMaxScale; ++scale)
        finer_[static_cast<std::size_t>(scale - 2)].reset(new BitmapFont(*this, scale));
}

// Sizes are cut to what a Glyph can hold: 5 rows at 3 make 15 and fit in 16, while 12 rows at 2
// would lose the lowest 8 of 24.
BitmapFont::BitmapFont(const BitmapFont& base, int32_t scale)
    : height_(std::min(base.height_ * scale, kMaxRows)), spacing_(base.spacing_ * scale) {
    // At 3 the stroke is 2 thick, so two inked pixels side by side stamp at 0, 1, 2 and 3 and fill
    // columns 0 to 4 of their 6.
    const int32_t stroke = scale - 1;
    for (std::size_t code = 0; code < glyphs_.size(); ++code) {
        const Glyph& from = base.glyphs_[code];
        Glyph& g = glyphs_[code];
        g.present = from.present;
        g.width = std::min(from.width * scale, kMaxWidth);
        // Whatever lies outside the glyph counts as paper, so the neighbour tests need no edge
        // cases. The bounds must come first, as the row index and the shift rely on them.
        auto ink = [&](int32_t x, int32_t y) {
            return x >= 0 && y >= 0 && x < from.width && y < base.height_ &&
                   (from.rows[static_cast<std::size_t>(y)] >> x & 1u);
        };
        // A square of the stroke's thickness with its top-left corner at (x, y).
        auto stamp = [&](int32_t x, int32_t y) {
            for (int32_t sy = y; sy < y + stroke && sy < height_; ++sy)
                for (int32_t sx = x; sx < x + stroke && sx < g.width; ++sx)
                    g.rows[static_cast<std::size_t>(sy)] |= uint16_t(1u << sx);
        };
        for (int32_t y = 0; y < base.height_; ++y)
            for (int32_t x = 0; x < from.width; ++x) {
                if (!ink(x, y)) continue;
                stamp(x * scale, y * scale); // a lone pixel is a dot
                // To each neighbour right and below, once per pair. A diagonal neighbour that
                // an inked corner already joins is left to that corner, which keeps the 1x
                // glyph's square corners square and its filled blocks outlines.
                constexpr int32_t steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
                for (const auto& [dx, dy] : steps) {
                    if (!ink(x + dx, y + dy)) continue;
                    // With ink at (0,0), (0,1) and (1,1), the diagonal from (0,0) to (1,1) is left
                    // out, because (0,1) already leads to both.
                    if (dx != 0 && dy != 0 && (ink(x + dx, y) || ink(x, y + dy))) continue;
                    // The last stamp lands on the neighbour's own dot. From x = 1 at scale 2, a
                    // leftward step stamps columns 1 and 0, so it never goes below 0 and stamp()
                    // need only clip right and bottom.
                    for (int32_t t = 1; t <= scale; ++t)
                        stamp(x * scale + dx * t, y * scale + dy * t);
                }
            }
    }
}

const BitmapFont& BitmapFont::atScale(int32_t scale) const {
    const int32_t s = std::clamp(scale, 1, kMaxScale);
    // A finer face has no entries here and returns itself, so asking it again does not multiply
    // the scale.
    if (s == 1 || !finer_[static_cast<std::size_t>(s - 2)]) return *this;
    return *finer_[static_cast<std::size_t>(s - 2)];
}

bool BitmapFont::hasGlyph(char c) const {
    const auto code = static_cast<unsigned char>(c);
    return code < glyphs_.size() && glyphs_[code].present;
}

const BitmapFont::Glyph& BitmapFont::glyphFor(char c) const {
    if (hasGlyph(c)) return glyphs_[static_cast<unsigned char>(c)];
    // A lower-case glyph of its own comes first, as 'z' has in the small face; 'a' borrows 'A'.
    if (c >= 'a' && c <= 'z' && hasGlyph(static_cast<char>(c - 'a' + 'A')))
        return glyphs_[static_cast<unsigned char>(c - 'a' + 'A')];
    // In a font without '?' this slot is blank and has no width, but the spacing still follows it.
    return glyphs_[static_cast<unsigned char>('?')];
}

int32_t BitmapFont::textWidth(std::string_view text, int32_t scale) const {
    int32_t width = 0;
    for (char c : text)
        width += glyphFor(c).width + spacing_;
    // The last glyph's spacing comes off: "10" is 3 + 1 + 3 + 1 - 1 = 7 wide, or 14 at scale 2.
    // Empty text would otherwise measure minus the spacing.
    return text.empty() ? 0 : (width - spacing_) * scale;
}

// A face from atScale() is already enlarged, so passing the same scale here as well would enlarge
// it twice.
void BitmapFont::drawText(PixelSurface& surface, CPoint origin, std::string_view text,
                          CColor colour, const CRect& clip, int32_t scale) const {
    const CRect visible = clip.intersected(surface.bounds());
    int32_t x = origin.x;
    for (char c : text) {
        const Glyph& g = glyphFor(c);
        for (int32_t gy = 0; gy < height_; ++gy)
            for (int32_t gx = 0; gx < g.width; ++gx)
                if (g.rows[static_cast<std::size_t>(gy)] & (1u << gx))
                    for (int32_t sy = 0; sy < scale; ++sy)
                        for (int32_t sx = 0; sx < scale; ++sx) {
                            const CPoint p{x + gx * scale + sx, origin.y + gy * scale + sy};
                            if (visible.contains(p)) surface.setPixel(p.x, p.y, colour);
                        }
        x += (g.width + spacing_) * scale;
        if (x >= visible.right) break;
    }
}

namespace {

// clang-format off
constexpr GlyphSource kSmallGlyphs[] = {
    {' ', {"..", "..", "..", "..", ".."}},
    {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"##.", "..#", ".#.", "#..", "###"}},
    {'3', {"##.", "..#", ".#.", "..#", "##."}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'5', {"###", "#..", "##.", "..#", "##."}},
    {'6', {".##", "#..", "###", "#.#", "###"}},
    {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}},
    {'9', {"###", "#.#", "###", "..#", "##."}},
    {'A', {".##.", "#..#", "####", "#..#", "#..#"}},
    {'B', {"###.", "#..#", "###.", "#..#", "###."}},
    {'C', {".###", "#...", "#...", "#...", ".###"}},
    {'D', {"###.", "#..#", "#..#", "#..#", "###."}},
    {'E', {"####", "#...", "###.", "#...", "####"}},
    {'F', {"####", "#...", "###.", "#...", "#..."}},
    {'G', {".###", "#...", "#.##", "#..#", ".###"}},
    {'H', {"#..#", "#..#", "####", "#..#", "#..#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'J', {"..##", "...#", "...#", "#..#", ".##."}},
    {'K', {"#..#", "#.#.", "##..", "#.#.", "#..#"}},
    {'L', {"#...", "#...", "#...", "#...", "####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'O', {".##.", "#..#", "#..#", "#..#", ".##."}},
    {'P', {"###.", "#..#", "###.", "#...", "#..."}},
    {'Q', {".##.", "#..#", "#..#", "#.#.", ".#.#"}},
    {'R', {"###.", "#..#", "###.", "#.#.", "#..#"}},
    {'S', {".###", "#...", ".##.", "...#", "###."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#..#", "#..#", "#..#", "#..#", ".##."}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#..#", "#..#", ".##.", "#..#", "#..#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
    {'Z', {"####", "...#", ".##.", "#...", "####"}},
    {'z', {"...", "###", "..#", ".#.", "###"}},
    {'%', {"##..#", "##.#.", "..#..", ".#.##", "#..##"}},
    {'-', {"...", "...", "###", "...", "..."}},
    {'+', {"...", ".#.", "###", ".#.", "..."}},
    {'.', {".", ".", ".", ".", "#"}},
    {',', {"..", "..", "..", ".#", "#."}},
    {':', {".", "#", ".", "#", "."}},
    {'/', {"..#", "..#", ".#.", "#..", "#.."}},
    {'(', {".#", "#.", "#.", "#.", ".#"}},
    {')', {"#.", ".#", ".#", ".#", "#."}},
    {'&', {".#..", "#.#.", ".#..", "#.#.", ".#.#"}},
    {'\'', {"#", "#", ".", ".", "."}},
    {'!', {"#", "#", "#", ".", "#"}},
    {'=', {"...", "###", "...", "###", "..."}},
    {'?', {"##.", "..#", ".#.", "...", ".#."}},
    {'_', {"...", "...", "...", "...", "###"}},
};
// clang-format on

} // namespace

// Built once, on the first call, together with its finer faces. At 3 its widest glyphs take 15
// columns, which still fit a 16-bit row.
const BitmapFont& smallFont() {
    static const BitmapFont font(kSmallGlyphs, 5, 1);
    return font;
}

const BitmapFont& standardFont(int32_t /*number*/) {
    return smallFont();
}
