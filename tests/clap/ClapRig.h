// The built swirlgate.clap, loaded and driven by our CLAP host as a real host drives it, with
// the VST 2 module beside it as the reference for sound and texts.
#pragma once

#include "ClapHost.h"
#include "VstHost.h"
#include "dsp/ParameterIndex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

constexpr const char kClapId[] = "com.brindlemark.ksw-swirlgate";

inline std::unique_ptr<claphost::Module> openClap() {
    std::string error;
    auto module = claphost::Module::open(SWIRLGATE_CLAP_PATH, error);
    EXPECT_TRUE(module) << error;
    return module;
}

struct ClapRig {
    claphost::Host host;
    std::unique_ptr<claphost::Module> module = openClap();
    std::unique_ptr<claphost::Instance> plugin;

    ClapRig() {
        std::string error;
        if (module) plugin = claphost::Instance::create(*module, host, kClapId, error);
        EXPECT_TRUE(plugin) << error;
    }
    ~ClapRig() { plugin.reset(); }
    bool ok() const { return plugin != nullptr; }
    claphost::Instance& operator*() { return *plugin; }
    claphost::Instance* operator->() { return plugin.get(); }

    double value(clap::Id id) {
        double v = -1.0;
        EXPECT_TRUE(plugin->value(id, v)) << id;
        return v;
    }
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
             const claphost::InputEventList* events = nullptr,
             claphost::OutputEventList* out = nullptr) {
        const float* in[2] = {inL, inR};
        float* o[2] = {outL, outR};
        EXPECT_EQ(plugin->process(in, o, frames, events, out), clap::kProcessContinue);
    }
};

// The VST 2 module with the shipped bank, as the effect's reference.
class VstReference {
public:
    VstReference() {
        setenv("SWIRLGATE_REGISTRY_DIR", SWIRLGATE_BUILD_REGISTRY, 1);
        std::string error;
        module_ = vsthost::Module::open(SWIRLGATE_MODULE_PATH, error);
        EXPECT_TRUE(module_) << error;
        if (module_) plugin_ = vsthost::Plugin::create(*module_, host_, error);
        EXPECT_TRUE(plugin_) << error;
        host_.recordCalls = false;
    }
    bool ok() const { return plugin_ != nullptr; }
    vsthost::Plugin& operator*() { return *plugin_; }
    vsthost::Plugin* operator->() { return plugin_.get(); }
    void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
        float* in[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* out[2] = {outL, outR};
        plugin_->processReplacing(in, out, frames);
    }

private:
    vsthost::Host host_;
    std::unique_ptr<vsthost::Module> module_;
    std::unique_ptr<vsthost::Plugin> plugin_;
};

// A stereo signal with something in every band: a sawtooth per channel over noise.
struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t frames, uint32_t seed = 1) : left(frames), right(frames) {
        uint32_t noise = seed;
        for (std::size_t i = 0; i < frames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const float n = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
            left[i] = 0.5f * (static_cast<float>(i % 200) / 100.0f - 1.0f) + 0.3f * n;
            right[i] = 0.5f * (static_cast<float>(i % 301) / 150.5f - 1.0f) - 0.3f * n;
        }
    }
    std::size_t frames() const { return left.size(); }
};

// The first sample where two renders differ in any bit, or -1.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
    return -1;
}
