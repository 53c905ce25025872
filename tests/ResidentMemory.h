// Resident memory of this process, as /proc/self/statm reports it: what the battery and the
// memory benchmark measure instances by.
#pragma once

#include <cstdio>
#include <unistd.h>

// In KiB; 0 where /proc cannot tell.
inline double residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}
