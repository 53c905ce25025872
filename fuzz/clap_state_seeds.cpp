// Writes the state fuzzer's seeds into the folder given: the states of a fresh instance and of
// a few shipped programs, as a host would have saved them.
#include "plugin/SweepPlugin.h"
#include "plugin/SweepState.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: clap_state_seeds FOLDER\n");
        return 2;
    }
    SweepPlugin plugin;
    plugin.loadShippedPrograms();
    for (int32_t program : {0, 7, 31}) {
        plugin.selectProgram(program);
        uint8_t bytes[kSweepStateBytes];
        const std::size_t size = plugin.saveState(bytes, sizeof bytes);
        const std::string name = std::string(argv[1]) + "/state-" + std::to_string(program);
        std::FILE* f = std::fopen(name.c_str(), "wb");
        if (!f || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0) return 1;
    }
    return 0;
}
