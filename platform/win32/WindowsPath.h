// Opens a file named by a Windows path. Elsewhere every backslash becomes a slash first, so a
// path that begins with a backslash names a file in the root folder, as on the current drive.
#pragma once

#include <cstdio>

std::FILE* openWindowsPath(const char* path, const char* mode) noexcept;
