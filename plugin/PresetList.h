// The readable preset list the shipped programs are written in (resources/presets.txt):
// programs introduced by [Name] lines, each followed by exactly one "Parameter Name = value"
// line for each of the 13 parameters a program stores, names as the host shows them; '#' starts
// a comment. Read by the bank tool, which builds the default bank from it, and by the plug-in,
// which carries the list built in for the formats that have no default bank.
#pragma once

#include "dsp/ParameterIndex.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace presetlist {

struct Program {
    std::string name; // 1 to 23 characters
    // Resonance .. StereoPhaz in index order; Mix is never stored, every program plays fully wet.
    std::array<float, kMix> values{};
};

// Errors name the line: "line N: why". Numbers are read the same whatever the locale.
bool parse(std::string_view text, std::vector<Program>& programs, std::string& error);

} // namespace presetlist
