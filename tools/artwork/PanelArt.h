// The editor's two bitmaps, painted from the panel layout: the background (resource 128) and
// the slider handle (resource 130), each at scale times the panel's resolution (1, 2 or 3) from
// the same description, for screens that much denser.
#pragma once

#include "platform/gui/PixelSurface.h"

#include <cstdint>

PixelSurface paintBackground(int32_t scale = 1);
PixelSurface paintHandle(int32_t scale = 1);
// The program's icon, size × size: a piece of the panel, three rows of tracks and handles.
PixelSurface paintIcon(int32_t size);
