// The bitmap resources the plug-in module carries, by resource number.
//
// Defined by whatever puts them into the module: on every platform today a table that the build
// embeds from resources/ (so no file is needed at run time). A platform that loads them from its
// own resource section instead defines this in its backend file.
#pragma once

#include <cstdint>
#include <span>

// The stored picture (a BMP file, or a picture without the file header), or empty.
std::span<const uint8_t> findModuleBitmap(int32_t resourceId);

// The number of resource's variant painted at resolution times its size (2 or 3): the factor
// in the thousands, so that 2128 is 128 at 2x. At 1 the resource itself.
constexpr int32_t variantResourceId(int32_t resourceId, int32_t resolution) {
    return resolution <= 1 ? resourceId : resolution * 1000 + resourceId;
}
