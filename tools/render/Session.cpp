#include "Session.h"

#include "AudioFiles.h"
#include "BankLoad.h"
#include "Pending.h"
#include "Text.h"

#include <cstdlib>

namespace {
// Counts beyond these are a broken record, not a plug-in anyone could host.
constexpr int32_t kMaxParams = 100000;
constexpr int32_t kMaxPrograms = 100000;
} // namespace

Session::Session(const RenderOptions& options, int sampleRate) : path_(options.pluginPath) {
    if (options.blockSize < 1 || options.blockSize > 65536)
        throw RenderError("--block " + std::to_string(options.blockSize) +
                          ": must be 1 to 65536 frames");
    setCrashContext(path_ + ": the plug-in crashed while loading");
    std::string error;
    module_ = vsthost::Module::open(path_, error);
    if (!module_) throw RenderError(error);
    host_.sampleRate = static_cast<float>(sampleRate);
    host_.blockSize = options.blockSize;
    host_.recordCalls = false;
    plugin_ = vsthost::Plugin::create(*module_, host_, error);
    if (!plugin_) throw RenderError(error);
    const AEffect& e = *plugin_->effect();
    if (e.numInputs < 0 || e.numInputs > kMaxChannels || e.numOutputs < 0 ||
        e.numOutputs > kMaxChannels)
        throw RenderError(path_ + ": the plug-in declares " + std::to_string(e.numInputs) +
                          " inputs and " + std::to_string(e.numOutputs) +
                          " outputs; the tool hosts 0 to " + std::to_string(kMaxChannels));
    if (e.numParams < 0 || e.numParams > kMaxParams || e.numPrograms < 0 ||
        e.numPrograms > kMaxPrograms)
        throw RenderError(path_ + ": the plug-in declares " + std::to_string(e.numParams) +
                          " parameters and " + std::to_string(e.numPrograms) +
                          " programs, which no host takes");

    setCrashContext(path_ + ": the plug-in crashed while being set up");
    plugin_->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    plugin_->dispatch(effSetBlockSize, 0, options.blockSize);
    if (!options.bankPath.empty()) loadBank(*plugin_, options.bankPath);
    selectProgram(options.program);
    applySettings(options.settings);
}

void Session::close() {
    if (!plugin_) return;
    setCrashContext(path_ + ": the plug-in crashed while closing");
    plugin_.reset();
    module_.reset();
}

void Session::selectProgram(int program) {
    if (program < 0) return;
    if (program >= effect().numPrograms)
        throw RenderError("--program " + std::to_string(program) + ": " + path_ +
                          (effect().numPrograms == 0
                               ? " has no programs"
                               : " has programs 0 to " + std::to_string(effect().numPrograms - 1)));
    plugin_->dispatch(effSetProgram, 0, program);
}

void Session::applySettings(const std::vector<std::pair<std::string, std::string>>& settings) {
    for (const auto& [name, text] : settings) {
        int32_t found = -1;
        for (int32_t i = 0; i < effect().numParams && found < 0; ++i)
            if (lower(trimmed(plugin_->parameterName(i))) == lower(trimmed(name))) found = i;
        if (found < 0)
            throw RenderError("--set " + name + ": " + path_ +
                              " has no parameter of that name (see --list)");
        char* end = nullptr;
        const float v = std::strtof(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !(v >= 0.0f && v <= 1.0f))
            throw RenderError("--set " + name + "=" + text + ": value must be a number 0 to 1");
        plugin_->setParameter(found, v);
    }
}
