// A CLAP plug-in, hosted as a CLAP host does: the first plug-in of the file's factory, its
// parameters through the params extension, its presets through its preset-discovery factory.
// --plugin names it by the path of its .clap file.
#pragma once

#include "ClapHost.h"
#include "HostedPlugin.h"

#include <memory>
#include <string>
#include <vector>

class ClapPlugin final : public HostedPlugin {
public:
    ClapPlugin(const std::string& path, int blockSize, int sampleRate);
    ~ClapPlugin() override;

    const char* format() const override { return "CLAP"; }
    int inputs() const override { return inputs_; }
    int outputs() const override { return outputs_; }

    // The parameters a host can set; read-only ones are listed but not counted here.
    int parameterCount() const override { return static_cast<int>(settable_.size()); }
    ParameterInfo parameter(int index) const override;
    void setParameter(int index, float value) override;

    const char* programWord() const override { return "presets"; }
    int programCount() const override { return static_cast<int>(presets_.size()); }
    std::string programName(int index) const override;
    std::string currentProgramName() const override;
    void selectProgram(int index) override;

    void resume() override;
    void process(float* const* in, float* const* out, int n) override;
    void suspend() override;

    void list(std::FILE* out) const override;
    std::shared_ptr<const void> keepLoaded() const override { return module_; }

private:
    std::string valueText(const clap::ParamInfo& info) const;

    std::shared_ptr<claphost::Module> module_;
    claphost::Host host_;
    std::unique_ptr<claphost::Instance> plugin_;
    const clap::PluginDescriptor* descriptor_ = nullptr;
    std::vector<clap::ParamInfo> params_;
    std::vector<std::size_t> settable_; // indices into params_
    std::vector<claphost::PresetEntry> presets_;
    int current_ = -1;
    int inputs_ = 0, outputs_ = 0;
    int blockSize_, sampleRate_;
};
