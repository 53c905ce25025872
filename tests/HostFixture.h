// Loads the built module as a host does and keeps one instance of it per test.
#pragma once

#include "VstHost.h"
#include "dsp/ParameterIndex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The member order matters: members are destroyed in reverse, so the instance goes before the
// module that holds its code, and the host goes last.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        module = vsthost::Module::open(SWIRLGATE_MODULE_PATH, error);
        // A failed assertion leaves SetUp here, so the null module is never dereferenced below.
        ASSERT_TRUE(module) << error;
        plugin = vsthost::Plugin::create(*module, host, error);
        ASSERT_TRUE(plugin) << error;
    }
    std::unique_ptr<vsthost::Plugin> newInstance() {
        std::string error;
        auto p = vsthost::Plugin::create(*module, host, error);
        // An assertion that returns cannot be used in a function with a result, so a failure is
        // recorded and the caller gets null.
        EXPECT_TRUE(p) << error;
        return p;
    }

    // Stereo buffers of n frames for one block.
    struct Block {
        std::vector<float> inL, inR, outL, outR;
        // These point into the vectors above, which must therefore be declared first and keep
        // their size.
        float* in[2];
        float* out[2];
        Block(std::size_t n, float outFill = 0.0f)
            : inL(n), inR(n), outL(n, outFill),
              outR(n, outFill), in{inL.data(), inR.data()}, out{outL.data(), outR.data()} {
            for (std::size_t i = 0; i < n; ++i) {
                // Repeatable noise from -0.2 to just under 0.2: sample 1 has remainder 119 and
                // becomes 0.038.
                inL[i] = 0.4f * static_cast<float>((i * 7919) % 200) / 200.0f - 0.2f;
                inR[i] = 0.4f * static_cast<float>((i * 104729) % 300) / 300.0f - 0.2f;
            }
        }
        int32_t frames() const { return static_cast<int32_t>(inL.size()); }
    };

    vsthost::Host host;
    std::unique_ptr<vsthost::Module> module;
    std::unique_ptr<vsthost::Plugin> plugin;
};
