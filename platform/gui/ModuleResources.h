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
