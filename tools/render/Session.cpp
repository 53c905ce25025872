/*
 * Takes a plug-in from loading to closing and applies the user's choices to it in between. The
 * constructor holds a process-wide lock while setUp() opens the module, creates the instance,
 * checks its declared counts and applies bank, program, preset and settings. Before each risky
 * stage the crash context is updated, so that a crash inside the plug-in can be reported with what
 * it was doing. savePresets() later reads the state back through the same instance and must find
 * it idle, since it switches programs.
 */
#include "Session.h"

#include "AudioFiles.h"
#include "BankLoad.h"
#include "Text.h"
#include "tools/bank/BankFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// Counts beyond these are a broken record, not a plug-in anyone could host.
constexpr int32_t kMaxParams = 100000;
constexpr int32_t kMaxPrograms = 100000;

// A function-local static is created once, on first use, even when several threads arrive
// together.
std::mutex& instantiation() {
    static std::mutex m;
    return m;
}

// The reader names the file itself; the message names it once.
std::string withoutPath(std::string why, const std::string& path) {
    // The prefix goes only if it is exactly the path, a colon and a space; other messages pass
    // unchanged.
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    return why;
}
} // namespace

Session::Session(const PluginOptions& options, int blockSize, int sampleRate)
    : path_(options.path) {
    if (blockSize < 1 || blockSize > 65536)
        throw RenderError("--block " + std::to_string(blockSize) + ": must be 1 to 65536 frames");
    // Taken before the try block, so it is still held in the catch handler and released after the
    // plug-in is gone.
    const std::lock_guard<std::mutex> lock(instantiation());
    try {
        setUp(options, blockSize, sampleRate);
    } catch (...) {
        // Closed here, under the lock, rather than by the members' destructors after it.
        setCrashContext(path_ + ": the plug-in crashed while closing");
        // The plug-in goes before the module because its code lives there. A constructor that
        // throws gets no destructor call, so close() would not run for this object.
        plugin_.reset();
        module_.reset();
        throw;
    }
}

void Session::setUp(const PluginOptions& options, int blockSize, int sampleRate) {
    setCrashContext(path_ + ": the plug-in crashed while loading");
    std::string error;
    module_ = vsthost::Module::open(path_, error);
    if (!module_) throw RenderError(error);
    // The host's values are filled in before create() receives the host, so the plug-in starts out
    // with the real rate and block size.
    host_.sampleRate = static_cast<float>(sampleRate);
    host_.blockSize = blockSize;
    host_.recordCalls = false;
    plugin_ = vsthost::Plugin::create(*module_, host_, error);
    if (!plugin_) throw RenderError(error);
    // The counts come from the plug-in's own record and later size vectors and bound loops, so
    // they are checked before anything uses them.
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
    plugin_->dispatch(effSetBlockSize, 0, blockSize);
    // Each step can overwrite what the one before it set: the bank supplies the programs,
    // selection picks one, the preset file replaces that one's values, and single settings go last
    // so that they win.
    if (!options.bankPath.empty()) loadBank(*plugin_, options.bankPath);
    selectProgram(options.program);
    if (!options.fxpPath.empty()) loadPreset(options.fxpPath);
    applySettings(options.settings);
}

// A second call finds no plug-in and returns, so an explicit close() followed by the destructor's
// is fine.
void Session::close() {
    if (!plugin_) return;
    const std::lock_guard<std::mutex> lock(instantiation());
    setCrashContext(path_ + ": the plug-in crashed while closing");
    plugin_.reset();
    module_.reset();
}

// Negative means leave the current program. With 8 programs, 0 to 7 are accepted; with none, any
// explicit number is refused.
void Session::selectProgram(int program) {
    if (program < 0) return;
    if (program >= effect().numPrograms)
        throw RenderError("--program " + std::to_string(program) + ": " + path_ +
                          (effect().numPrograms == 0
                               ? " has no programs"
                               : " has programs 0 to " + std::to_string(effect().numPrograms - 1)));
    plugin_->dispatch(effSetProgram, 0, program);
}

// Identity, count and value range are all checked before the first change, so a refused file
// leaves the plug-in as it was.
void Session::loadPreset(const std::string& path) {
    const std::string what = "--fxp " + path + ": ";
    const bankfile::ProgramReadResult read = bankfile::readProgramFile(path);
    if (!read.ok()) throw RenderError(what + withoutPath(read.error, path));
    const bankfile::ProgramFile& f = read.file;
    // As for a bank: a host offers a preset only to the plug-in it was saved from.
    if (f.fxID != effect().uniqueID)
        throw RenderError(what + "a preset for plug-in '" + fourCharText(f.fxID) + "', not for '" +
                          fourCharText(effect().uniqueID) + "'");
    // A preset may hold fewer values than the plug-in has parameters; those beyond its end keep
    // their present values.
    const auto count = static_cast<int32_t>(f.program.values.size());
    if (count > effect().numParams)
        throw RenderError(what + "the preset holds " + std::to_string(count) +
                          " values; the plug-in has " + std::to_string(effect().numParams) +
                          " parameters");
    if (const std::string bad = valueOutsideRange(f.program.values); !bad.empty())
        throw RenderError(what + bad);
    // Hosts give a program name at most 24 bytes with its terminator.
    char name[kVstMaxProgNameLen] = {};
    // The buffer starts zeroed and at most its size less one is copied, so a long name is cut and
    // still terminated.
    f.program.name.copy(name, sizeof name - 1);
    plugin_->dispatch(effSetProgramName, 0, 0, name);
    for (int32_t k = 0; k < count; ++k)
        plugin_->setParameter(k, f.program.values[static_cast<std::size_t>(k)]);
}

// Settings run in the order given, so a repeated name ends at its last value. Names match without
// regard to case or surrounding spaces, and when two parameters share a name the lower index is
// taken.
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
        // "0.5x" fails because parsing stops before the end. Empty text needs its own test, since
        // end then already points at the terminator, and the negated range test also turns away
        // NaN.
        if (text.empty() || *end != '\0' || !(v >= 0.0f && v <= 1.0f))
            throw RenderError("--set " + name + "=" + text + ": value must be a number 0 to 1");
        plugin_->setParameter(found, v);
    }
}

void Session::savePresets(const PluginOptions& options,
                          std::vector<std::unique_ptr<PendingFile>>& files) const {
    if (options.saveFxpPath.empty() && options.saveFxbPath.empty()) return;
    setCrashContext(path_ + ": the plug-in crashed while its programs were read");
    const AEffect& e = effect();
    // Reads whichever program is selected at the time of the call, hence the care below about when
    // it is used.
    auto values = [&] {
        std::vector<float> v(static_cast<std::size_t>(e.numParams));
        for (int32_t k = 0; k < e.numParams; ++k)
            v[static_cast<std::size_t>(k)] = plugin_->getParameter(k);
        return v;
    };
    // The current program as it will sound, settings included, before any program is switched.
    const bankfile::ProgramImage current{plugin_->programName(), values()};
    auto write = [&](const std::string& option, const std::string& path,
                     const std::vector<uint8_t>& image) {
        auto file = std::make_unique<PendingFile>(path);
        std::FILE* f = std::fopen(file->temp().c_str(), "wb");
        if (!f) throw RenderError(option + " " + path + ": cannot write: " + std::strerror(errno));
        const bool wrote = std::fwrite(image.data(), 1, image.size(), f) == image.size();
        // Buffered data may reach the disk only at fclose, so its result counts as much as
        // fwrite's. The file joins the list only once both have succeeded.
        if (std::fclose(f) != 0 || !wrote)
            throw RenderError(option + " " + path + ": cannot write (disk full?)");
        files.push_back(std::move(file));
    };
    if (!options.saveFxpPath.empty())
        write("--save-fxp", options.saveFxpPath,
              bankfile::encodeProgramFile(e.uniqueID, e.version, current));
    if (options.saveFxbPath.empty()) return;
    if (e.numPrograms < 1)
        throw RenderError("--save-fxb " + options.saveFxbPath + ": " + path_ +
                          " has no programs to save");
    const intptr_t selected = plugin_->dispatch(effGetProgram);
    std::vector<bankfile::ProgramImage> programs;
    for (int32_t i = 0; i < e.numPrograms; ++i) {
        // The snapshot is used here rather than a fresh read, because switching to earlier
        // programs may already have lost the settings made to this one.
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
    // Only parameters that differ are written, so a plug-in that kept its state gets no needless
    // changes.
    for (int32_t k = 0; k < e.numParams; ++k)
        if (plugin_->getParameter(k) != current.values[static_cast<std::size_t>(k)])
            plugin_->setParameter(k, current.values[static_cast<std::size_t>(k)]);
    write("--save-fxb", options.saveFxbPath,
          bankfile::encodeRegularBank(e.uniqueID, e.version, programs));
}
