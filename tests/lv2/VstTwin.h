// The VST 2 module, hosted as a sequencer hosts it, as the reference the LV2 plug-in must match.
#pragma once

#include "VstHost.h"
#include "dsp/ParameterIndex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class VstTwin {
public:
    VstTwin() {
        std::string error;
        module_ = vsthost::Module::open(SWIRLGATE_MODULE_PATH, error);
        // A constructor cannot use the fatal assertions, so a failed load is only recorded and
        // construction goes on. Tests must check ok() before calling anything that reaches
        // plugin_.
        EXPECT_TRUE(module_) << error;
        if (module_) plugin_ = vsthost::Plugin::create(*module_, host_, error);
        EXPECT_TRUE(plugin_) << error;
        host_.recordCalls = false;
    }
    bool ok() const { return plugin_ != nullptr; }
    vsthost::Plugin& plugin() { return *plugin_; }

    void selectProgram(int32_t program) { plugin_->dispatch(effSetProgram, 0, program); }
    void set(int32_t parameter, float v) { plugin_->setParameter(parameter, v); }
    float get(int32_t parameter) { return plugin_->getParameter(parameter); }
    void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
        float* in[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* out[2] = {outL, outR};
        plugin_->processReplacing(in, out, frames);
    }

private:
    // Members are destroyed in reverse order: the plug-in goes first, while the module with its
    // code and the host it calls back still exist. Keep this order.
    vsthost::Host host_;
    std::unique_ptr<vsthost::Module> module_;
    std::unique_ptr<vsthost::Plugin> plugin_;
};
