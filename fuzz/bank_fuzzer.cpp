// libFuzzer target for the default bank loader: any bytes, in either byte order, through the
// same walk the constructor uses. The sanitizers catch every read outside the image; the checks
// below catch a loader that leaves a program or the tool's reading in a state it must not.
#include "plugin/BankFormat.h"
#include "plugin/SweepPlugin.h"
#include "tools/bank/BankFile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// One instance for every input, as a bank may follow another into the same programs.
SweepPlugin* effect = nullptr;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (!effect) effect = new SweepPlugin;
    for (const bool swap : {true, false}) {
        // A block of exactly the input's length, as the loader gets from the file.
        std::vector<uint8_t> image(data, data + size);
        const bool sound = effect->loadBankImage(image.data(), image.size(), swap);
        for (int32_t p = 0; p < kNumPrograms; ++p)
            if (strnlen(effect->program(p).name, kProgramNameSize) >= kProgramNameSize)
                std::abort();
        if (effect->currentProgram() < 0 || effect->currentProgram() >= kNumPrograms) std::abort();

        // The bank tool reads the file order on this machine with the same verdict.
        if (swap == SweepPlugin::needsByteSwap()) {
            const bankfile::ReadResult read =
                bankfile::parseBank(std::vector<uint8_t>(data, data + size));
            if (read.ok() != sound || read.bank.programs.size() > kNumPrograms) std::abort();
        }
    }
    return 0;
}
