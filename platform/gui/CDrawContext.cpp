/*
 * Clips every drawing call in panel pixels first and multiplies by the resolution afterwards, so
 * clip edges fall on whole panel pixels. Fills, bitmaps and text change only the picture in
 * memory. Nothing reaches the screen until show is called, and it passes on only what lies inside
 * the clip at that moment.
 */
#include "CDrawContext.h"

#include "CBitmap.h"
#include "PlatformWindow.h"

// The members initialise in their declared order: panel_ divides by the clamped resolution_, and
// clip_ needs panel_. A picture 1200 wide at resolution 2 gives a panel 600 wide.
CDrawContext::CDrawContext(PixelSurface& picture, PictureScreen* screen, const CRect& clip,
                           int32_t resolution)
    : picture_(picture), screen_(screen),
      resolution_(std::clamp(resolution, 1, CBitmap::kMaxVariant)),
      panel_(0, 0, picture.width() / resolution_, picture.height() / resolution_),
      clip_(clip.intersected(panel_)) {}

CRect CDrawContext::inPicture(const CRect& area) const {
    const int32_t r = resolution_;
    return CRect(area.left * r, area.top * r, area.right * r, area.bottom * r);
}

// Cut to the panel, not to the previous clip, so a later call can widen it again.
void CDrawContext::setClip(const CRect& clip) {
    clip_ = clip.intersected(panel_);
}

void CDrawContext::fillRect(const CRect& area, CColor colour) {
    picture_.fill(inPicture(area.intersected(clip_)), colour);
}

// Each edge is clipped by itself, so a clip that cuts through area leaves that side open.
void CDrawContext::frameRect(const CRect& area, CColor colour) {
    if (area.isEmpty()) return;
    fillRect(CRect(area.left, area.top, area.right, area.top + 1), colour);
    fillRect(CRect(area.left, area.bottom - 1, area.right, area.bottom), colour);
    fillRect(CRect(area.left, area.top, area.left + 1, area.bottom), colour);
    fillRect(CRect(area.right - 1, area.top, area.right, area.bottom), colour);
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& destination, CPoint source,
                              bool whiteTransparent) {
    const int32_t r = resolution_;
    const int32_t variant = bitmap.variantFor(r);
    const PixelSurface& from = bitmap.pixels(r);
    // The part of the destination that both the clip and the bitmap can fill, in panel pixels.
    const CRect available(destination.left, destination.top,
                          destination.left + (bitmap.getWidth() - source.x),
                          destination.top + (bitmap.getHeight() - source.y));
    const CRect area = inPicture(destination.intersected(clip_).intersected(available));
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x) {
            // In the picture's pixels, then in the variant's (the same unless it is the 1x one
            // standing in for a finer one).
            const int32_t sx = source.x * r + (x - destination.left * r);
            const int32_t sy = source.y * r + (y - destination.top * r);
            // Needed before the division, which rounds toward zero: at r 2 with variant 1, -1
            // would become 0 and repeat the first column.
            if (sx < 0 || sy < 0) continue;
            // With r 3 and variant 1, sx 3, 4 and 5 all read column 1; with variant 3 they read
            // themselves.
            const CColor c = from.pixel(sx * variant / r, sy * variant / r);
            if (whiteTransparent && c.sameRgb(kWhiteCColor)) continue;
            picture_.setPixel(x, y, c);
        }
}

void CDrawContext::drawText(const char* text, const CRect& box, const BitmapFont& font,
                            CColor colour, TextAlign align) {
    if (!text) return;
    // Placed as at 1x, then multiplied, so that the text stands at the factor times its place.
    const int32_t width = font.textWidth(text);
    // Text wider than the box gets a negative offset and loses both ends to the clip.
    const int32_t x = align == TextAlign::center ? box.left + (box.width() - width) / 2 : box.left;
    const int32_t y = box.top + (box.height() - font.height()) / 2;
    font.atScale(resolution_)
        .drawText(picture_, {x * resolution_, y * resolution_}, text, colour,
                  inPicture(box.intersected(clip_)));
}

void CDrawContext::show(const CRect& area) {
    const CRect r = area.intersected(clip_);
    if (screen_ && !r.isEmpty()) screen_->present(picture_, inPicture(r));
}
