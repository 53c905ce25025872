// Temporary folders, environment settings and child processes for the bank tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

// A fresh folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullptr, removes) a variable and puts the old state back at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_;
};

struct Run {
    int status = -1; // exit status, or -1 when the process did not exit normally
    std::string out, err;
};

// Runs a program with arguments (no shell), in the current environment plus `env` entries.
Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);

} // namespace support
