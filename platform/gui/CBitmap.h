// A picture shared by reference counting: whoever keeps a CBitmap calls remember, and forget
// when done; the last forget deletes it.
#pragma once

#include "PixelSurface.h"

#include <cstdint>
#include <memory>

class CBitmap {
public:
    // From the module's bitmap resource; width and height 0 when there is none by that number
    // or it cannot be read. The creator holds the first reference.
    explicit CBitmap(int32_t resourceId);
    explicit CBitmap(PixelSurface picture);
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    int32_t getWidth() const { return picture_->width(); }
    int32_t getHeight() const { return picture_->height(); }
    const PixelSurface& pixels() const { return *picture_; }

    void remember() { ++references_; }
    void forget();
    int32_t referenceCount() const { return references_; }

    // How many bitmaps hold the module's decoded picture of this resource now; 0 once the last
    // of them has gone and the pixels are freed.
    static long resourceUsers(int32_t resourceId);

private:
    ~CBitmap() = default;

    // A module resource is decoded once and its pixels shared, read-only, by every bitmap made
    // from it, in every instance on every thread; they go with the last of them.
    std::shared_ptr<const PixelSurface> picture_;
    // Bitmaps are shared only among the views of one window, on the window's thread.
    int32_t references_ = 1;
};
