// One plug-in instance from loading to closing, set up as its options ask: sample rate and
// block size, then the bank, the program, the preset file and the settings, in the order a host
// applies them.
#pragma once

#include "Pending.h"
#include "Render.h"
#include "VstHost.h"

#include <memory>
#include <string>
#include <vector>

class Session {
public:
    // Loading, creating, setting up and closing take one lock for the whole process: a module
    // need not be safe to instantiate from several threads at once. Processing takes none.
    Session(const PluginOptions& options, int blockSize, int sampleRate);
    ~Session() { close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const vsthost::Plugin& plugin() const { return *plugin_; }
    const AEffect& effect() const { return *plugin_->effect(); }
    const std::string& path() const { return path_; }

    // Writes the preset files the options name, under their temporary names, and adds them to
    // files for the caller to commit with the rest of the output.
    void savePresets(const PluginOptions& options,
                     std::vector<std::unique_ptr<PendingFile>>& files) const;

    void close(); // effClose and unloading; a crash in either is reported as such

private:
    void setUp(const PluginOptions& options, int blockSize, int sampleRate);
    void selectProgram(int program);
    void loadPreset(const std::string& path);
    void applySettings(const std::vector<std::pair<std::string, std::string>>& settings);

    std::string path_;
    std::unique_ptr<vsthost::Module> module_;
    vsthost::Host host_;
    std::unique_ptr<vsthost::Plugin> plugin_;
};
