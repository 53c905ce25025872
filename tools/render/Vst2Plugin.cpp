/*
 * Hosts one VST 2 plug-in behind the HostedPlugin interface. Construction opens the module,
 * creates the instance and refuses records with impossible counts, so later methods can use those
 * counts as sizes and loop bounds. Programs, banks and presets change the instance's state;
 * savePresets reads that state back and leaves the selected program as it found it. Rendering goes
 * through checkRenderable, resume, process for each block, then suspend. Failures are thrown as
 * RenderError, and the crash context is renewed before phases in which plug-in code could bring
 * the process down.
 */
#include "Vst2Plugin.h"

#include "AudioFiles.h"
#include "BankLoad.h"
#include "Text.h"
#include "tools/bank/BankFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Counts beyond these are a broken record, not a plug-in anyone could host.
constexpr int32_t kMaxParams = 100000;
constexpr int32_t kMaxPrograms = 100000;

// The reader names the file itself; the message names it once.
std::string withoutPath(std::string why, const std::string& path) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // With path "a.fxp", the message "a.fxp: too short" loses 5 + 2 characters and becomes "too
    // short"; a message without the prefix passes unchanged.
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    return why;
}
} // namespace

Vst2Plugin::Vst2Plugin(const std::string& path, int blockSize, int sampleRate)
    : HostedPlugin(path) {
    // An object whose constructor throws gets no destructor call, so the teardown is spelled out
    // here in the destructor's order, with a crash context of its own because closing runs plug-in
    // code too. The first error then travels on unchanged.
    try {
        setUp(blockSize, sampleRate);
    } catch (...) {
        setCrashContext(path + ": the plug-in crashed while closing");
        plugin_.reset();
        module_.reset();
        throw;
    }
}

void Vst2Plugin::setUp(int blockSize, int sampleRate) {
    const std::string& path = this->path();
    std::string error;
    module_ = vsthost::Module::open(path, error);
    if (!module_) throw RenderError(error);
    // Filled in before create receives the host, because a plug-in can call back for the rate and
    // block size from its entry point.
    host_.sampleRate = static_cast<float>(sampleRate);
    host_.blockSize = blockSize;
    host_.recordCalls = false;
    plugin_ = vsthost::Plugin::create(*module_, host_, error);
    if (!plugin_) throw RenderError(error);
    const AEffect& e = effect();
    if (e.numInputs < 0 || e.numInputs > kMaxChannels || e.numOutputs < 0 ||
        e.numOutputs > kMaxChannels)
        throw RenderError(path + ": the plug-in declares " + std::to_string(e.numInputs) +
                          " inputs and " + std::to_string(e.numOutputs) +
                          " outputs; the tool hosts 0 to " + std::to_string(kMaxChannels));
    // savePresets turns numParams into a vector size, where a negative count would become an
    // enormous one. Zero is fine for both counts.
    if (e.numParams < 0 || e.numParams > kMaxParams || e.numPrograms < 0 ||
        e.numPrograms > kMaxPrograms)
        throw RenderError(path + ": the plug-in declares " + std::to_string(e.numParams) +
                          " parameters and " + std::to_string(e.numPrograms) +
                          " programs, which no host takes");
    // The flag alone is not enough: the entry point must be there as well. Otherwise process()
    // falls back to the old accumulating call.
    replacing_ = (e.flags & effFlagsCanReplacing) != 0 && e.processReplacing;

    setCrashContext(path + ": the plug-in crashed while being set up");
    plugin_->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    plugin_->dispatch(effSetBlockSize, 0, blockSize);
}

// The instance goes first: closing it runs code that lives in the module, which must still be
// loaded then.
Vst2Plugin::~Vst2Plugin() {
    plugin_.reset();
    module_.reset();
}

ParameterInfo Vst2Plugin::parameter(int index) const {
    return {plugin_->parameterName(index), {}, 0.0f, 1.0f};
}

void Vst2Plugin::setParameter(int index, float value) {
    plugin_->setParameter(index, value);
}

void Vst2Plugin::selectProgram(int index) {
    plugin_->dispatch(effSetProgram, 0, index);
}

// The leading :: reaches the free function; the bare name would find this member instead.
void Vst2Plugin::loadBank(const std::string& path) {
    ::loadBank(*plugin_, path);
}

// Every check comes before the first call that changes the plug-in, so a refused preset leaves it
// untouched. The name and values land in the program selected at that moment, so a program has to
// be selected before this call, not after it.
void Vst2Plugin::loadPresetFile(const std::string& path) {
    const std::string what = "--fxp " + path + ": ";
    const bankfile::ProgramReadResult read = bankfile::readProgramFile(path);
    if (!read.ok()) throw RenderError(what + withoutPath(read.error, path));
    const bankfile::ProgramFile& f = read.file;
    // As for a bank: a host offers a preset only to the plug-in it was saved from.
    if (f.fxID != effect().uniqueID)
        throw RenderError(what + "a preset for plug-in '" + fourCharText(f.fxID) + "', not for '" +
                          fourCharText(effect().uniqueID) + "'");
    const auto count = static_cast<int32_t>(f.program.values.size());
    // Only a surplus is refused. A preset of 10 values for a plug-in with 12 parameters sets 0 to
    // 9 and leaves 10 and 11 as they were.
    if (count > effect().numParams)
        throw RenderError(what + "the preset holds " + std::to_string(count) +
                          " values; the plug-in has " + std::to_string(effect().numParams) +
                          " parameters");
    if (const std::string bad = valueOutsideRange(f.program.values); !bad.empty())
        throw RenderError(what + bad);
    // Hosts give a program name at most 24 bytes with its terminator.
    char name[kVstMaxProgNameLen] = {};
    // copy() writes no terminator; the zeroed array and the byte held back supply it. A 30-byte
    // name is cut to its first 23 bytes.
    f.program.name.copy(name, sizeof name - 1);
    plugin_->dispatch(effSetProgramName, 0, 0, name);
    for (int32_t k = 0; k < count; ++k)
        plugin_->setParameter(k, f.program.values[static_cast<std::size_t>(k)]);
}

// Reads the state through the plug-in, so it has to run after the program, preset and settings are
// in place. The files are only written under their temporary names here and handed to the caller
// as pending.
void Vst2Plugin::savePresets(const PluginOptions& options,
                             std::vector<std::unique_ptr<PendingFile>>& files) const {
    if (options.saveFxpPath.empty() && options.saveFxbPath.empty()) return;
    setCrashContext(path() + ": the plug-in crashed while its programs were read");
    const AEffect& e = effect();
    // Reads whichever program is selected when it is called, so the calls below depend on the
    // effSetProgram before them.
    auto values = [&] {
        std::vector<float> v(static_cast<std::size_t>(e.numParams));
        for (int32_t k = 0; k < e.numParams; ++k)
            v[static_cast<std::size_t>(k)] = plugin_->getParameter(k);
        return v;
    };
    // The current program as it will sound, settings included, before any program is switched.
    const bankfile::ProgramImage current{plugin_->programName(), values()};
    auto write = [&](const std::string& option, const std::string& file,
                     const std::vector<uint8_t>& image) {
        auto pending = std::make_unique<PendingFile>(file);
        std::FILE* f = std::fopen(pending->temp().c_str(), "wb");
        if (!f) throw RenderError(option + " " + file + ": cannot write: " + std::strerror(errno));
        const bool wrote = std::fwrite(image.data(), 1, image.size(), f) == image.size();
        // fclose stands first so that the file is closed even after a short write. It also flushes
        // the buffer, so a full disk may show up only there.
        if (std::fclose(f) != 0 || !wrote)
            throw RenderError(option + " " + file + ": cannot write (disk full?)");
        // Reached only after a complete write and close, so the caller never receives a
        // half-written file.
        files.push_back(std::move(pending));
    };
    if (!options.saveFxpPath.empty())
        write("--save-fxp", options.saveFxpPath,
              bankfile::encodeProgramFile(e.uniqueID, e.version, current));
    if (options.saveFxbPath.empty()) return;
    if (e.numPrograms < 1)
        throw RenderError("--save-fxb " + options.saveFxbPath + ": " + path() +
                          " has no programs to save");
    const intptr_t selected = plugin_->dispatch(effGetProgram);
    std::vector<bankfile::ProgramImage> programs;
    for (int32_t i = 0; i < e.numPrograms; ++i) {
        // The selected program is taken from the snapshot, not read again after switching. With
        // program 2 of 4 selected, the loop switches to 0, 1 and 3, and the step after it returns
        // to 2.
        if (i == selected) {
            programs.push_back(current);
            continue;
        }
        plugin_->dispatch(effSetProgram, 0, i);
        programs.push_back({plugin_->programName(), values()});
    }
    // Back to the program that renders, as it was: a plug-in may not keep changes made to a
    // program once another one has been selected.
    plugin_->dispatch(effSetProgram, 0, selected);
    // Only values that came back different are set. If a parameter was edited to 0.8 and
    // reselecting the program restored 0.5, it is set to 0.8 again; a plug-in that kept its edits
    // gets no calls.
    for (int32_t k = 0; k < e.numParams; ++k)
        if (plugin_->getParameter(k) != current.values[static_cast<std::size_t>(k)])
            plugin_->setParameter(k, current.values[static_cast<std::size_t>(k)]);
    // Written after the restore, so the plug-in is already back in its rendering state if this
    // throws.
    write("--save-fxb", options.saveFxbPath,
          bankfile::encodeRegularBank(e.uniqueID, e.version, programs));
}

// process() calls the old entry point whenever replacing_ is false, so that pointer must be
// present before any block is rendered.
void Vst2Plugin::checkRenderable() const {
    if (!replacing_ && !effect().process)
        throw RenderError(path() + ": the plug-in has no audio entry point");
}

// Switches processing on; the sample rate and block size were already sent in setUp, while it was
// off.
void Vst2Plugin::resume() {
    plugin_->dispatch(effMainsChanged, 0, 1);
}

// n must not exceed the block size given to setUp, since a plug-in may size its buffers by it.
// Each output needs room for n samples, and its earlier contents are lost on both paths.
void Vst2Plugin::process(float* const* in, float* const* out, int n) {
    // The record's entry points take the arrays as mutable; the plug-in owns neither.
    auto* inputs = const_cast<float**>(in);
    auto* outputs = const_cast<float**>(out);
    if (replacing_) {
        plugin_->processReplacing(inputs, outputs, n);
        return;
    }
    // The old entry point adds to what the outputs hold.
    for (int c = 0; c < effect().numOutputs; ++c)
        std::fill_n(out[c], n, 0.0f);
    plugin_->process(inputs, outputs, n);
}

void Vst2Plugin::suspend() {
    plugin_->dispatch(effMainsChanged, 0, 0);
}

// Opens the module again by path instead of sharing module_, so the returned handle can outlive
// this object. The result is null when opening fails, and the error text is dropped.
std::shared_ptr<const void> Vst2Plugin::keepLoaded() const {
    std::string error;
    return std::shared_ptr<const vsthost::Module>(vsthost::Module::open(path(), error));
}

namespace {

std::string orNone(const std::string& s) {
    return s.empty() ? "(none)" : printable(s);
}

// Gives the number first, then its known bits in words: 17 becomes "17 (editor, replacing)", 81
// becomes "81 (editor, replacing, other bits 0x40)" and 0 becomes "0 (none)".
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
    // Loses each bit that gets a word, so whatever remains is unknown to the table and is shown in
    // hex instead of being dropped.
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

// Only queries the plug-in: program names are fetched by index, so nothing is switched, and the
// parameter displays are those of the current program. Text from the plug-in passes through
// printable() so that control bytes cannot disturb the terminal.
void Vst2Plugin::list(std::FILE* out) const {
    const vsthost::Plugin& p = *plugin_;
    const AEffect& e = effect();
    auto row = [out](const char* key, const std::string& value) {
        std::fprintf(out, "  %-12s %s\n", key, value.c_str());
    };
    std::fprintf(out, "%s\n", printable(path()).c_str());
    row("effect", orNone(p.text(effGetEffectName)));
    row("vendor", orNone(p.text(effGetVendorString)));
    row("product", orNone(p.text(effGetProductString)));
    char hex[16];
    // The unsigned cast prints the raw bits even for a negative id. An id of 0x41424344 is listed
    // as 'ABCD' (0x41424344).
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
    std::vector<std::vector<std::string>> rows;
    for (int32_t i = 0; i < e.numParams; ++i)
        rows.push_back({std::to_string(i), printable(p.parameterName(i)),
                        printable(p.parameterDisplay(i)), printable(p.parameterLabel(i))});
    printTable(out, {"#", "name", "display", "label"}, rows);

    const intptr_t current = p.dispatch(effGetProgram);
    row("programs", std::to_string(e.numPrograms) +
                        (e.numPrograms > 0 ? " (current " + std::to_string(current) + ")" : ""));
    for (int32_t i = 0; i < e.numPrograms; ++i)
        std::fprintf(out, "    %5d  %s\n", i, printable(p.programName(i)).c_str());
    // Text still in the buffer would be lost if a later plug-in call crashed the process.
    std::fflush(out);
}
