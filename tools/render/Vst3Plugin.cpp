/*
 * Hosts one VST 3 effect for the renderer and prints what a host can learn about it. Construction
 * opens the module, creates the plug-in, sets it up once to learn its bus widths, stops it, and
 * caches the parameter and program lists that later queries index. A render then runs resume(),
 * process() for each block and suspend(), with resume() repeating the setup from the stored rate
 * and block size. Parameter indices refer to the writable parameters alone, while the listing
 * covers the read-only ones too. Failures to open, create or set up are thrown as RenderError with
 * the path in front.
 */
#include "Vst3Plugin.h"

#include "AudioFiles.h"
#include "Text.h"

#include <cmath>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// The size test must come first: with a tail longer than s the unsigned subtraction would wrap,
// and compare() would throw for a position past the end.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string orNone(const std::string& s) {
    return s.empty() ? "(none)" : printable(s);
}

std::string number(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%g", v);
    return t;
}

std::string flagWords(vst3::int32 flags) {
    using F = vst3::ParameterInfo;
    std::string words;
    // The words follow this table's order, not the order of the bits. A parameter with
    // kCanAutomate and kIsBypass set gives "automatable, bypass", and one with none of these bits
    // gives an empty cell.
    for (const auto& [bit, word] : {std::pair{F::kCanAutomate, "automatable"},
                                    {F::kIsReadOnly, "read-only"},
                                    {F::kIsList, "list"},
                                    {F::kIsHidden, "hidden"},
                                    {F::kIsProgramChange, "program change"},
                                    {F::kIsBypass, "bypass"}})
        if (flags & bit) words += std::string(words.empty() ? "" : ", ") + word;
    return words;
}

} // namespace

bool Vst3Plugin::names(const std::string& path) {
    std::string p = path;
    // A folder is often typed with a trailing slash, so "fx/Name.vst3//" is cut to "fx/Name.vst3"
    // before the suffix test. The size limit keeps a lone "/" as it is.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return endsWith(p, ".vst3") || p.find(".vst3/Contents/") != std::string::npos;
}

// If a check below throws, the destructor does not run, but the members already built are still
// destroyed in reverse order, so plugin_ goes before module_ here too.
Vst3Plugin::Vst3Plugin(const std::string& path, int blockSize, int sampleRate)
    : HostedPlugin(path), blockSize_(blockSize), sampleRate_(sampleRate) {
    std::string error;
    module_ = vst3host::Module::open(path, error);
    if (!module_) throw RenderError(path + ": " + error);
    plugin_ = vst3host::Plugin::create(*module_, nullptr, error);
    if (!plugin_) throw RenderError(path + ": " + error);
    // Set up once to learn the buses, as hosts do when they insert the plug-in.
    if (!plugin_->setup(sampleRate, blockSize, error)) throw RenderError(path + ": " + error);
    // The instance is left stopped, so resume() has to run before the first process().
    plugin_->stop();
    // The channel counts are read only after setup(), which is what makes the buses known. Both
    // limits are inclusive, and 0 is allowed on either side.
    const int ins = inputs(), outs = outputs();
    if (ins < 0 || ins > kMaxChannels || outs < 0 || outs > kMaxChannels)
        throw RenderError(path + ": the plug-in's main buses have " + std::to_string(ins) +
                          " and " + std::to_string(outs) + " channels; the tool hosts 0 to " +
                          std::to_string(kMaxChannels));
    // all_ keeps the full list for list(), while writable_ keeps the same order without the
    // read-only entries. An index into one is therefore not an index into the other.
    all_ = plugin_->parameters();
    for (const vst3host::ParameterInfoText& p : all_)
        if (!(p.flags & vst3::ParameterInfo::kIsReadOnly)) writable_.push_back(p);
    programs_ = plugin_->programNames();
    // Where the program list and the program parameter agree, the current program is known.
    vst3::ParamID id = 0;
    if (!programs_.empty() && plugin_->programParameter(id)) {
        const double v = plugin_->normalized(id);
        // The normalized value spreads over size - 1 steps: with 5 programs, 0.5 * 4 rounds to
        // program 2. A single program gives 0 whatever the value. Without a program parameter
        // current_ stays -1, meaning unknown.
        current_ = static_cast<int>(std::lround(v * static_cast<double>(programs_.size() - 1)));
    }
}

Vst3Plugin::~Vst3Plugin() {
    plugin_.reset(); // before the module that holds its code
}

// The index must lie in 0 to parameterCount() - 1; it is not checked here, nor in setParameter().
ParameterInfo Vst3Plugin::parameter(int index) const {
    ParameterInfo info;
    info.name = printable(writable_[static_cast<std::size_t>(index)].title);
    return info; // normalized, 0 to 1, as VST 3 hosts automate
}

void Vst3Plugin::setParameter(int index, float value) {
    // The position in writable_ is turned into the plug-in's own id, which need not be consecutive
    // or start at 0.
    plugin_->queueChange(writable_[static_cast<std::size_t>(index)].id, value);
}

std::string Vst3Plugin::programName(int index) const {
    return programs_[static_cast<std::size_t>(index)];
}

// Gives an empty string while the current program is unknown, instead of indexing with -1.
std::string Vst3Plugin::currentProgramName() const {
    return current_ >= 0 && current_ < programCount()
               ? programs_[static_cast<std::size_t>(current_)]
               : std::string();
}

void Vst3Plugin::selectProgram(int index) {
    if (!plugin_->selectProgram(index))
        throw RenderError(path() + ": the plug-in has no program parameter to select program " +
                          std::to_string(index) + " with");
    // Reached only when the plug-in took the selection, so after a failure current_ still names
    // the earlier program.
    current_ = index;
}

void Vst3Plugin::resume() {
    std::string error;
    if (!plugin_->setup(sampleRate_, blockSize_, error)) throw RenderError(path() + ": " + error);
}

void Vst3Plugin::process(float* const* in, float* const* out, int n) {
    plugin_->process(in, out, n);
}

void Vst3Plugin::suspend() {
    plugin_->stop();
}

std::shared_ptr<const void> Vst3Plugin::keepLoaded() const {
    // Opening a library that is already loaded only raises its reference count, so the code stays
    // mapped after this object and module_ are gone, until the last copy of the returned pointer
    // is released. The module's own path is used because path() may name the bundle's folder,
    // which dlopen() cannot open.
    void* handle = dlopen(module_->path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    return std::shared_ptr<const void>(handle,
                                       [](const void* h) { dlclose(const_cast<void*>(h)); });
}

void Vst3Plugin::list(std::FILE* out) const {
    auto row = [out](const char* key, const std::string& value) {
        std::fprintf(out, "  %-12s %s\n", key, value.c_str());
    };
    std::fprintf(out, "%s\n", printable(path()).c_str());
    const std::vector<vst3host::ClassInfo> effects = module_->effects();
    // A module without effects yields an empty record, so its rows print "(none)" instead of
    // reading front() of an empty vector. The vendor row falls back to the module's vendor in that
    // case too.
    const vst3host::ClassInfo first = effects.empty() ? vst3host::ClassInfo{} : effects.front();
    row("effect", orNone(first.name));
    row("vendor", orNone(first.vendor.empty() ? module_->vendor() : first.vendor));
    row("version", orNone(first.version));
    row("category", orNone(first.subCategories));
    row("module", orNone(module_->path()));
    row("format", "VST 3");
    row("channels", std::to_string(inputs()) + " in, " + std::to_string(outputs()) + " out");
    row("latency", std::to_string(plugin_->processor()->getLatencySamples()) + " frames");
    // The infinite value is a marker, so it is tested before the number is printed as a frame
    // count.
    const vst3::uint32 tail = plugin_->processor()->getTailSamples();
    row("tail",
        tail == vst3::kInfiniteTail ? std::string("endless") : std::to_string(tail) + " frames");

    row("parameters", std::to_string(all_.size()));
    std::vector<std::vector<std::string>> rows;
    for (const vst3host::ParameterInfoText& p : all_) {
        const double v = plugin_->normalized(p.id);
        // The display text is asked for the same value v that the next column prints, so the two
        // agree. A step count of 0 leaves its cell blank.
        rows.push_back({std::to_string(p.id), printable(p.title), printable(plugin_->text(p.id, v)),
                        number(v), p.stepCount ? std::to_string(p.stepCount) : "",
                        flagWords(p.flags)});
    }
    printTable(out, {"id", "name", "display", "value", "steps", "flags"}, rows);

    row("programs", std::to_string(programs_.size()) +
                        (current_ >= 0 ? " (current " + std::to_string(current_) + ")" : ""));
    for (std::size_t i = 0; i < programs_.size(); ++i)
        std::fprintf(out, "    %5zu  %s\n", i, printable(programs_[i]).c_str());
    std::fflush(out);
}
