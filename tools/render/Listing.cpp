/*
 * Opens every plug-in of the options, prints them in order with a blank line between, closes them,
 * and commits the preset files last.
 */
#include "HostedPlugin.h"
#include "Pending.h"
#include "Render.h"

#include <cstdio>
#include <memory>
#include <vector>

void listPlugins(const RenderOptions& options, std::FILE* out) {
    checkPresetFiles(options, {});
    std::vector<PluginPtr> plugins;
    std::vector<std::unique_ptr<PendingFile>> presets;
    for (const PluginOptions& plugin : options.plugins) {
        plugins.push_back(openPlugin(plugin, options.blockSize, 44100));
        plugins.back()->savePresets(plugin, presets);
    }
    for (std::size_t i = 0; i < plugins.size(); ++i) {
        if (i > 0) std::fputc('\n', out);
        setCrashContext(plugins[i]->path() + ": the plug-in crashed while being listed");
        plugins[i]->list(out);
    }
    // Last one first. Closing comes before the commit, so a crash in it leaves no preset file
    // under its final name.
    while (!plugins.empty())
        plugins.pop_back();
    std::vector<PendingFile*> files;
    for (const auto& p : presets)
        files.push_back(p.get());
    commitAll(files.data(), static_cast<int>(files.size()));
}
