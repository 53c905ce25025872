// One plug-in of a render, whatever its format: what the chain, the batch, the listing and the
// options need of it. Each format is one implementation of this class in a file of its own, and
// openPlugin is the one place that picks the format from what --plugin names.
#pragma once

#include "Pending.h"
#include "Render.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A parameter as --set and --list know it: VST 2 parameters are 0 to 1 and have no symbol; an
// LV2 control port has both a symbol and its own range.
struct ParameterInfo {
    std::string name;
    std::string symbol; // empty where the format has none
    float min = 0.0f, max = 1.0f;
};

class HostedPlugin {
public:
    virtual ~HostedPlugin() = default;
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    // What the user named the plug-in by (a module's path, a URI, a bundle's folder): every
    // message about it starts with this.
    const std::string& path() const { return path_; }
    virtual const char* format() const = 0; // "VST 2", "LV2", as messages name it

    virtual int inputs() const = 0;
    virtual int outputs() const = 0;

    virtual int parameterCount() const = 0;
    virtual ParameterInfo parameter(int index) const = 0;
    virtual void setParameter(int index, float value) = 0; // value within the parameter's range

    // Programs, or the presets a format has in their place, numbered as --program counts them.
    virtual const char* programWord() const { return "programs"; }
    virtual int programCount() const = 0;
    virtual std::string programName(int index) const = 0;
    virtual std::string currentProgramName() const = 0;
    virtual void selectProgram(int index) = 0; // 0 to programCount() - 1
    // By the name --list shows (a program's name, a preset's label; any case), or by what else
    // the format names a preset by; false when nothing has that name.
    virtual bool selectPreset(const std::string& name);

    // The files of a format that has them; the others refuse, naming the option.
    virtual void loadBank(const std::string& path);       // --bank
    virtual void loadPresetFile(const std::string& path); // --fxp
    // Writes the preset files the options name, under their temporary names, and adds them to
    // files for the caller to commit with the rest of the output.
    virtual void savePresets(const PluginOptions& options,
                             std::vector<std::unique_ptr<PendingFile>>& files) const;

    // What stops the plug-in from rendering although it loaded (it can still be listed).
    virtual void checkRenderable() const {}
    virtual void resume() = 0; // as a host does before audio runs
    // Frames [0, n) of in into out, n at most the block size; in has max(inputs(), 1) channels,
    // out outputs(). Allocates nothing, takes no lock, makes no system call.
    virtual void process(float* const* in, float* const* out, int n) = 0;
    virtual void suspend() = 0;

    // What a host's scanner shows of it, as --list prints it.
    virtual void list(std::FILE* out) const = 0;

    // Held while many instances come and go (a batch), so that the plug-in's code stays loaded
    // between them; null where the format needs nothing of the kind.
    virtual std::shared_ptr<const void> keepLoaded() const { return nullptr; }

protected:
    explicit HostedPlugin(std::string path) : path_(std::move(path)) {}

private:
    std::string path_;
};

// Closes the plug-in under the lock that creating it took; a crash while closing is reported
// as such.
struct ClosePlugin {
    void operator()(HostedPlugin* plugin) const;
};
using PluginPtr = std::unique_ptr<HostedPlugin, ClosePlugin>;

// Opens what options.path names, in its format, set up for the rate and block size, then
// applies the options in a host's order: bank, program, preset, preset file, settings. Throws
// RenderError. Creating, setting up and closing take one lock for the whole process, as a
// plug-in need not be safe to instantiate from several threads at once; processing takes none.
PluginPtr openPlugin(const PluginOptions& options, int blockSize, int sampleRate);
