// One plug-in instance from loading to closing, set up as the options ask: sample rate and
// block size, then the bank, the program and the settings, in the order a host applies them.
#pragma once

#include "Render.h"
#include "VstHost.h"

#include <memory>
#include <string>

class Session {
public:
    Session(const RenderOptions& options, int sampleRate);
    ~Session() { close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const vsthost::Plugin& plugin() const { return *plugin_; }
    const AEffect& effect() const { return *plugin_->effect(); }
    const std::string& path() const { return path_; }

    void close(); // effClose and unloading; a crash in either is reported as such

private:
    void selectProgram(int program);
    void applySettings(const std::vector<std::pair<std::string, std::string>>& settings);

    std::string path_;
    std::unique_ptr<vsthost::Module> module_;
    vsthost::Host host_;
    std::unique_ptr<vsthost::Plugin> plugin_;
};
