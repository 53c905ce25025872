/*
 * Holds one program's values and name. The values are plain members, and a table of member
 * pointers lets callers reach them by parameter index.
 */
#pragma once

#include "dsp/ParameterIndex.h"

#include <cstddef>

constexpr int kNumPrograms = 32;
constexpr std::size_t kProgramNameSize = 24; // 23 characters and the terminator

struct SweepProgram {
    SweepProgram();

    // The index is not checked and must be 0 to 13.
    float& value(int32_t index) { return this->*kFields[index]; }
    float value(int32_t index) const { return this->*kFields[index]; }
    // Keeps at most 23 characters and always terminates.
    void setName(const char* text);

    float lfoAdd1, lfoAdd2, lfoAdd3;
    float filter2, filter3, filter4;
    float minFreq, maxFreq, lfoFreq;
    float filter1;
    float resonance;
    float numFilter;
    float stereoPhaz;
    float mix;
    char name[kProgramNameSize];

private:
    // Entry n must belong to parameter index n, whatever the member order: index 0 is resonance,
    // although lfoAdd1 is declared first.
    static constexpr float SweepProgram::*kFields[kNumParams] = {
        &SweepProgram::resonance,  &SweepProgram::minFreq, &SweepProgram::maxFreq,
        &SweepProgram::lfoFreq,    &SweepProgram::lfoAdd1, &SweepProgram::lfoAdd2,
        &SweepProgram::lfoAdd3,    &SweepProgram::filter1, &SweepProgram::filter2,
        &SweepProgram::filter3,    &SweepProgram::filter4, &SweepProgram::numFilter,
        &SweepProgram::stereoPhaz, &SweepProgram::mix,
    };
};
