// The plain-text store behind the registry stand-in: the values of HKEY_LOCAL_MACHINE, in the
// format of a .reg file that regedit exports:
//
//     REGEDIT4
//
//     [HKEY_LOCAL_MACHINE\SOFTWARE\brindlemark\Swirlgate1]
//     "path"="/home/me/.vst"
//
// Key and value names compare without regard to case; inside quotes \\ stands for a backslash
// and \" for a quote. Lines longer than 4096 bytes, lines that are not a section or a string
// value, and sections of other roots are ignored, as is everything past the first MiB.
//
// Where the store lives: if SWIRLGATE_REGISTRY_DIR is set, the file registry.reg in that folder
// is the only store. Otherwise ${XDG_CONFIG_HOME:-~/.config}/swirlgate/registry.reg, then
// swirlgate/registry.reg in each folder of ${XDG_CONFIG_DIRS:-/etc/xdg}; the first of them that
// holds a key supplies it.
#pragma once

#if defined(_WIN32)
#error "Windows builds use the real registry"
#endif

#include <string>
#include <utility>
#include <vector>

namespace registry {

inline constexpr const char* kDirVariable = "SWIRLGATE_REGISTRY_DIR";
inline constexpr const char* kFileName = "registry.reg";

struct Key {
    std::string path; // below HKEY_LOCAL_MACHINE, as the store spells it
    std::vector<std::pair<std::string, std::string>> values; // name, text
};

// The store files in the order they are searched; they need not exist.
std::vector<std::string> storeFiles();
// Where a new entry goes: the folder of SWIRLGATE_REGISTRY_DIR, else the system store for
// root and the user's own store for everyone else.
std::string writableStoreFile();

bool equalNames(const std::string& a, const std::string& b);

// The key at path (below HKEY_LOCAL_MACHINE) from the first store that holds it. A key exists
// when a section names it or one of its subkeys.
bool findKey(const std::string& path, Key& key);

// Sets a string value in one store file, creating the file, its folder and the key as needed
// and keeping every other line as it was. The file is replaced whole, never half written.
bool setStringValue(const std::string& file, const std::string& keyPath, const std::string& name,
                    const std::string& text, std::string& error);

} // namespace registry
