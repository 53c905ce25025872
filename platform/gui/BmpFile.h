// 24-bit uncompressed BMP pictures, the form of the module's bitmap resources.
#pragma once

#include "PixelSurface.h"

#include <cstdint>
#include <span>
#include <vector>

// Accepts a whole file or, as Windows keeps bitmap resources, the picture without its 14-byte
// file header. Anything else, or anything damaged, gives an empty surface.
PixelSurface decodeBmp(std::span<const uint8_t> bytes);

// A whole file, bottom row first as readers expect.
std::vector<uint8_t> encodeBmp(const PixelSurface& picture);
