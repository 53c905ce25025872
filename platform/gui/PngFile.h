// Saving a picture as PNG, for tests and tools (not part of the plug-in).
#pragma once

#include "PixelSurface.h"

#include <string>

// False, with the reason in error, when the file cannot be written.
bool savePng(const PixelSurface& picture, const std::string& path, std::string& error);
