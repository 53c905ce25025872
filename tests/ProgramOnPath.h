// Whether a program the tests start is installed: CI installs every one, a developer's machine
// may lack some, and those tests skip saying so.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

inline bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}
