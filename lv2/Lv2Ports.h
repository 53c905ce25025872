// The LV2 plug-in's URIs and port layout, shared by the plug-in, its UI, the Turtle generator
// and the tests, so that the binary and its description cannot disagree.
#pragma once

#include "dsp/ParameterIndex.h"
#include "plugin/ParameterTable.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* kLv2PluginUri = "urn:brindlemark:ksw-swirlgate";
inline constexpr const char* kLv2UiUri = "urn:brindlemark:ksw-swirlgate#ui";

enum Lv2Port : uint32_t {
    kPortInLeft = 0,
    kPortInRight = 1,
    kPortOutLeft = 2,
    kPortOutRight = 3,
    // One control input per parameter, in parameter order.
    kPortFirstControl = 4,
    // Where the sweeps of Filter 1..4 are: a plug-in may not write its own inputs.
    kPortFirstPosition = kPortFirstControl + kNumParams,
    kNumPorts = kPortFirstPosition + kNumStages
};
static_assert(kPortFirstPosition == 18 && kNumPorts == 22);

constexpr uint32_t controlPortOf(int32_t parameter) {
    return kPortFirstControl + static_cast<uint32_t>(parameter);
}
constexpr uint32_t positionPortOf(int stage) {
    return kPortFirstPosition + static_cast<uint32_t>(stage);
}

// A port symbol from a name as the host shows it: lower case, words joined by '_', a new word
// also where a capital follows a small letter ("StereoPhaz" -> "stereo_phaz").
inline std::string lv2SymbolOf(std::string_view name) {
    std::string symbol;
    bool newWord = false;
    char previous = ' ';
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u)) {
            newWord = true;
        } else {
            if (std::isupper(u) && std::islower(static_cast<unsigned char>(previous)))
                newWord = true;
            if (newWord && !symbol.empty()) symbol += '_';
            newWord = false;
            symbol += static_cast<char>(std::tolower(u));
        }
        previous = c;
    }
    return symbol;
}

inline std::string lv2ControlSymbol(int32_t parameter) {
    return lv2SymbolOf(kParameterTable[static_cast<std::size_t>(parameter)].name);
}

inline std::string lv2PositionName(int stage) {
    return std::string(kParameterTable[static_cast<std::size_t>(kFilter1 + stage)].name) +
           " Position";
}

inline std::string lv2PositionSymbol(int stage) {
    return lv2SymbolOf(lv2PositionName(stage));
}
