// The editor's two bitmaps, painted from the panel layout: the background (resource 128) and
// the slider handle (resource 130).
#pragma once

#include "platform/gui/PixelSurface.h"

PixelSurface paintBackground();
PixelSurface paintHandle();
// The program's icon, size × size: a piece of the panel, three rows of tracks and handles.
PixelSurface paintIcon(int32_t size);
