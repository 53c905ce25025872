/*
 * Drives one plug-in instance through a fixed script and writes each answer as a line of text,
 * with sound and saved state reduced to hashes. The descriptor comes first because its id creates
 * the instance, followed by ports, parameters and presets. These steps share that instance, so the
 * state and render part first loads a preset of its own to get a known start. Some failures become
 * lines in the report and can be compared like any answer, while those that prevent the script
 * from going on return an empty list with a reason in error.
 */
#include "ClapReport.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace clapreport {

namespace {

// Declared apart from its definition because GCC does not take the attribute on a definition; with
// it the compiler checks arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, pattern);
    // Keeps at most 1023 characters and always terminates, so longer text is cut.
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

// Xors each byte in, then multiplies, wrapping at 64 bits. Passing an earlier result as h
// continues it, so hashing block after block equals hashing them joined. With size 0 nothing is
// read and h comes back as it was, so null data is fine.
uint64_t fnv(const void* data, std::size_t size, uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

} // namespace

std::vector<std::string> describe(const claphost::Module& module, claphost::Host& host,
                                  std::string& error) {
    std::vector<std::string> lines;
    const clap::PluginFactory* factory = module.pluginFactory();
    // The rest reads the descriptor at index 0 only, so a factory with another count is refused.
    if (!factory || factory->getPluginCount(factory) != 1) {
        error = "not one plug-in in the factory";
        return {};
    }
    const clap::PluginDescriptor* d = factory->getPluginDescriptor(factory, 0);
    std::string features;
    // The feature list ends with a null pointer; a null list gives an empty field.
    for (const char* const* f = d->features; f && *f; ++f)
        features += std::string(*f) + ",";
    lines.push_back(format("plugin|%s|%s|%s|%s|%s|%s", d->id, d->name, d->vendor, d->version,
                           d->description, features.c_str()));

    auto plugin = claphost::Instance::create(module, host, d->id, error);
    if (!plugin) return {};
    if (const auto* ports = plugin->extension<clap::PluginAudioPorts>(clap::kExtAudioPorts))
        for (bool input : {true, false})
            for (uint32_t i = 0; i < ports->count(plugin->plugin(), input); ++i) {
                clap::AudioPortInfo info{};
                if (ports->get(plugin->plugin(), i, input, &info))
                    lines.push_back(format("port|%s|%u|%s|%u|%s|%u|%u", input ? "in" : "out",
                                           info.id, info.name, info.channelCount, info.portType,
                                           info.flags, info.inPlacePair));
            }

    for (uint32_t i = 0; i < plugin->paramCount(); ++i) {
        clap::ParamInfo info{};
        if (!plugin->paramInfo(i, info)) continue;
        lines.push_back(format("param|%u|%s|%s|%u|%.9g|%.9g|%.9g", info.id, info.name, info.module,
                               info.flags, info.minValue, info.maxValue, info.defaultValue));
        // Samples nine evenly spaced values, both ends included: a range of 0 to 1 gives 0, 0.125
        // and so on to 1. Each value is turned into text and that text read back, so the line
        // shows both directions and what rounding loses.
        for (int step = 0; step <= 8; ++step) {
            const double v = info.minValue + (info.maxValue - info.minValue) * step / 8.0;
            const std::string text = plugin->text(info.id, v);
            double back = -1;
            const bool read = plugin->textToValue(info.id, text, back);
            lines.push_back(
                format("text|%u|%.9g|%s|%d|%.9g", info.id, v, text.c_str(), read, back));
        }
    }

    claphost::PresetListing listing;
    std::string why;
    if (claphost::listPresets(module, listing, why)) {
        for (const claphost::LocationEntry& l : listing.locations)
            lines.push_back(format("location|%s|%u|%u|%s", l.name.c_str(), l.kind, l.flags,
                                   l.location.c_str()));
        for (const claphost::PresetEntry& p : listing.presets) {
            lines.push_back(format("preset|%s|%s|%u", p.name.c_str(), p.loadKey.c_str(), p.flags));
            if (!plugin->loadPreset(clap::kPresetLocationPlugin, nullptr, p.loadKey.c_str())) {
                // A preset that does not load leaves a line of its own and no values, since the
                // instance would not hold that preset's values.
                lines.push_back("preset-load-failed|" + p.loadKey);
                continue;
            }
            std::string values;
            // The index is passed where value() takes a parameter id, so the values are listed for
            // ids 0 up to the count.
            for (uint32_t i = 0; i < plugin->paramCount(); ++i) {
                double v = 0;
                plugin->value(i, v);
                values += format("%.9g,", v);
            }
            lines.push_back("values|" + p.loadKey + "|" + values);
        }
    } else {
        lines.push_back("presets|" + why);
    }

    // A state saved after an edit, and a render with an event inside a block.
    if (!plugin->loadPreset(clap::kPresetLocationPlugin, nullptr, "3")) {
        error = "preset 3 does not load";
        return {};
    }
    claphost::InputEventList edit;
    // Changes parameter 0 to 0.4 through flush, before activation, so the saved state holds an
    // edit and not just the preset.
    edit.addValue(0, 0, 0.4);
    plugin->flush(&edit, nullptr);
    std::vector<uint8_t> state;
    const bool saved = plugin->saveState(state);
    // The cast gives %llx the type it needs on both platforms, as uint64_t is unsigned long on
    // 64-bit Linux.
    lines.push_back(format("state|%d|%u|%016llx", saved, static_cast<unsigned>(state.size()),
                           static_cast<unsigned long long>(fnv(state.data(), state.size()))));

    if (!plugin->activate(44100, 1, 256)) {
        error = "activation failed";
        return {};
    }
    plugin->startProcessing();
    std::vector<float> l(256), r(256);
    uint32_t noise = 1;
    uint64_t hashL = fnv(nullptr, 0), hashR = fnv(nullptr, 0);
    for (int block = 0; block < 16; ++block) {
        for (int i = 0; i < 256; ++i) {
            // Unsigned wrap-around makes the noise the same on every platform. Dropping 8 bits
            // leaves 24, which a float holds exactly, so l lies in [-0.5, 0.5).
            noise = noise * 1664525u + 1013904223u;
            l[i] = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
            // A ramp from -1 to 0.99 every 200 samples, carried across blocks: block 1 starts at
            // 256 % 200 = 56, which gives -0.44.
            r[i] = static_cast<float>((block * 256 + i) % 200) / 100.0f - 1.0f;
        }
        claphost::InputEventList events;
        // Falls on frame 100 of block 5, sample 1380 of the render, so the change has to take
        // effect within a block.
        if (block == 5) events.addValue(100, 13, 0.5);
        const float* in[2] = {l.data(), r.data()};
        // Output goes to the input buffers, so processing is in place, and the input has to be
        // written afresh for each block.
        float* out[2] = {l.data(), r.data()};
        plugin->process(in, out, 256, &events);
        // Hashes the bytes of the samples, so a difference in the last bit of one float changes
        // the line.
        hashL = fnv(l.data(), l.size() * sizeof(float), hashL);
        hashR = fnv(r.data(), r.size() * sizeof(float), hashR);
    }
    lines.push_back(format("render|%016llx|%016llx", static_cast<unsigned long long>(hashL),
                           static_cast<unsigned long long>(hashR)));
    return lines;
}

} // namespace clapreport
