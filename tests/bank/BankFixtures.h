// Bank images built in code, and the table of loader cases they make up: shared by the loader
// tests and the seed corpus of the fuzzer.
#pragma once

#include "plugin/BankFormat.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

enum class Order { file, native }; // big-endian as on disk, or the machine's own

struct Chunk {
    std::string name;          // written into the 28-byte field, cut there, no terminator if 28
    std::vector<float> values; // written as they are
    std::optional<int32_t> numParams; // declared count; the number of values when not given
    uint32_t magic = bankformat::kChunkMagic;
    uint32_t kind = bankformat::kProgramMagic;
    int32_t fxID = bankformat::kPluginId;
};

struct Builder {
    uint32_t magic = bankformat::kChunkMagic;
    uint32_t kind = bankformat::kRegularBankMagic;
    int32_t version = 1;
    int32_t fxID = bankformat::kPluginId;
    std::optional<int32_t> numPrograms; // the number of chunks when not given
    std::vector<Chunk> chunks;
    std::optional<std::size_t> cutTo; // the image ends here

    std::vector<uint8_t> image(Order order = Order::file) const;
};

// 14 values that differ from program to program and from the fresh values; Mix 0.25.
std::vector<float> distinctValues(int program);
Chunk regularChunk(int program);
Builder regularBank(int programs);

using Values = std::array<float, bankformat::kValuesRead>;

// What a program holds after loading, when the bank set it.
struct Loaded {
    std::string name;
    Values values;
};

enum Message { registryFailed, fileNotOpened, corrupted };

struct Case {
    const char* label;
    Builder bank;
    // Per program 0..31: what the bank put there; programs not listed stay fresh.
    std::vector<std::optional<Loaded>> programs;
    std::vector<Message> messages; // after a successful registry step
};

// The loader cases: each bank, the programs it leaves and the messages it shows.
std::vector<Case> loaderCases();

Loaded loadedFrom(const Chunk& chunk);

} // namespace fixtures
