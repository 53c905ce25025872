// What a host sees of the bundle, as lines of text: classes, parameters with their texts at a
// few values, programs, and the sound of a short render as a checksum of its bits. Written the
// same way by the Linux tests and by the Windows test host under Wine, so that the two builds
// can be compared line for line.
#pragma once

#include "Vst3Host.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vst3listing {

inline std::string hex(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.6f", v);
    return s;
}

// FNV-1a over the output's bits.
inline uint32_t checksum(const std::vector<float>& samples, uint32_t h = 2166136261u) {
    for (float f : samples) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        for (int i = 0; i < 4; ++i) {
            h ^= (bits >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
    }
    return h;
}

inline std::vector<std::string> listing(const vst3host::Module& module) {
    std::vector<std::string> out;
    out.push_back("vendor " + module.vendor());
    for (const vst3host::ClassInfo& c : module.classes())
        out.push_back("class " + c.category + " | " + c.name + " | " + c.subCategories);
    std::string error;
    auto plugin = vst3host::Plugin::create(module, nullptr, error);
    if (!plugin) {
        out.push_back("no instance: " + error);
        return out;
    }
    for (const vst3host::ParameterInfoText& p : plugin->parameters()) {
        out.push_back("param " + std::to_string(p.id) + " " + p.title + " steps " +
                      std::to_string(p.stepCount) + " flags " + std::to_string(p.flags) +
                      " default " + hex(p.defaultValue));
        for (double v : {0.0, 0.013, 0.25, 0.5, 0.61, 0.999, 1.0})
            out.push_back("  " + hex(v) + " " + plugin->text(p.id, v));
    }
    int index = 0;
    for (const std::string& name : plugin->programNames())
        out.push_back("program " + std::to_string(index++) + " " + name);

    // Program 5 and a change mid-block, 8 blocks of 512 of a sawtooth pair.
    if (!plugin->setup(44100.0, 512, error)) {
        out.push_back("no setup: " + error);
        return out;
    }
    plugin->selectProgram(5);
    std::vector<float> inL(512), inR(512), outL(512), outR(512), all;
    for (int b = 0; b < 8; ++b) {
        for (int i = 0; i < 512; ++i) {
            inL[static_cast<std::size_t>(i)] =
                static_cast<float>((b * 512 + i) % 200) / 100.0f - 1.0f;
            inR[static_cast<std::size_t>(i)] =
                static_cast<float>((b * 512 + i) % 301) / 150.5f - 1.0f;
        }
        if (b == 3) plugin->queueChange(0, 0.9, 100);
        const float* in[2] = {inL.data(), inR.data()};
        float* o[2] = {outL.data(), outR.data()};
        plugin->process(in, o, 512);
        all.insert(all.end(), outL.begin(), outL.end());
        all.insert(all.end(), outR.begin(), outR.end());
    }
    char sum[16];
    std::snprintf(sum, sizeof sum, "%08x", checksum(all));
    out.push_back(std::string("render ") + sum);
    return out;
}

} // namespace vst3listing
