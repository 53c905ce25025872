// A tiny RGB canvas and a hand-drawn 5 x 7 pixel font (with descenders) for the spectrogram's
// labels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    uint8_t r, g, b;
};

struct Canvas {
    Canvas(int w, int h, Rgb fill);
    int width, height;
    std::vector<uint8_t> pixels; // rows top to bottom, three bytes a pixel

    void set(int x, int y, Rgb c); // ignores points outside
    void blend(int x, int y, Rgb c, float alpha);
    void fill(int x, int y, int w, int h, Rgb c);
    Rgb at(int x, int y) const;
};

// Characters outside the font's set draw as '?'. Each glyph is 5 x 7 cells of scale pixels
// above the baseline and two below it, with one cell of spacing after it.
int textWidth(const std::string& text, int scale);
constexpr int textHeight(int scale) {
    return 7 * scale;
} // baseline to the top of capitals
void drawText(Canvas& canvas, int x, int y, const std::string& text, Rgb colour, int scale);
