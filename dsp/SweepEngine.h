// The swept multi-filter phaser: per-sample sweeps, four resonant low-pass sections per stage,
// a soft shaping curve and the dry/wet mix. No allocation, no lock, no platform call.
#pragma once

#include "ParameterIndex.h"

#include <array>
#include <atomic>
#include <cstdint>

// Hosts write parameters from any thread while audio runs; each value is one whole float.
using LiveValues = std::array<std::atomic<float>, kNumParams>;
static_assert(std::atomic<float>::is_always_lock_free);

// Filter memory of one stage. buf1 of a section is its output.
struct SweepStage {
    float leftUpperBuf0, leftLowerBuf0, leftUpperBuf1, leftLowerBuf1;
    float rightUpperBuf0, rightLowerBuf0, rightUpperBuf1, rightLowerBuf1;

    bool isFinite() const;
    void clear() { *this = SweepStage{}; }
};
static_assert(sizeof(SweepStage) == 8 * sizeof(float));

float shapeCurve(float x);
float foldPosition(float x);
float upperCoefficient(float x);
float lowerCoefficient(float x);
float floorToHundredth(float v);
float stageCountOf(float numFilterValue);
float stereoOffsetOf(float stereoPhazValue);

struct SweepEngine {
    std::array<float, kNumStages> sweepDir{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<SweepStage, kNumStages> stages{};

    void turnSweepsUp() { sweepDir = {1.0f, 1.0f, 1.0f, 1.0f}; }
    void clearMemory() { stages = {}; }

    // Runs one host block. The sweep positions are the Filter 1..4 values themselves; the
    // Lfo-Add values are floored to hundredths in place.
    void process(LiveValues& values, const float* const* inputs, float* const* outputs,
                 int32_t sampleFrames, bool replace);
};
