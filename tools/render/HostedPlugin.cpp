#include "HostedPlugin.h"

#include "ClapPlugin.h"
#include "Lv2Plugin.h"
#include "Text.h"
#include "Vst2Plugin.h"
#include "Vst3Plugin.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex& instantiation() {
    static std::mutex m;
    return m;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "urn:...", "http://...": a scheme, then a colon. A file of that name is still a file.
bool isUri(const std::string& path) {
    const auto colon = path.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(path[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(path[i])) &&
            std::string("+-.").find(path[i]) == std::string::npos)
            return false;
    struct stat st {};
    return stat(path.c_str(), &st) != 0;
}

// The one place that tells the formats apart by what --plugin names. Anything else is a VST 2
// module's path, whose loader says what is wrong with it. A format whose plug-ins are folders
// of their own kind (by their extension) is told apart before the LV2 bundle, which is any
// other folder.
std::unique_ptr<HostedPlugin> create(const std::string& path, int blockSize, int sampleRate) {
    // A CLAP plug-in by its file's extension, which CLAP hosts find them by.
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".clap") == 0)
        return std::make_unique<ClapPlugin>(path, blockSize, sampleRate);
    // A VST 3 bundle (NAME.vst3), or the module inside one.
    if (Vst3Plugin::names(path)) return std::make_unique<Vst3Plugin>(path, blockSize, sampleRate);
    // An LV2 plug-in by its URI, or by the folder of its bundle.
    if (isUri(path) || isFolder(path))
        return std::make_unique<Lv2Plugin>(path, blockSize, sampleRate);
    return std::make_unique<Vst2Plugin>(path, blockSize, sampleRate);
}

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

void selectProgram(HostedPlugin& plugin, int program) {
    const int count = plugin.programCount();
    if (program >= count)
        throw RenderError("--program " + std::to_string(program) + ": " + plugin.path() +
                          (count == 0 ? std::string(" has no ") + plugin.programWord()
                                      : " has " + std::string(plugin.programWord()) + " 0 to " +
                                            std::to_string(count - 1)));
    plugin.selectProgram(program);
}

void applySettings(HostedPlugin& plugin,
                   const std::vector<std::pair<std::string, std::string>>& settings) {
    for (const auto& [name, text] : settings) {
        int found = -1;
        ParameterInfo info;
        for (int i = 0; i < plugin.parameterCount() && found < 0; ++i) {
            info = plugin.parameter(i);
            if (info.symbol == name || lower(trimmed(info.name)) == lower(trimmed(name))) found = i;
        }
        if (found < 0)
            throw RenderError("--set " + name + ": " + plugin.path() +
                              " has no parameter of that name (see --list)");
        char* end = nullptr;
        const float v = std::strtof(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !(v >= info.min && v <= info.max))
            throw RenderError("--set " + name + "=" + text + ": value must be a number " +
                              number(info.min) + " to " + number(info.max));
        plugin.setParameter(found, v);
    }
}

void applyOptions(HostedPlugin& plugin, const PluginOptions& options) {
    if (!options.bankPath.empty()) plugin.loadBank(options.bankPath);
    if (options.program >= 0) selectProgram(plugin, options.program);
    if (!options.preset.empty() && !plugin.selectPreset(options.preset)) {
        std::string one = plugin.programWord(); // "programs", "presets": one of them
        one.pop_back();
        throw RenderError("--preset " + options.preset + ": " + plugin.path() + " has no " + one +
                          " of that name (see --list)");
    }
    if (!options.fxpPath.empty()) plugin.loadPresetFile(options.fxpPath);
    applySettings(plugin, options.settings);
}

} // namespace

bool HostedPlugin::selectPreset(const std::string& name) {
    const std::string wanted = lower(trimmed(name));
    for (int i = 0; i < programCount(); ++i)
        if (lower(trimmed(programName(i))) == wanted) {
            selectProgram(i);
            return true;
        }
    return false;
}

void HostedPlugin::loadBank(const std::string& path) {
    throw RenderError("--bank " + path + ": " + path_ + " is an " + format() +
                      " plug-in; banks are for VST 2 plug-ins");
}

void HostedPlugin::loadPresetFile(const std::string& path) {
    throw RenderError("--fxp " + path + ": " + path_ + " is an " + format() +
                      " plug-in; .fxp presets are for VST 2 plug-ins (use --preset)");
}

void HostedPlugin::savePresets(const PluginOptions& options,
                               std::vector<std::unique_ptr<PendingFile>>&) const {
    for (const auto& [option, file] :
         {std::pair{"--save-fxp ", &options.saveFxpPath}, {"--save-fxb ", &options.saveFxbPath}})
        if (!file->empty())
            throw RenderError(option + *file + ": " + path_ + " is an " + format() +
                              " plug-in; only VST 2 plug-ins are saved as .fxp and .fxb");
}

void ClosePlugin::operator()(HostedPlugin* plugin) const {
    const std::lock_guard<std::mutex> lock(instantiation());
    setCrashContext(plugin->path() + ": the plug-in crashed while closing");
    delete plugin;
}

PluginPtr openPlugin(const PluginOptions& options, int blockSize, int sampleRate) {
    if (blockSize < 1 || blockSize > 65536)
        throw RenderError("--block " + std::to_string(blockSize) + ": must be 1 to 65536 frames");
    const std::lock_guard<std::mutex> lock(instantiation());
    setCrashContext(options.path + ": the plug-in crashed while loading");
    std::unique_ptr<HostedPlugin> plugin = create(options.path, blockSize, sampleRate);
    try {
        setCrashContext(options.path + ": the plug-in crashed while being set up");
        applyOptions(*plugin, options);
    } catch (...) {
        // Closed here, under the lock, rather than by a deleter that would take it again.
        setCrashContext(options.path + ": the plug-in crashed while closing");
        plugin.reset();
        throw;
    }
    return PluginPtr(plugin.release());
}
