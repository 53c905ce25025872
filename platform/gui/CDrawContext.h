// Drawing into the frame's picture, limited to a clip rectangle, and showing the result.
#pragma once

#include "BitmapFont.h"
#include "PixelSurface.h"

class CBitmap;
class PictureScreen;

enum class TextAlign { left, center };

class CDrawContext {
public:
    // screen may be null: drawing then stays in the picture.
    CDrawContext(PixelSurface& picture, PictureScreen* screen, const CRect& clip);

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

private:
    PixelSurface& picture_;
    PictureScreen* screen_;
    CRect clip_;
};
