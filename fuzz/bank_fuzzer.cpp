// libFuzzer target for the default bank loader: any bytes, in either byte order, through the
// same walk the constructor uses. The sanitizers catch every read outside the image; the checks
// below catch a loader that leaves a program or the tool's reading in a state it must not.
#include "platform/win32/MessageSink.h"
#include "platform/win32/RegistryStore.h"
#include "plugin/BankFormat.h"
#include "plugin/SweepEffect.h"
#include "tools/bank/BankFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

SweepEffect* effect = nullptr;

intptr_t VSTCALLBACK hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The instance is made once, from a registry and a bank of no programs in a folder of its own,
// so that it starts without a message.
void makeEffect() {
    char folder[] = "/tmp/swirlgate-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    setenv(registry::kDirVariable, folder, 1);
    unsetenv(messagesink::kFileVariable);
    std::string error;
    if (!registry::setStringValue(std::string(folder) + "/" + registry::kFileName,
                                  bankformat::kRegistryKey, bankformat::kRegistryValue, folder,
                                  error))
        std::abort();
    uint8_t header[bankformat::kBankHeaderSize] = {};
    bankformat::putBigEndian(header, bankformat::kChunkMagic);
    bankformat::putBigEndian(header + bankformat::kFxMagicAt, bankformat::kRegularBankMagic);
    bankformat::putBigEndian(header + bankformat::kVersionAt, 1);
    const std::string bank = std::string(folder) + "/" + bankformat::kDefaultBankName;
    std::FILE* f = std::fopen(bank.c_str(), "wb");
    if (!f || std::fwrite(header, 1, sizeof header, f) != sizeof header) std::abort();
    std::fclose(f);
    effect = new SweepEffect(hostCallback);
    std::remove(bank.c_str());
    std::remove((std::string(folder) + "/" + registry::kFileName).c_str());
    rmdir(folder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (!effect) makeEffect();
    for (const bool swap : {true, false}) {
        // A block of exactly the input's length, as the loader gets from the file.
        std::vector<uint8_t> image(data, data + size);
        const bool sound = effect->loadBankImage(image.data(), image.size(), swap);
        for (int32_t p = 0; p < kNumPrograms; ++p)
            if (strnlen(effect->program(p).name, kProgramNameSize) >= kProgramNameSize)
                std::abort();
        if (effect->getProgram() < 0 || effect->getProgram() >= kNumPrograms) std::abort();

        // The bank tool reads the file order on this machine with the same verdict.
        if (swap == effect->needsByteSwap) {
            const bankfile::ReadResult read =
                bankfile::parseBank(std::vector<uint8_t>(data, data + size));
            if (read.ok() != sound || read.bank.programs.size() > kNumPrograms) std::abort();
        }
    }
    return 0;
}
