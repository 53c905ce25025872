#pragma once

#include <cstdint>

// Parameter indices; also the editor's row order from the top and the sliders' tags.
enum ParameterIndex : int32_t {
    kResonance = 0,
    kMinFreq,
    kMaxFreq,
    kLfoFreq,
    kLfoAdd1,
    kLfoAdd2,
    kLfoAdd3,
    kFilter1,
    kFilter2,
    kFilter3,
    kFilter4,
    kNumFilter,
    kStereoPhaz,
    kMix,
    kNumParams
};

constexpr int kNumStages = 4;

// Indices arrive from hosts as signed integers; a negative one is no parameter either.
constexpr bool isParameterIndex(int32_t index) {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(kNumParams);
}
