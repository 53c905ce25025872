/*
 * Opens files through fopen, outside Windows on a rewritten copy of the path; failing to allocate
 * it gives null.
 */
#include "WindowsPath.h"

#include <string>

std::FILE* openWindowsPath(const char* path, const char* mode) noexcept {
#if defined(_WIN32)
    return std::fopen(path, mode);
#else
    try {
        std::string local(path);
        for (char& c : local)
            if (c == '\\') c = '/';
        return std::fopen(local.c_str(), mode);
    } catch (...) {
        return nullptr;
    }
#endif
}
