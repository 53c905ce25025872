// Bitmap fonts typed in as pictures of '#' and '.', drawn pixel for pixel with no smoothing, and
// the same faces drawn for screens two and three times as dense (atScale).
#pragma once

#include "PixelSurface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// One character as rows of '#' (ink) and '.' (paper), top row first, all rows equally wide.
struct GlyphSource {
    char code;
    std::array<const char*, 12> rows;
};

class BitmapFont {
public:
    static constexpr int32_t kMaxRows = 16;
    static constexpr int32_t kMaxWidth = 16;
    static constexpr int32_t kMaxScale = 3;

    // spacing: blank columns between two glyphs. Rows past height are ignored.
    BitmapFont(std::span<const GlyphSource> glyphs, int32_t height, int32_t spacing);
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    // The face for a screen scale times as dense (1 to kMaxScale; others are clamped): every
    // length times scale, so text stands where it would at 1 times the factor, but each glyph
    // drawn at that resolution. Its strokes follow the 1x glyph's pixels from centre to centre
    // (its diagonals as diagonals, not as steps) and are one pixel of the finer size thick at 2,
    // two at 3, so that the letters keep their shapes and gain the finer screen's sharpness.
    const BitmapFont& atScale(int32_t scale) const;

    // scale: each pixel of a glyph drawn as a square this many pixels wide, spacing included.
    int32_t height(int32_t scale = 1) const { return height_ * scale; }
    int32_t textWidth(std::string_view text, int32_t scale = 1) const;
    bool hasGlyph(char c) const;
    // Draws with the top row at origin.y; nothing lands outside clip.
    void drawText(PixelSurface& surface, CPoint origin, std::string_view text, CColor colour,
                  const CRect& clip, int32_t scale = 1) const;

private:
    struct Glyph {
        int32_t width = 0;
        std::array<uint16_t, kMaxRows> rows{}; // bit x set: ink in column x
        bool present = false;
    };
    const Glyph& glyphFor(char c) const;
    // base's glyphs drawn at scale.
    BitmapFont(const BitmapFont& base, int32_t scale);

    std::array<Glyph, 128> glyphs_{};
    int32_t height_;
    int32_t spacing_;
    // At 2 and 3; none in those faces themselves.
    std::array<std::unique_ptr<const BitmapFont>, kMaxScale - 1> finer_;
};

// The small face of the read-outs and the panel's labels: capitals five pixels high, so that a
// line fits the seven-pixel read-outs inside their one-pixel frame. Lower-case letters without a
// glyph of their own are drawn as capitals; anything else unknown as '?'.
const BitmapFont& smallFont();

// The standard font table, by number. Our toolkit carries one face, so every number names it;
// number 5 is the one the read-outs ask for.
constexpr int32_t kNumStandardFonts = 8;
const BitmapFont& standardFont(int32_t number);
