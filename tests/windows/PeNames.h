// The names a Windows module exports and the DLLs it imports, read from `objdump -p`, so that a
// test can hold a DLL to exactly its entry points and to Windows' own libraries.
#pragma once

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct PeNames {
    std::vector<std::string> exports, imports;
};

inline PeNames peNamesOf(const std::string& objdumpOutput) {
    PeNames names;
    bool inNames = false;
    std::istringstream in(objdumpOutput);
    for (std::string line; std::getline(in, line);) {
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            inNames = true;
            continue;
        }
        const std::size_t bracket = line.find(']');
        if (inNames && (line.empty() || bracket == std::string::npos)) inNames = false;
        if (inNames) names.exports.push_back(line.substr(line.find_first_not_of(' ', bracket + 1)));
        const std::size_t dll = line.find("DLL Name: ");
        if (dll != std::string::npos) names.imports.push_back(line.substr(dll + 10));
    }
    return names;
}

// One of the libraries every Windows has, whatever case the module names it in. A module that
// imports anything else (the compiler's runtimes among them) would not load from a host's folder.
inline bool isWindowsSystemDll(std::string name) {
    static const std::set<std::string> system{"kernel32.dll", "user32.dll", "gdi32.dll",
                                              "advapi32.dll", "msvcrt.dll"};
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return system.count(name) != 0;
}
