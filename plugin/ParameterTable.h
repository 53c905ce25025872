#pragma once

#include "dsp/ParameterIndex.h"

#include <array>
#include <cmath>

struct ParameterInfo {
    const char* name; // also the label: the parameters have no units
    float freshValue; // in a program nobody has set yet
};

// In index order.
inline constexpr std::array<ParameterInfo, kNumParams> kParameterTable{{
    {"Resonance", 0.0f},
    {"Min-Freq", 0.0f},
    {"Max-Freq", 1.0f},
    {"Lfo-Freq", 0.5f},
    {"Lfo-Add 1", 0.5f},
    {"Lfo-Add 2", 0.5f},
    {"Lfo-Add 3", 0.5f},
    {"Filter 1", 1.0f},
    {"Filter 2", 1.0f},
    {"Filter 3", 1.0f},
    {"Filter 4", 1.0f},
    {"Num Filter", 1.0f},
    {"StereoPhaz", 0.5f},
    {"Mix     ", 1.0f},
}};

// The order in which a program change applies its values.
inline constexpr std::array<int32_t, kNumParams> kProgramApplyOrder{1, 2, 3,  4, 5,  6,  7,
                                                                    8, 9, 10, 0, 11, 12, 13};

// The value a host reads back for a stored one: Num Filter reports only its four steps, 0, one
// third, two thirds and 1, so that everything showing it snaps to them.
inline float reportedValue(int32_t index, float stored) {
    constexpr float kOneThird = 0.33333334f;
    return index == kNumFilter ? std::floor(3.0f * stored) * kOneThird : stored;
}
