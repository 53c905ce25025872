// The built swirlgate.clap, loaded and driven by our CLAP host as a real host drives it, with
// the VST 2 module beside it (VstTwin, with the shipped bank) as the reference for sound and
// texts.
#pragma once

#include "ClapHost.h"
#include "Signal.h"
#include "VstTwin.h"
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
