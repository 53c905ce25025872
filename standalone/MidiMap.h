// The fixed MIDI map of the live program: which controller moves which parameter. Written once
// here; the help text, and so the manual page made from it, print this table.
#pragma once

#include "dsp/ParameterIndex.h"

#include <array>
#include <cstdint>
#include <cstdio>

struct MidiControl {
    uint8_t controller;
    int32_t parameter;
};

// Controllers 102 to 115 are ones the MIDI standard leaves undefined, so no keyboard's wheel or
// pedal moves a parameter unless the player assigned it; one after another in parameter order,
// so that a controller box set up once reads like the panel.
inline constexpr std::array<MidiControl, kNumParams> kMidiMap{{
    {102, 0},
    {103, 1},
    {104, 2},
    {105, 3},
    {106, 4},
    {107, 5},
    {108, 6},
    {109, 7},
    {110, 8},
    {111, 9},
    {112, 10},
    {113, 11},
    {114, 12},
    {115, 13},
}};

// The parameter controller moves, or -1.
constexpr int32_t parameterOfController(uint32_t controller) {
    for (const MidiControl& m : kMidiMap)
        if (m.controller == controller) return m.parameter;
    return -1;
}

// A controller's value 0..127 as a parameter's 0..1.
constexpr float controllerValue(uint32_t data) {
    return static_cast<float>(data > 127 ? 127 : data) / 127.0f;
}

// The map as the help text shows it, one controller a line.
void printMidiMap(std::FILE* out);
