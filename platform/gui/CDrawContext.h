// Drawing into the frame's picture, limited to a clip rectangle, and showing the result.
//
// Everything a context is asked is in panel pixels. The picture may be finer than the panel, by
// a whole resolution (the frame's variant, see scaling::variantFor): lengths are multiplied by
// it, bitmaps drawn from their variant for it and text in the font's face for it, so that
// everything stands at resolution times its panel place.
#pragma once

#include "BitmapFont.h"
#include "PixelSurface.h"

class CBitmap;
class PictureScreen;

enum class TextAlign { left, center };

class CDrawContext {
public:
    // screen may be null: drawing then stays in the picture. picture is resolution times the
    // panel's size (1 to CBitmap::kMaxVariant).
    CDrawContext(PixelSurface& picture, PictureScreen* screen, const CRect& clip,
                 int32_t resolution = 1);

    const CRect& clip() const { return clip_; }
    void setClip(const CRect& clip);

    void fillRect(const CRect& area, CColor colour);
    // A one-pixel outline just inside area.
    void frameRect(const CRect& area, CColor colour);
    // The bitmap's pixels from source onward into destination; with whiteTransparent, pure
    // white pixels leave what is underneath.
    void drawBitmap(const CBitmap& bitmap, const CRect& destination, CPoint source,
                    bool whiteTransparent);
    // Vertically centred in box; horizontally as asked.
    void drawText(const char* text, const CRect& box, const BitmapFont& font, CColor colour,
                  TextAlign align);

    // Puts area of the picture on the screen now (within the clip).
    void show(const CRect& area);

    int32_t resolution() const { return resolution_; }

private:
    CRect inPicture(const CRect& area) const;

    PixelSurface& picture_;
    PictureScreen* screen_;
    int32_t resolution_;
    CRect panel_; // the picture's bounds in panel pixels
    CRect clip_;
};
