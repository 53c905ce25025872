// What the engine's tests start from: a fresh instance's values and a noise input.
#pragma once

#include "dsp/ParameterIndex.h"

#include <cstddef>
#include <random>
#include <vector>

inline constexpr float kFresh[kNumParams] = {0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f,
                                             1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f};

inline std::vector<float> noise(std::size_t n, unsigned seed, float amp = 0.5f) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(g);
    return v;
}
