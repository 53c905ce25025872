// A VST 3 effect, hosted as a sequencer hosts it: its processor and edit controller made by the
// module's factory and joined through the host (tools/host/Vst3Host.h). --plugin names the
// bundle's folder (NAME.vst3) or the module inside it.
#pragma once

#include "HostedPlugin.h"
#include "Vst3Host.h"

#include <memory>
#include <string>
#include <vector>

class Vst3Plugin final : public HostedPlugin {
public:
    Vst3Plugin(const std::string& path, int blockSize, int sampleRate);
    ~Vst3Plugin() override;

    // Whether path names a VST 3 bundle or a module inside one.
    static bool names(const std::string& path);

    const char* format() const override { return "VST 3"; }
    int inputs() const override { return plugin_->mainInputChannels(); }
    int outputs() const override { return plugin_->mainOutputChannels(); }

    int parameterCount() const override { return static_cast<int>(writable_.size()); }
    ParameterInfo parameter(int index) const override;
    void setParameter(int index, float value) override;

    int programCount() const override { return static_cast<int>(programs_.size()); }
    std::string programName(int index) const override;
    std::string currentProgramName() const override;
    void selectProgram(int index) override;

    void resume() override;
    void process(float* const* in, float* const* out, int n) override;
    void suspend() override;

    void list(std::FILE* out) const override;
    std::shared_ptr<const void> keepLoaded() const override;

private:
    std::unique_ptr<vst3host::Module> module_;
    std::unique_ptr<vst3host::Plugin> plugin_;
    std::vector<vst3host::ParameterInfoText> all_;      // as the controller lists them
    std::vector<vst3host::ParameterInfoText> writable_; // what --set reaches: not read-only
    std::vector<std::string> programs_;
    int blockSize_, sampleRate_;
    int current_ = -1;
};
