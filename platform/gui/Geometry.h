// Points, rectangles and colours of the widget toolkit, in frame coordinates (pixels, y down).
#pragma once

#include <algorithm>
#include <cstdint>

struct CPoint {
    int32_t x = 0;
    int32_t y = 0;

    constexpr CPoint() = default;
    constexpr CPoint(int32_t px, int32_t py) : x(px), y(py) {}
    friend constexpr bool operator==(const CPoint&, const CPoint&) = default;
};

// Right and bottom are exclusive: (0, 0, 2, 1) covers two pixels.
struct CRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(int32_t l, int32_t t, int32_t r, int32_t b)
        : left(l), top(t), right(r), bottom(b) {}

    constexpr int32_t width() const { return right - left; }
    constexpr int32_t height() const { return bottom - top; }
    // Inverted edges count as empty too, so (5, 0, 3, 4) is empty although its width is -2.
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    // The exclusive edges are outside: (0, 0, 2, 1) contains (1, 0) but not (2, 0).
    constexpr bool contains(CPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    constexpr CRect intersected(const CRect& o) const {
        CRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom));
        // Rectangles that do not meet leave inverted edges: (0, 0, 2, 2) and (5, 0, 7, 2) give
        // left 5 and right 2. Returning the zero rectangle instead makes every empty result equal,
        // with width and height 0.
        return r.isEmpty() ? CRect() : r;
    }
    constexpr CRect united(const CRect& o) const {
        // An empty rectangle adds nothing. Without these checks, uniting (10, 10, 20, 20) with
        // CRect() would stretch it to the origin.
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        return CRect(std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                     std::max(bottom, o.bottom));
    }
    constexpr CRect offset(int32_t dx, int32_t dy) const {
        return CRect(left + dx, top + dy, right + dx, bottom + dy);
    }
    friend constexpr bool operator==(const CRect&, const CRect&) = default;
};

// The fourth byte is carried for callers that set it and is never drawn.
struct CColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;

    // Leaves alpha out, unlike ==, so a white pixel matches kWhiteCColor whatever its fourth byte.
    constexpr bool sameRgb(const CColor& o) const {
        return red == o.red && green == o.green && blue == o.blue;
    }
    friend constexpr bool operator==(const CColor&, const CColor&) = default;
};

constexpr CColor kBlackCColor{0, 0, 0, 0};
constexpr CColor kWhiteCColor{255, 255, 255, 0};
