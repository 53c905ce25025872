// What the benchmarks feed the plug-in: one signal, one lively program, and a cursor that walks
// the signal block by block, so that every benchmark's figures are for the same work.
#pragma once

#include "dsp/ParameterIndex.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace bench {

inline constexpr std::size_t kSignalFrames = 1 << 16;

// Stereo pink noise (a three-pole approximation), the signal the speed targets are stated for.
struct Signal {
    std::vector<float> left, right;
    Signal() : left(kSignalFrames), right(kSignalFrames) {
        std::mt19937 g(7);
        std::uniform_real_distribution<float> white(-1.0f, 1.0f);
        for (std::vector<float>* channel : {&left, &right}) {
            float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
            for (float& x : *channel) {
                const float w = white(g);
                b0 = 0.99765f * b0 + w * 0.0990460f;
                b1 = 0.96300f * b1 + w * 0.2965164f;
                b2 = 0.57000f * b2 + w * 1.0526913f;
                x = 0.15f * (b0 + b1 + b2 + w * 0.1848f);
            }
        }
    }
};

inline const Signal& signal() {
    static const Signal s;
    return s;
}

// A lively program: resonant, sweeping, the channels apart.
inline constexpr float kProgram[kNumParams] = {0.6f, 0.1f, 0.9f, 0.05f, 0.6f, 0.3f, 0.8f,
                                               0.2f, 0.4f, 0.6f, 0.8f,  1.0f, 0.7f, 1.0f};

inline float numFilterFor(int64_t stages) {
    return stages >= 4 ? 1.0f : (static_cast<float>(stages) - 0.5f) / 3.0f;
}

// Walks through the signal block by block.
struct Cursor {
    int block;
    std::size_t at = 0;
    const float* left() const { return signal().left.data() + at; }
    const float* right() const { return signal().right.data() + at; }
    void next() { at = at + 2 * block <= kSignalFrames ? at + block : 0; }
};

} // namespace bench
