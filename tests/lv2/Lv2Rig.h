// A small LV2 host for the tests: lilv reads the bundle as any host does, and instances are
// driven through the plug-in's own descriptor, so a test can also do what a careless host does
// (no features, ports left unconnected).
#pragma once

#include "lv2/Lv2Ports.h"

#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

class Lv2World {
public:
    // The bundle of this build only, and the LV2 schema bundles the system has (plug-in classes,
    // schemas) when asked.
    explicit Lv2World(bool withSystem = false) {
        world_ = lilv_world_new();
        std::string path = SWIRLGATE_LV2_PATH;
        if (withSystem) path += ":/usr/lib/lv2";
        LilvNode* lv2Path = lilv_new_string(world_, path.c_str());
        lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, lv2Path);
        lilv_node_free(lv2Path);
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, kLv2PluginUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle h, const char* u) {
            auto& ids = static_cast<Lv2World*>(h)->ids_;
            return ids.emplace(u, static_cast<LV2_URID>(ids.size() + 1)).first->second;
        };
    }
    ~Lv2World() {
        if (library_) dlclose(library_);
        lilv_node_free(presetClass_);
        lilv_world_free(world_);
    }
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }

    // The plug-in's own entry, from the binary the bundle names, as a host finds it.
    const LV2_Descriptor* descriptor() const {
        if (!plugin_) return nullptr;
        if (!library_) {
            char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin_)),
                                             nullptr);
            library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
            lilv_free(path);
            if (!library_) return nullptr;
        }
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
        return entry ? entry(0) : nullptr;
    }
    std::string bundlePath() const {
        char* path =
            lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin_)), nullptr);
        std::string p = path;
        lilv_free(path);
        return p;
    }

    struct Preset {
        std::string uri;
        std::string label;
        std::map<std::string, float> values; // by port symbol
    };
    // In the order of their URIs, which number them as the programs are.
    std::vector<Preset> presets() {
        std::vector<Preset> all;
        LilvNodes* uris = lilv_plugin_get_related(plugin_, presetClass());
        LILV_FOREACH(nodes, i, uris) {
            const LilvNode* node = lilv_nodes_get(uris, i);
            Preset p;
            p.uri = lilv_node_as_uri(node);
            lilv_world_load_resource(world_, node);
            LilvNode* labelProperty = lilv_new_uri(world_, LILV_NS_RDFS "label");
            if (LilvNode* label = lilv_world_get(world_, node, labelProperty, nullptr)) {
                p.label = lilv_node_as_string(label);
                lilv_node_free(label);
            }
            lilv_node_free(labelProperty);
            if (LilvState* state = lilv_state_new_from_world(world_, &map_, node)) {
                lilv_state_restore(state, nullptr, &Lv2World::collect, &p, 0, nullptr);
                lilv_state_free(state);
            }
            all.push_back(std::move(p));
        }
        lilv_nodes_free(uris);
        std::sort(all.begin(), all.end(),
                  [](const Preset& a, const Preset& b) { return a.uri < b.uri; });
        return all;
    }

private:
    const LilvNode* presetClass() {
        if (!presetClass_) presetClass_ = lilv_new_uri(world_, LV2_PRESETS__Preset);
        return presetClass_;
    }
    static void collect(const char* symbol, void* data, const void* value, uint32_t size,
                        uint32_t) {
        if (size == sizeof(float))
            static_cast<Preset*>(data)->values[symbol] = *static_cast<const float*>(value);
    }

    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvNode* presetClass_ = nullptr;
    mutable void* library_ = nullptr;
    LV2_URID_Map map_{};
    std::map<std::string, LV2_URID> ids_;
};

// One instance with every port connected to its own member, unless a test says otherwise.
class Lv2Instance {
public:
    Lv2Instance(const Lv2World& world, double rate = 44100.0,
                const LV2_Feature* const* features = kNoFeatures)
        : descriptor_(world.descriptor()) {
        if (!descriptor_) return;
        handle_ = descriptor_->instantiate(descriptor_, rate, world.bundlePath().c_str(), features);
        if (!handle_) return;
        for (int32_t i = 0; i < kNumParams; ++i)
            connect(controlPortOf(i), &controls[static_cast<std::size_t>(i)]);
        for (int s = 0; s < kNumStages; ++s)
            connect(positionPortOf(s), &positions[static_cast<std::size_t>(s)]);
        descriptor_->activate(handle_);
    }
    ~Lv2Instance() {
        if (handle_) {
            descriptor_->deactivate(handle_);
            descriptor_->cleanup(handle_);
        }
    }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ok() const { return handle_ != nullptr; }
    void connect(uint32_t port, void* data) { descriptor_->connect_port(handle_, port, data); }
    // What a host does to start over, for instance when its transport restarts.
    void reactivate() {
        descriptor_->deactivate(handle_);
        descriptor_->activate(handle_);
    }

    // Audio ports connected to these buffers for this run.
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
        connect(kPortInLeft, const_cast<float*>(inL));
        connect(kPortInRight, const_cast<float*>(inR));
        connect(kPortOutLeft, outL);
        connect(kPortOutRight, outR);
        descriptor_->run(handle_, frames);
    }
    void runAsConnected(uint32_t frames) { descriptor_->run(handle_, frames); }

    void setControl(int32_t parameter, float v) {
        controls[static_cast<std::size_t>(parameter)] = v;
    }
    // The first shipped program, as the Turtle gives it.
    void setDefaults(const LilvPlugin* plugin) {
        std::vector<float> defaults(kNumPorts);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        for (int32_t i = 0; i < kNumParams; ++i)
            controls[static_cast<std::size_t>(i)] = defaults[controlPortOf(i)];
    }
    void applyPreset(const Lv2World::Preset& p) {
        for (int32_t i = 0; i < kNumParams; ++i) {
            const auto found = p.values.find(lv2ControlSymbol(i));
            ASSERT_NE(found, p.values.end()) << p.label << " lacks " << lv2ControlSymbol(i);
            controls[static_cast<std::size_t>(i)] = found->second;
        }
    }

    std::array<float, kNumParams> controls{};
    std::array<float, kNumStages> positions{};

    static constexpr const LV2_Feature* const kNoFeatures[] = {nullptr};

private:
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
};
