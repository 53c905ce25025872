// The VST 3 bundle from the build, hosted through our host library as a sequencer hosts it.
#pragma once

#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Opens the module, creates a plug-in from it and, unless told not to, sets it up at 44.1 kHz. A
// step that fails is a non-fatal test failure, so tests check ok() before they use the plug-in.
class Vst3Rig {
public:
    explicit Vst3Rig(bool setUp = true, int32_t maxBlock = 8192,
                     const vst3host::HostRules& rules = {},
                     const std::string& path = SWIRLGATE_VST3_BUNDLE) {
        std::string error;
        module_ = vst3host::Module::open(path, error);
        EXPECT_TRUE(module_) << error;
        if (module_) plugin_ = vst3host::Plugin::create(*module_, nullptr, error, rules);
        EXPECT_TRUE(plugin_) << error;
        // With setUp false the test makes the setup calls itself, or none. A failed setup keeps
        // plugin_, so ok() stays true.
        if (plugin_ && setUp) {
            EXPECT_TRUE(plugin_->setup(44100.0, maxBlock, error)) << error;
        }
    }
    // The plug-in was created from the module, so it goes first.
    ~Vst3Rig() { plugin_.reset(); }
    bool ok() const { return plugin_ != nullptr; }
    vst3host::Plugin& plugin() { return *plugin_; }
    vst3host::Plugin* operator->() { return plugin_.get(); }
    vst3host::Module& module() { return *module_; }

    void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
        const float* in[2] = {inL, inR};
        float* out[2] = {outL, outR};
        EXPECT_EQ(plugin_->process(in, out, frames), vst3::kResultOk);
    }

private:
    std::unique_ptr<vst3host::Module> module_;
    std::unique_ptr<vst3host::Plugin> plugin_;
};
