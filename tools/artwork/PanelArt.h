// The editor's two bitmaps, painted from the panel layout: the background (resource 128) and
// the slider handle (resource 130).
#pragma once

#include "platform/gui/PixelSurface.h"

PixelSurface paintBackground();
PixelSurface paintHandle();
