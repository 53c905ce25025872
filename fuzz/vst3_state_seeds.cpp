// Writes the VST 3 state fuzzer's seeds into the folder given: sound states of fresh and
// edited instances, with and without the bypass switch, whole and read a few bytes at a time.
#include "plugin/SweepPlugin.h"
#include "vst3/Vst3Parameters.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vst3_state_seeds FOLDER\n");
        return 2;
    }
    int n = 0;
    auto write = [&](const std::vector<uint8_t>& state, uint8_t chunk) {
        std::ofstream f(std::string(argv[1]) + "/seed" + std::to_string(n++),
                        std::ios::binary | std::ios::trunc);
        f.put(static_cast<char>(chunk));
        f.write(reinterpret_cast<const char*>(state.data()),
                static_cast<std::streamsize>(state.size()));
        return static_cast<bool>(f);
    };
    for (int variant = 0; variant < 3; ++variant) {
        SweepPlugin plugin;
        plugin.loadShippedPrograms();
        if (variant > 0) {
            plugin.selectProgram(variant * 7);
            plugin.setParameter(kResonance, 0.3f * static_cast<float>(variant));
            plugin.setProgramName("Seed");
        }
        std::vector<uint8_t> state(swirlvst3::kComponentStateBytes);
        if (swirlvst3::saveComponentState(plugin, variant == 2, state.data(), state.size()) == 0)
            return 1;
        std::vector<uint8_t> core(state.begin(), state.begin() + kSweepStateBytes);
        if (!write(state, 0) || !write(state, 13) || !write(core, 0)) return 1;
    }
    return 0;
}
