#include "Render.h"

#include "Pending.h"
#include "Session.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

std::string orNone(const std::string& s) {
    return s.empty() ? "(none)" : printable(s);
}

std::string flagWords(int32_t flags) {
    static constexpr struct {
        int32_t bit;
        const char* word;
    } names[] = {{effFlagsHasEditor, "editor"},
                 {effFlagsHasClip, "clip"},
                 {effFlagsHasVu, "vu"},
                 {effFlagsCanMono, "can-mono"},
                 {effFlagsCanReplacing, "replacing"},
                 {effFlagsProgramChunks, "program-chunks"},
                 {effFlagsIsSynth, "synth"},
                 {effFlagsNoSoundInStop, "no-sound-in-stop"},
                 {effFlagsCanDoubleReplacing, "double-replacing"}};
    std::string words;
    int32_t rest = flags;
    for (const auto& n : names) {
        if (flags & n.bit) {
            words += (words.empty() ? "" : ", ") + std::string(n.word);
            rest &= ~n.bit;
        }
    }
    if (rest != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(rest));
        words += (words.empty() ? "other bits " : ", other bits ") + std::string(hex);
    }
    return std::to_string(flags) + " (" + (words.empty() ? "none" : words) + ")";
}

std::string category(intptr_t c) {
    switch (c) {
    case kPlugCategUnknown:
        return "unknown (0)";
    case kPlugCategEffect:
        return "effect (1)";
    case kPlugCategSynth:
        return "synth (2)";
    default:
        return "other (" + std::to_string(c) + ")";
    }
}

} // namespace

namespace {

void listOne(const Session& session, std::FILE* out) {
    const vsthost::Plugin& p = session.plugin();
    const AEffect& e = session.effect();
    setCrashContext(session.path() + ": the plug-in crashed while being listed");

    auto row = [out](const char* key, const std::string& value) {
        std::fprintf(out, "  %-12s %s\n", key, value.c_str());
    };
    std::fprintf(out, "%s\n", printable(session.path()).c_str());
    row("effect", orNone(p.text(effGetEffectName)));
    row("vendor", orNone(p.text(effGetVendorString)));
    row("product", orNone(p.text(effGetProductString)));
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(e.uniqueID));
    std::string id = "'";
    id.append(fourCharText(e.uniqueID)).append("' (").append(hex).append(")");
    row("unique id", id);
    row("version", std::to_string(e.version) + " (vendor version " +
                       std::to_string(p.dispatch(effGetVendorVersion)) + ")");
    row("vst version", std::to_string(p.dispatch(effGetVstVersion)));
    row("category", category(p.dispatch(effGetPlugCategory)));
    row("channels", std::to_string(e.numInputs) + " in, " + std::to_string(e.numOutputs) + " out");
    row("flags", flagWords(e.flags));
    row("latency", std::to_string(e.initialDelay) + " frames");

    row("parameters", std::to_string(e.numParams));
    struct Row {
        std::string name, display, label;
    };
    std::vector<Row> rows;
    std::size_t nameWidth = 4, displayWidth = 7;
    for (int32_t i = 0; i < e.numParams; ++i) {
        rows.push_back({printable(p.parameterName(i)), printable(p.parameterDisplay(i)),
                        printable(p.parameterLabel(i))});
        nameWidth = std::max(nameWidth, rows.back().name.size());
        displayWidth = std::max(displayWidth, rows.back().display.size());
    }
    auto line = [&](const std::string& index, const Row& r) {
        std::string text = "    " + std::string(5 - std::min<std::size_t>(index.size(), 5), ' ') +
                           index + "  " + r.name + std::string(nameWidth - r.name.size(), ' ') +
                           "  " + r.display + std::string(displayWidth - r.display.size(), ' ') +
                           "  " + r.label;
        text.erase(text.find_last_not_of(' ') + 1);
        std::fprintf(out, "%s\n", text.c_str());
    };
    if (!rows.empty()) line("#", {"name", "display", "label"});
    for (std::size_t i = 0; i < rows.size(); ++i)
        line(std::to_string(i), rows[i]);

    const intptr_t current = p.dispatch(effGetProgram);
    row("programs", std::to_string(e.numPrograms) +
                        (e.numPrograms > 0 ? " (current " + std::to_string(current) + ")" : ""));
    for (int32_t i = 0; i < e.numPrograms; ++i)
        std::fprintf(out, "    %5d  %s\n", i, printable(p.programName(i)).c_str());
    std::fflush(out);
}

} // namespace

void listPlugins(const RenderOptions& options, std::FILE* out) {
    checkPresetFiles(options, {});
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::unique_ptr<PendingFile>> presets;
    for (const PluginOptions& plugin : options.plugins) {
        sessions.push_back(std::make_unique<Session>(plugin, options.blockSize, 44100));
        sessions.back()->savePresets(plugin, presets);
    }
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (i > 0) std::fputc('\n', out);
        listOne(*sessions[i], out);
    }
    while (!sessions.empty())
        sessions.pop_back();
    std::vector<PendingFile*> files;
    for (const auto& p : presets)
        files.push_back(p.get());
    commitAll(files.data(), static_cast<int>(files.size()));
}
