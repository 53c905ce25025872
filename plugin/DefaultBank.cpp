#include "BankFormat.h"
#include "SweepPlugin.h"
#include "platform/win32/Win32Api.h"
#include "platform/win32/WindowsPath.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

constexpr char kCaption[] = "KSW Swirlgate: Load Error";
constexpr char kRegistryFailed[] = "KSW Swirlgate registry key could not be opened.\n"
                                   "Please backup your settings and reinstall KSW Swirlgate.";
constexpr char kFileNotOpened[] =
    "KSW Swirlgate preset file ksw-swirlgate-def.fxb could not be opened.\n"
    "Please backup and reinstall KSW Swirlgate.";
constexpr char kBankCorrupted[] = "Preset file ksw-swirlgate-def.fxb is corrupted.";

using bankformat::kBankPathTail;
using bankformat::kRegistryKey;
using bankformat::kRegistryValue;
constexpr std::size_t kPathBufferSize = 256;
constexpr DWORD kRegistryBytes = bankformat::kRegistryPathBytes;
static_assert(kRegistryBytes + sizeof kBankPathTail <= kPathBufferSize);
// A bank of 32 programs takes under 5 KiB; anything beyond this is not one, and is refused
// rather than allocated.
constexpr long kLargestBank = 16L << 20;

static_assert(bankformat::kProgramLimit == kNumPrograms);
static_assert(bankformat::kPluginId == kSweepUniqueId);
static_assert(static_cast<int32_t>(bankformat::kValuesRead) == kMix);

void showLoadError(const char* text) {
    MessageBoxA(nullptr, text, kCaption, MB_ICONERROR | MB_OK);
}

// The folder of the bank, into path. Read access is all the step needs, and all that a user
// who is not an administrator is granted on a machine-wide key.
bool readBankFolder(char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = kRegistryBytes;
    const LONG read = RegQueryValueExA(key, kRegistryValue, nullptr, nullptr,
                                       reinterpret_cast<LPBYTE>(path), &size);
    const LONG closed = RegCloseKey(key);
    return read == ERROR_SUCCESS && closed == ERROR_SUCCESS;
}

class ProgramFiller : public bankformat::ProgramSink {
public:
    explicit ProgramFiller(SweepPlugin& effect) : effect_(effect) {}

    void program(const bankformat::ProgramChunk& chunk) override {
        effect_.selectProgram(chunk.index);
        // The program keeps what fits; the field always ends within chunk.name.
        effect_.setProgramName(chunk.name);
        for (int32_t index = 0; index < kMix; ++index)
            effect_.setParameter(index, chunk.values[index]);
    }

private:
    SweepPlugin& effect_;
};

// The whole file in one read into one block of its length; false when it is not a sound bank.
bool loadBankFile(SweepPlugin& effect, std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    const long length = std::ftell(file);
    if (length < 0 || length > kLargestBank) return false;
    std::rewind(file);
    const auto size = static_cast<std::size_t>(length);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[size]);
    if (!image || std::fread(image.get(), 1, size, file) != size) return false;
    return effect.loadBankImage(image.get(), size, SweepPlugin::needsByteSwap());
}

} // namespace

bool SweepPlugin::loadBankImage(uint8_t* image, std::size_t size, bool swapBytes) {
    ProgramFiller filler(*this);
    return bankformat::walkBank(image, size, swapBytes, filler).fault == bankformat::Fault::none;
}

void SweepPlugin::loadDefaultBank() {
    char path[kPathBufferSize] = {};
    const bool registryRead = readBankFolder(path);
    lstrcatA(path, kBankPathTail);
    if (!registryRead) showLoadError(kRegistryFailed);

    if (std::FILE* file = openWindowsPath(path, "rb")) {
        const bool sound = loadBankFile(*this, file);
        std::fclose(file);
        if (!sound) showLoadError(kBankCorrupted);
    } else {
        showLoadError(kFileNotOpened);
    }
    selectProgram(0);
}
