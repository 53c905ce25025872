// A picture shared by reference counting: whoever keeps a CBitmap calls remember, and forget
// when done; the last forget deletes it.
//
// A bitmap has variants for screens denser than the panel: the same picture painted at 2 and 3
// times its resolution. Its width and height are always the 1x picture's, in panel pixels; the
// frame draws from the variant for its factor (scaling::variantFor).
#pragma once

#include "PixelSurface.h"

#include <array>
#include <cstdint>
#include <memory>

class CBitmap {
public:
    static constexpr int32_t kMaxVariant = 3;

    // From the module's bitmap resource, with its variants (variantResourceId); width and height
    // 0 when there is none by that number or it cannot be read. The creator holds the first
    // reference.
    explicit CBitmap(int32_t resourceId);
    // Variants that are empty, or not exactly their factor times the 1x picture's size, are
    // none.
    explicit CBitmap(PixelSurface picture, PixelSurface twice = {}, PixelSurface thrice = {});
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    int32_t getWidth() const { return picture_->width(); }
    int32_t getHeight() const { return picture_->height(); }
    const PixelSurface& pixels() const { return *picture_; }

    // The best variant there is for a picture at resolution times the panel's: resolution
    // itself, else 1 (which is then drawn with its pixels repeated).
    int32_t variantFor(int32_t resolution) const;
    // That variant's picture (variantFor(resolution) times the 1x size). A module's variant is
    // decoded at its first use, on the window's thread, and shared as the 1x picture is.
    const PixelSurface& pixels(int32_t resolution) const;
    // Lets go of the 2x and 3x pictures until they are asked for again: an editor whose window
    // closed keeps none of them.
    void releaseVariants();

    void remember() { ++references_; }
    void forget();
    int32_t referenceCount() const { return references_; }

    // How many bitmaps hold the module's decoded picture of this resource (a variant has a
    // number of its own) now; 0 once the last of them has gone and the pixels are freed.
    static long resourceUsers(int32_t resourceId);

private:
    ~CBitmap() = default;
    const PixelSurface* variant(int32_t resolution) const;

    // A module resource is decoded once and its pixels shared, read-only, by every bitmap made
    // from it, in every instance on every thread; they go with the last of them.
    std::shared_ptr<const PixelSurface> picture_;
    int32_t resourceId_ = 0; // 0: made from pictures, whose variants are all there is
    // At 2 and 3. Bitmaps are shared only among the views of one window, on the window's thread,
    // so these are too.
    mutable std::array<std::shared_ptr<const PixelSurface>, kMaxVariant - 1> variants_;
    mutable std::array<bool, kMaxVariant - 1> looked_{};
    int32_t references_ = 1;
};
