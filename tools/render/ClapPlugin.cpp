/*
 * Opens a module, creates an instance of the first plug-in in its factory and takes down channel
 * counts, parameters and presets once, in the constructor; later calls index those lists.
 * Parameter numbers go through settable_ to params_, which also holds the read-only entries that
 * list() prints. Audio needs resume() before process() and suspend() after it, with the block size
 * and rate fixed at construction. Failures in opening, preset loading and activation leave as
 * RenderError.
 */
#include "ClapPlugin.h"

#include "AudioFiles.h"
#include "RenderError.h"
#include "Text.h"

#include <algorithm>

namespace {

// Beyond this a parameter list is a broken plug-in, not a large one.
constexpr uint32_t kMaxParams = 100000;

// Six significant digits without trailing zeros: 0.5 gives "0.5", 1000000 gives "1e+06".
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Descriptor strings may be null or empty, and both show as "(none)".
std::string orNone(const char* s) {
    return s && *s ? printable(s) : "(none)";
}

} // namespace

ClapPlugin::ClapPlugin(const std::string& path, int blockSize, int sampleRate)
    : HostedPlugin(path), blockSize_(blockSize), sampleRate_(sampleRate) {
    host_.name = "swirlgate-render";
    std::string error;
    module_ = claphost::Module::open(path, error);
    if (!module_) throw RenderError(error);
    const clap::PluginFactory* factory = module_->pluginFactory();
    if (!factory || factory->getPluginCount(factory) == 0)
        throw RenderError(path + " has no plug-in in its factory");
    // The descriptor belongs to the module, so the pointer is good for as long as module_ is held;
    // list() reads it.
    descriptor_ = factory->getPluginDescriptor(factory, 0);
    if (!descriptor_ || !descriptor_->id) throw RenderError(path + ": its first plug-in has no id");
    plugin_ = claphost::Instance::create(*module_, host_, descriptor_->id, error);
    if (!plugin_) throw RenderError(error);

    // The first port of a direction counts as its main port and further ones are left out of the
    // sum: ports of 2 and 1 channels give 2. No port at all gives 0.
    const auto channels = [](const std::vector<uint32_t>& ports) {
        return ports.empty() ? 0 : static_cast<int>(ports[0]);
    };
    inputs_ = channels(plugin_->inputChannels());
    outputs_ = channels(plugin_->outputChannels());
    if (inputs_ > kMaxChannels || outputs_ > kMaxChannels)
        throw RenderError(path + ": the plug-in's main ports have " + std::to_string(inputs_) +
                          " and " + std::to_string(outputs_) + " channels; the tool hosts 0 to " +
                          std::to_string(kMaxChannels));

    const uint32_t count = plugin_->paramCount();
    if (count > kMaxParams)
        throw RenderError(path + ": the plug-in declares " + std::to_string(count) +
                          " parameters; the tool hosts at most " + std::to_string(kMaxParams));
    for (uint32_t i = 0; i < count; ++i) {
        clap::ParamInfo info{};
        if (!plugin_->paramInfo(i, info)) continue;
        // The last byte is forced to zero, so a name that fills its whole array still ends inside
        // it when read as a string.
        info.name[sizeof info.name - 1] = '\0';
        info.module[sizeof info.module - 1] = '\0';
        // Taken before the push below, so it is the index this entry is about to get. With the
        // second of three parameters read-only, settable_ is {0, 2} and parameter(1) reads
        // params_[2]. An entry the plug-in would not describe is in neither list.
        if (!(info.flags & clap::kParamIsReadonly)) settable_.push_back(params_.size());
        params_.push_back(info);
    }

    claphost::PresetListing listing;
    // A plug-in without a preset-discovery factory simply has no presets here.
    if (claphost::listPresets(*module_, listing, error)) presets_ = listing.presets;
}

ClapPlugin::~ClapPlugin() {
    plugin_.reset(); // before the module's deinit
}

// index counts settable parameters and must be below parameterCount(); nothing checks it here. The
// range is narrowed from double to float.
ParameterInfo ClapPlugin::parameter(int index) const {
    const clap::ParamInfo& info = params_[settable_[static_cast<std::size_t>(index)]];
    return {info.name, "", static_cast<float>(info.minValue), static_cast<float>(info.maxValue)};
}

// The value travels as an event at time 0 through a flush, so it reaches the plug-in without a
// block of audio. The id and cookie are those the plug-in gave for this parameter.
void ClapPlugin::setParameter(int index, float value) {
    const clap::ParamInfo& info = params_[settable_[static_cast<std::size_t>(index)]];
    claphost::InputEventList event;
    event.addValue(0, info.id, value, info.cookie);
    plugin_->flush(&event, nullptr);
}

std::string ClapPlugin::programName(int index) const {
    return presets_[static_cast<std::size_t>(index)].name;
}

std::string ClapPlugin::currentProgramName() const {
    return current_ >= 0 ? programName(current_) : std::string();
}

void ClapPlugin::selectProgram(int index) {
    const claphost::PresetEntry& p = presets_[static_cast<std::size_t>(index)];
    // A preset kept inside the plug-in has no place on disk, so its location is passed as null and
    // the load key alone picks it.
    const char* location =
        p.locationKind == clap::kPresetLocationPlugin ? nullptr : p.location.c_str();
    if (!plugin_->loadPreset(p.locationKind, location, p.loadKey.c_str()))
        throw RenderError(path() + ": the plug-in did not load its preset " +
                          std::to_string(index) + " (" + printable(p.name) + ")");
    // Reached after a successful load only, so a refused preset leaves the earlier number current.
    current_ = index;
}

// Blocks of 1 up to blockSize_ frames are announced, which lets the last block of a render be
// short. When starting fails, the plug-in is left active and suspend() undoes that half.
void ClapPlugin::resume() {
    if (!plugin_->activate(sampleRate_, 1, static_cast<uint32_t>(blockSize_)))
        throw RenderError(path() + ": the plug-in refused to activate");
    if (!plugin_->startProcessing())
        throw RenderError(path() + ": the plug-in refused to start processing");
}

void ClapPlugin::process(float* const* in, float* const* out, int n) {
    plugin_->process(in, static_cast<uint32_t>(inputs_), out, static_cast<uint32_t>(outputs_),
                     static_cast<uint32_t>(n), nullptr, nullptr);
}

// Both states are asked for, so this works after a resume() that stopped halfway and does nothing
// when the plug-in is already idle. Processing has to stop before deactivation.
void ClapPlugin::suspend() {
    if (plugin_->processing()) plugin_->stopProcessing();
    if (plugin_->active()) plugin_->deactivate();
}

// The plug-in's own wording of the current value, or an empty cell when it cannot give the value.
std::string ClapPlugin::valueText(const clap::ParamInfo& info) const {
    double v = 0.0;
    if (!plugin_->value(info.id, v)) return "";
    return printable(plugin_->text(info.id, v));
}

void ClapPlugin::list(std::FILE* out) const {
    auto row = [out](const char* key, const std::string& value) {
        std::fprintf(out, "  %-12s %s\n", key, value.c_str());
    };
    const clap::PluginDescriptor& d = *descriptor_;
    std::fprintf(out, "%s\n", printable(path()).c_str());
    row("name", orNone(d.name));
    row("id", orNone(d.id));
    row("vendor", orNone(d.vendor));
    row("version", orNone(d.version));
    row("description", orNone(d.description));
    std::string features;
    for (const char* const* f = d.features; f && *f; ++f)
        features += (features.empty() ? "" : ", ") + printable(*f);
    row("features", features.empty() ? "(none)" : features);
    row("format", "CLAP");
    row("channels", std::to_string(inputs_) + " in, " + std::to_string(outputs_) + " out");
    // CLAP lets a host ask for the latency of an active plug-in only, so one that was not resumed
    // gets no latency row.
    if (const auto* latency = plugin_->extension<clap::PluginLatency>(clap::kExtLatency);
        latency && plugin_->active())
        row("latency", std::to_string(latency->get(plugin_->plugin())) + " frames");

    row("parameters", std::to_string(params_.size()));
    std::vector<std::vector<std::string>> rows;
    for (const clap::ParamInfo& p : params_) {
        std::string flags;
        if (p.flags & clap::kParamIsReadonly) flags += "read-only ";
        if (p.flags & clap::kParamIsStepped) flags += "stepped ";
        if (p.flags & clap::kParamIsAutomatable) flags += "automatable ";
        if (p.flags & clap::kParamIsModulatable) flags += "modulatable ";
        // Drops the space that the last flag left behind.
        if (!flags.empty()) flags.pop_back();
        rows.push_back({std::to_string(p.id), printable(p.name), valueText(p), number(p.minValue),
                        number(p.maxValue), number(p.defaultValue), flags});
    }
    printTable(out, {"id", "name", "display", "min", "max", "default", "flags"}, rows);

    row("presets", std::to_string(presets_.size()) +
                       (current_ >= 0 ? " (current " + std::to_string(current_) + ")" : ""));
    std::vector<std::vector<std::string>> presetRows;
    for (std::size_t i = 0; i < presets_.size(); ++i)
        presetRows.push_back({std::to_string(i), printable(presets_[i].name)});
    if (!presetRows.empty()) printTable(out, {"#", "name"}, presetRows);
    std::fflush(out);
}
