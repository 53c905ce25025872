// The regular .fxb bank as this plug-in reads it: layout, magics, byte order, and the one walk
// over an image that both the plug-in's loader and the bank tool use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bankformat {

constexpr uint32_t kChunkMagic = 0x43636E4Bu;       // 'CcnK'
constexpr uint32_t kRegularBankMagic = 0x4678426Bu; // 'FxBk'
constexpr uint32_t kProgramMagic = 0x4678436Bu;     // 'FxCk'
constexpr uint32_t kChunkBankMagic = 0x46424368u;   // 'FBCh', opaque chunks: refused

constexpr std::size_t kHeaderWordsSize = 28; // the seven words every header starts with
constexpr std::size_t kBankHeaderSize = 156; // seven words and 128 reserved bytes
constexpr std::size_t kNameFieldSize = 28;
constexpr std::size_t kChunkHeaderSize = 56; // seven words and the name field
constexpr std::size_t kValuesRead = 13;      // Mix, the 14th, is never read
constexpr std::size_t kChunkUsedSize = kChunkHeaderSize + 4 * kValuesRead; // 108
constexpr int32_t kProgramLimit = 32;
constexpr int32_t kPluginId = 0x4B535747; // 'KSWG', the fxID of banks written for this plug-in
constexpr int32_t kNewestVersion = 1;

// The default bank: its folder is the "path" value of this key under HKEY_LOCAL_MACHINE, and
// the tail is appended to it (Windows separator included).
inline constexpr char kRegistryKey[] = "SOFTWARE\\brindlemark\\Swirlgate1";
inline constexpr char kRegistryValue[] = "path";
inline constexpr char kBankPathTail[] = "\\ksw-swirlgate-def.fxb";
inline constexpr const char* kDefaultBankName = kBankPathTail + 1;
// Bytes of the folder the plug-in takes from the registry, its terminator included.
inline constexpr std::size_t kRegistryPathBytes = 200;

// Word offsets inside a header.
constexpr std::size_t kMagicAt = 0, kByteSizeAt = 4, kFxMagicAt = 8, kVersionAt = 12, kFxIdAt = 16,
                      kFxVersionAt = 20, kCountAt = 24;

// Big-endian file order to the machine's order, in place; the same for integers and floats.
void swapWord(uint8_t* word);
uint32_t wordAt(const uint8_t* image, std::size_t offset);
// For writers: the word in file order.
void putBigEndian(uint8_t* out, uint32_t word);

struct BankHeader {
    uint32_t chunkMagic, byteSize, fxMagic;
    int32_t version, fxID, fxVersion, numPrograms;
};

struct ProgramChunk {
    int32_t index;      // 0 .. 31, the program it fills
    std::size_t offset; // of the chunk in the image
    uint32_t byteSize;
    int32_t version, fxID, fxVersion, numParams;
    char name[kNameFieldSize + 1]; // the whole field, always terminated after it
    float values[kValuesRead];
};

enum class Fault : uint8_t {
    none,
    headerCut,      // fewer than the 28 bytes of the header's words
    bankMagic,      // chunkMagic is not CcnK
    bankVersion,    // version above 1
    bankKind,       // fxMagic is not FxBk (FBCh among others)
    chunkCut,       // a chunk's header and 13 values do not lie within the image
    chunkMagic,     // a chunk's chunkMagic is not CcnK
    chunkKind,      // a chunk's fxMagic is not FxCk
    chunkEndBeyond, // a chunk's declared end passes the end of the image
    chunkEndBefore, // a negative value count: the chunk would end inside its own header
};

struct Walk {
    Fault fault = Fault::none;
    BankHeader header{};
    int32_t programsApplied = 0;
    // Where the fault lies: the chunk's index and offset, and the word found there.
    int32_t chunk = -1;
    std::size_t offset = 0;
    uint32_t found = 0;
    uint64_t declaredEnd = 0; // for chunkEndBeyond
};

class ProgramSink {
public:
    virtual ~ProgramSink() = default;
    virtual void program(const ProgramChunk& chunk) = 0;
};

// Walks the image header, then at most 32 program chunks, converting byte order in place when
// swap is set and handing each sound chunk to the sink before moving on. Never reads, converts
// or hands over a byte outside the image, and converts no byte twice, so an image means the same
// on either byte order.
Walk walkBank(uint8_t* image, std::size_t size, bool swap, ProgramSink& sink) noexcept;

} // namespace bankformat
