#include "BankFormat.h"

#include <algorithm>
#include <cstring>

namespace bankformat {

void swapWord(uint8_t* word) {
    std::swap(word[0], word[3]);
    std::swap(word[1], word[2]);
}

uint32_t wordAt(const uint8_t* image, std::size_t offset) {
    uint32_t w = 0;
    std::memcpy(&w, image + offset, sizeof w);
    return w;
}

void putBigEndian(uint8_t* out, uint32_t word) {
    out[0] = static_cast<uint8_t>(word >> 24);
    out[1] = static_cast<uint8_t>(word >> 16);
    out[2] = static_cast<uint8_t>(word >> 8);
    out[3] = static_cast<uint8_t>(word);
}

namespace {

int32_t signedAt(const uint8_t* image, std::size_t offset) {
    return static_cast<int32_t>(wordAt(image, offset));
}

// Everything below `done` that a later chunk can still reach is already in the machine's order.
// Chunks only move forward, and a chunk that declares fewer than 13 values overlaps the values
// of the one before it; without this mark those bytes would be turned back to file order and
// such a bank would read differently on a little-endian machine than on a big-endian one.
class Converter {
public:
    Converter(uint8_t* image, bool swap) : image_(image), swap_(swap) {}

    void convert(std::size_t begin, std::size_t end) {
        if (!swap_) return;
        for (std::size_t at = std::max(begin, done_); at < end; at += 4)
            swapWord(image_ + at);
        done_ = std::max(done_, end);
    }

    // A byte as the file has it, wherever its word has been converted already.
    char fileByte(std::size_t at) const {
        if (swap_ && at < done_) at = (at & ~std::size_t{3}) + (3 - (at & 3));
        return static_cast<char>(image_[at]);
    }

private:
    uint8_t* image_;
    bool swap_;
    std::size_t done_ = 0;
};

} // namespace

Walk walkBank(uint8_t* image, std::size_t size, bool swap, ProgramSink& sink) noexcept {
    Walk walk;
    if (size < kHeaderWordsSize) {
        walk.fault = Fault::headerCut;
        return walk;
    }
    Converter converter(image, swap);
    converter.convert(0, kHeaderWordsSize);
    BankHeader& h = walk.header;
    h.chunkMagic = wordAt(image, kMagicAt);
    h.byteSize = wordAt(image, kByteSizeAt);
    h.fxMagic = wordAt(image, kFxMagicAt);
    h.version = signedAt(image, kVersionAt);
    h.fxID = signedAt(image, kFxIdAt);
    h.fxVersion = signedAt(image, kFxVersionAt);
    h.numPrograms = signedAt(image, kCountAt);
    if (h.chunkMagic != kChunkMagic) {
        walk.fault = Fault::bankMagic;
        walk.found = h.chunkMagic;
        return walk;
    }
    if (h.version > kNewestVersion) {
        walk.fault = Fault::bankVersion;
        walk.found = static_cast<uint32_t>(h.version);
        return walk;
    }
    if (h.fxMagic != kRegularBankMagic) {
        walk.fault = Fault::bankKind;
        walk.found = h.fxMagic;
        return walk;
    }

    // A bank of more than 32 programs gives its first 32.
    const int32_t count = std::clamp(h.numPrograms, 0, kProgramLimit);
    std::size_t at = kBankHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        walk.chunk = i;
        walk.offset = at;
        if (at > size || size - at < kChunkUsedSize) {
            walk.fault = Fault::chunkCut;
            return walk;
        }
        converter.convert(at, at + kHeaderWordsSize);
        const uint32_t magic = wordAt(image, at + kMagicAt);
        const uint32_t kind = wordAt(image, at + kFxMagicAt);
        if (magic != kChunkMagic || kind != kProgramMagic) {
            walk.fault = magic != kChunkMagic ? Fault::chunkMagic : Fault::chunkKind;
            walk.found = magic != kChunkMagic ? magic : kind;
            return walk;
        }
        ProgramChunk chunk{};
        chunk.index = i;
        chunk.offset = at;
        chunk.byteSize = wordAt(image, at + kByteSizeAt);
        chunk.version = signedAt(image, at + kVersionAt);
        chunk.fxID = signedAt(image, at + kFxIdAt);
        chunk.fxVersion = signedAt(image, at + kFxVersionAt);
        chunk.numParams = signedAt(image, at + kCountAt);
        for (std::size_t n = 0; n < kNameFieldSize; ++n)
            chunk.name[n] = converter.fileByte(at + kHeaderWordsSize + n);
        converter.convert(at + kChunkHeaderSize, at + kChunkUsedSize);
        for (std::size_t v = 0; v < kValuesRead; ++v)
            std::memcpy(&chunk.values[v], image + at + kChunkHeaderSize + 4 * v, sizeof(float));
        sink.program(chunk);
        walk.programsApplied = i + 1;

        if (chunk.numParams < 0) {
            walk.fault = Fault::chunkEndBefore;
            walk.found = static_cast<uint32_t>(chunk.numParams);
            return walk;
        }
        // 64 bits hold any declared end: 56 + 4 * (2^31 - 1) and the offset of a 16 MiB image.
        const uint64_t next = static_cast<uint64_t>(at) + kChunkHeaderSize +
                              4 * static_cast<uint64_t>(chunk.numParams);
        if (next > size) {
            walk.fault = Fault::chunkEndBeyond;
            walk.declaredEnd = next;
            return walk;
        }
        at = static_cast<std::size_t>(next);
    }
    walk.chunk = -1;
    return walk;
}

} // namespace bankformat
