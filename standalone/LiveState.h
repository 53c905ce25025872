// The live program's state file: the core's state format, written whole or not at all, and
// never lost to damage: a damaged file is set aside under a new name before anything is saved.
#pragma once

#include <string>

class SweepPlugin;

// $XDG_CONFIG_HOME/swirlgate/live.state, or ~/.config/swirlgate/live.state; empty when neither
// variable names a folder.
std::string defaultStatePath();

class LiveStateFile {
public:
    explicit LiveStateFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    // Another file from now on (a session manager's folder); it may be saved to again.
    void setPath(std::string path);

    // Loads the file into core, whose programs stay as they are when there is no file. A file
    // that cannot be used is refused with one line in message (empty otherwise): a damaged one
    // is renamed beside itself first; one that cannot be read or set aside is never saved over.
    void load(SweepPlugin& core, std::string& message);
    // Writes a temporary beside the file and renames it over; false with one line in message.
    bool save(const SweepPlugin& core, std::string& message);

private:
    // The damaged file under the first free name of path.damaged, path.damaged-2, ...; empty
    // when it could not be moved.
    std::string setAside(std::string& why);

    std::string path_;
    bool mayOverwrite_ = true;
};
