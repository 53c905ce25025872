#include "PresetList.h"
#include "SweepPlugin.h"

#include <string>
#include <vector>

// Defined by the source the build embeds from resources/presets.txt.
std::string_view shippedPresetList();

namespace {

// Read once, on first use, for every instance of the process. The list is the one the default
// bank is built from, so the build refuses a damaged one before it can get here; were it damaged
// all the same, the programs stay fresh rather than half filled.
std::array<SweepProgram, kNumPrograms> readShippedPrograms() {
    std::array<SweepProgram, kNumPrograms> programs{};
    std::vector<presetlist::Program> list;
    std::string error;
    if (!presetlist::parse(shippedPresetList(), list, error)) return programs;
    for (std::size_t p = 0; p < list.size() && p < programs.size(); ++p) {
        programs[p].setName(list[p].name.c_str());
        for (int32_t index = 0; index < kMix; ++index)
            programs[p].value(index) = list[p].values[static_cast<std::size_t>(index)];
    }
    return programs;
}

} // namespace

const SweepProgram& SweepPlugin::shippedProgram(int32_t index) {
    static const std::array<SweepProgram, kNumPrograms> programs = readShippedPrograms();
    return programs[static_cast<std::size_t>(index)];
}

void SweepPlugin::loadShippedPrograms() {
    for (int32_t p = 0; p < kNumPrograms; ++p) {
        const SweepProgram& shipped = shippedProgram(p);
        selectProgram(p);
        setProgramName(shipped.name);
        for (int32_t index = 0; index < kNumParams; ++index)
            setParameter(index, shipped.value(index));
    }
    selectProgram(0);
}
