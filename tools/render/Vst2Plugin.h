// A VST 2 module, hosted as a sequencer would: through its AEffect record only.
#pragma once

#include "HostedPlugin.h"
#include "VstHost.h"

#include <memory>
#include <string>
#include <vector>

// Counts and channel numbers are read from the plug-in's AEffect record on each call rather than
// copied, so a change the plug-in makes there shows at the next query. Names go through plugin_,
// while loading, parameter changes and rendering are implemented out of line.
class Vst2Plugin final : public HostedPlugin {
public:
    // Loads the module at path and creates an instance set up for the rate and block size.
    Vst2Plugin(const std::string& path, int blockSize, int sampleRate);
    ~Vst2Plugin() override; // effClose, then unloading

    const char* format() const override { return "VST 2"; }
    int inputs() const override { return effect().numInputs; }
    int outputs() const override { return effect().numOutputs; }

    int parameterCount() const override { return effect().numParams; }
    ParameterInfo parameter(int index) const override;
    void setParameter(int index, float value) override;

    int programCount() const override { return effect().numPrograms; }
    std::string programName(int index) const override { return plugin_->programName(index); }
    std::string currentProgramName() const override { return plugin_->programName(); }
    void selectProgram(int index) override;

    void loadBank(const std::string& path) override;
    void loadPresetFile(const std::string& path) override;
    void savePresets(const PluginOptions& options,
                     std::vector<std::unique_ptr<PendingFile>>& files) const override;

    void checkRenderable() const override;
    void resume() override;
    void process(float* const* in, float* const* out, int n) override;
    void suspend() override;

    void list(std::FILE* out) const override;
    std::shared_ptr<const void> keepLoaded() const override;

private:
    void setUp(int blockSize, int sampleRate);
    // Dereferences plugin_ without a test, so it may be called only while the plug-in exists. The
    // reference must not be kept longer than plugin_.
    const AEffect& effect() const { return *plugin_->effect(); }

    // Members are destroyed in reverse order, so plugin_ goes first, then host_, then module_.
    // Keep module_ above plugin_: the plug-in's code lives in the module and must still be mapped
    // while the instance closes.
    std::unique_ptr<vsthost::Module> module_;
    vsthost::Host host_;
    std::unique_ptr<vsthost::Plugin> plugin_;
    bool replacing_ = false;
};
