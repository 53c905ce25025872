/*
 * Every drawing call cuts its area to clip_ before touching the shared picture. The clip is itself
 * kept within the picture's bounds, so fills and bitmap copies need no further bounds check on the
 * target. Drawing changes only the picture; show then hands the finished area to the screen, if
 * there is one.
 */
#include "CDrawContext.h"

#include "CBitmap.h"
#include "PlatformWindow.h"

CDrawContext::CDrawContext(PixelSurface& picture, PictureScreen* screen, const CRect& clip)
    : picture_(picture), screen_(screen), clip_(clip.intersected(picture.bounds())) {}

void CDrawContext::setClip(const CRect& clip) {
    // Replaces the old clip rather than narrowing it, so a caller can widen it again.
    clip_ = clip.intersected(picture_.bounds());
}

void CDrawContext::fillRect(const CRect& area, CColor colour) {
    picture_.fill(area.intersected(clip_), colour);
}

void CDrawContext::frameRect(const CRect& area, CColor colour) {
    // Without this, an area of no width such as (3, 0, 3, 5) would still get a left edge one pixel
    // wide.
    if (area.isEmpty()) return;
    fillRect(CRect(area.left, area.top, area.right, area.top + 1), colour);
    fillRect(CRect(area.left, area.bottom - 1, area.right, area.bottom), colour);
    fillRect(CRect(area.left, area.top, area.left + 1, area.bottom), colour);
    fillRect(CRect(area.right - 1, area.top, area.right, area.bottom), colour);
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& destination, CPoint source,
                              bool whiteTransparent) {
    const PixelSurface& from = bitmap.pixels();
    // The part of the destination that both the clip and the bitmap can fill.
    const CRect available(destination.left, destination.top,
                          destination.left + (from.width() - source.x),
                          destination.top + (from.height() - source.y));
    // A bitmap 10 wide drawn from source x 4 has 6 columns left, so a destination starting at 100
    // is filled up to 106 at most.
    const CRect r = destination.intersected(clip_).intersected(available);
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const int32_t sx = source.x + (x - destination.left);
            const int32_t sy = source.y + (y - destination.top);
            if (sx < 0 || sy < 0) continue;
            const CColor c = from.pixel(sx, sy);
            if (whiteTransparent && c.sameRgb(kWhiteCColor)) continue;
            picture_.setPixel(x, y, c);
        }
}

void CDrawContext::drawText(const char* text, const CRect& box, const BitmapFont& font,
                            CColor colour, TextAlign align) {
    if (!text) return;
    const int32_t width = font.textWidth(text);
    // Text wider than the box starts left of it: 26 in a box of 20 gives -3, and the clip trims
    // both ends.
    const int32_t x = align == TextAlign::center ? box.left + (box.width() - width) / 2 : box.left;
    const int32_t y = box.top + (box.height() - font.height()) / 2;
    font.drawText(picture_, {x, y}, text, colour, box.intersected(clip_));
}

void CDrawContext::show(const CRect& area) {
    const CRect r = area.intersected(clip_);
    if (screen_ && !r.isEmpty()) screen_->present(picture_, r);
}
