/*
 * Turns VST bank and preset files into program structs and back. Reading takes one of two paths:
 * parseBank lets walkBank hand each program to Collector and has describe put the resulting fault
 * into words, while parseProgramFile and parseProgramBank go through readChunk, which keeps every
 * value a chunk declares. Writing runs from encodeBank through encodeRegularBank to
 * putProgramChunk, which append big-endian words to a growing byte vector. readImage and
 * writeImage do the file access for images. A read result counts as good exactly when its error
 * string is empty, so every failure has to leave a text there.
 */
#include "BankFile.h"

#include "plugin/ParameterTable.h"
#include "plugin/PresetList.h"
#include "plugin/SweepProgram.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace bankfile {

using namespace bankformat;

namespace {

// One byte of the 24 goes to the terminator, which leaves 23 characters. The name field in the
// file is wider, at 28 bytes.
constexpr std::size_t kLongestName = kProgramNameSize - 1;
constexpr uint32_t kOpaqueProgramMagic = 0x46504368u;       // 'FPCh', a preset of opaque chunk data
constexpr std::size_t kLargestFile = std::size_t{16} << 20; // as the plug-in refuses beyond it

// Puts the walk's fault into one line. Only Fault::none may give an empty string, because
// ReadResult::ok() tests for just that.
std::string describe(const Walk& w, std::size_t size) {
    const std::string chunk =
        "program " + std::to_string(w.chunk) + " (byte " + std::to_string(w.offset) + ")";
    switch (w.fault) {
    case Fault::none:
        return "";
    case Fault::headerCut:
        return size == 0 ? std::string("the file is empty")
                         : "the file holds " + std::to_string(size) +
                               " bytes, fewer than the 28 a bank header begins with";
    case Fault::bankMagic:
        return "not a VST bank: it begins with " + fourChars(w.found) + " where 'CcnK' belongs";
    case Fault::bankVersion:
        return "bank format version " + std::to_string(static_cast<int32_t>(w.found)) +
               ": only version 1 and older are read";
    case Fault::bankKind:
        if (w.found == kChunkBankMagic)
            return "a bank of opaque chunks ('FBCh'): only regular banks ('FxBk') are read";
        return "bank kind " + fourChars(w.found) + " where 'FxBk', a regular bank, belongs";
    case Fault::chunkCut:
        // With the 156-byte header and nothing after it, size and offset are both 156 and this
        // branch answers. With 200 bytes the next one reports that the file ends 44 bytes into
        // program 0.
        if (size <= w.offset)
            return chunk + ": the file ends before it, at byte " + std::to_string(size);
        return chunk + ": the file ends " + std::to_string(size - w.offset) +
               " bytes into it, before its header and 13 values (108 bytes)";
    case Fault::chunkMagic:
        return chunk + ": begins with " + fourChars(w.found) + " where 'CcnK' belongs";
    case Fault::chunkKind:
        return chunk + ": kind " + fourChars(w.found) + " where 'FxCk', a program, belongs";
    case Fault::chunkEndBeyond:
        return chunk + ": its declared values end at byte " + std::to_string(w.declaredEnd) +
               ", past the end of the file (" + std::to_string(size) + " bytes)";
    case Fault::chunkEndBefore:
        // The count is shown as signed, so a stored 0xFFFFFFFF reads as -1 values.
        return chunk + ": declares " + std::to_string(static_cast<int32_t>(w.found)) +
               " values, so it would end inside its own header";
    }
    // Reached only by a fault value the switch has no case for; the text keeps such a bank from
    // passing as good.
    return "damaged";
}

// Receives the programs from walkBank and copies each into the vector it was given, so the results
// no longer depend on the image. The vector must outlive the collector.
class Collector : public ProgramSink {
public:
    explicit Collector(std::vector<BankProgram>& out) : out_(out) {}
    void program(const ProgramChunk& chunk) override {
        BankProgram p;
        // The field may fill all 28 bytes without a terminator, so the length is bounded. Both
        // forms are kept: storedName as the file has it, name cut to 23 characters.
        p.storedName.assign(chunk.name, strnlen(chunk.name, kNameFieldSize));
        p.name = p.storedName.substr(0, kLongestName);
        std::copy(std::begin(chunk.values), std::end(chunk.values), p.values.begin());
        p.numParams = chunk.numParams;
        out_.push_back(std::move(p));
    }

private:
    std::vector<BankProgram>& out_;
};

// Looks at the lowest-addressed byte of a 1: a little-endian machine stores 01 00 00 00 and gets
// false, a big-endian one stores the 1 last and gets true.
bool nativeIsBigEndian() {
    const uint32_t one = 1;
    uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

void put(std::vector<uint8_t>& out, uint32_t word) {
    uint8_t b[4];
    putBigEndian(b, word);
    out.insert(out.end(), b, b + 4);
}

// Copies the bit pattern instead of converting the number, so the value survives exactly: 1.0 goes
// out as 3F 80 00 00.
void putFloat(std::vector<uint8_t>& out, float v) {
    uint32_t w = 0;
    std::memcpy(&w, &v, 4);
    put(out, w);
}

// Checks no bounds: the caller must know that four bytes exist at offset. The casts come before
// the shifts because a byte of 0x80 or more, promoted to int, would overflow when shifted by 24.
uint32_t bigEndianAt(const uint8_t* image, std::size_t offset) {
    const uint8_t* b = image + offset;
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// One program chunk as it stands in a regular .fxp or inside a regular .fxb.
void putProgramChunk(std::vector<uint8_t>& out, int32_t fxID, int32_t fxVersion,
                     const ProgramImage& p) {
    const auto count = static_cast<uint32_t>(p.values.size());
    put(out, kChunkMagic);
    // With 14 values this is 56 + 56 - 8 = 104: the first two words, the magic and this size
    // itself, are left out.
    put(out, static_cast<uint32_t>(kChunkHeaderSize + 4 * count - 8)); // counts what follows it
    put(out, kProgramMagic);
    put(out, 1);
    put(out, static_cast<uint32_t>(fxID));
    put(out, static_cast<uint32_t>(fxVersion));
    put(out, count);
    const std::size_t nameAt = out.size();
    // Growing with zeros first supplies both padding and terminator. The copy below has to ask for
    // data() after this, as resize may move the buffer.
    out.resize(nameAt + kNameFieldSize, 0);
    // The field always keeps a terminator, as every reader expects one.
    const std::string name = p.name.substr(0, std::min(p.name.find('\0'), kNameFieldSize - 1));
    std::memcpy(out.data() + nameAt, name.data(), name.size());
    for (float v : p.values)
        putFloat(out, v);
}

} // namespace

// Index must be 0 to 13. The first 13 come from the file; 13, which is Mix, gets the table's fresh
// value.
float BankProgram::loadedValue(int32_t index) const {
    const auto i = static_cast<std::size_t>(index);
    return i < kValuesRead ? values[i] : kParameterTable[i].freshValue;
}

// Goes from the highest byte to the lowest, which is file order for a big-endian word: 0x46504368
// gives 'FPCh', and 0x00504368 gives '\x00PCh'.
std::string fourChars(uint32_t word) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>(word >> shift);
        if (c >= 0x20 && c < 0x7f) {
            s += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
        }
    }
    return "'" + s + "'";
}

// The collector writes straight into r.bank.programs, so programs met before a fault stay in the
// result next to the error. The header fields are copied whether or not the walk succeeded.
ReadResult parseBank(std::vector<uint8_t> image) {
    ReadResult r;
    r.bank.fileSize = image.size();
    Collector collector(r.bank.programs);
    // The flag is true on a little-endian machine, where the file's big-endian words need their
    // bytes swapped.
    const Walk w = walkBank(image.data(), image.size(), !nativeIsBigEndian(), collector);
    r.bank.version = w.header.version;
    r.bank.fxID = w.header.fxID;
    r.bank.fxVersion = w.header.fxVersion;
    r.bank.numPrograms = w.header.numPrograms;
    r.bank.byteSize = w.header.byteSize;
    r.error = describe(w, image.size());
    return r;
}

ReadResult readBankFile(const std::string& path) {
    ReadResult r;
    std::vector<uint8_t> image;
    // This error already names the path; those from parseBank do not, so the path is added to them
    // below.
    if (!readImage(path, image, r.error)) return r;
    r = parseBank(std::move(image));
    if (!r.ok()) r.error = path + ": " + r.error;
    return r;
}

// Checks everything before it touches the output, so a refused bank leaves image as it was. Of the
// bank's own fields only fxID and fxVersion are written; the counts and sizes that reading filled
// in are ignored and worked out afresh.
bool encodeBank(const Bank& bank, std::vector<uint8_t>& image, std::string& error) {
    const std::size_t count = bank.programs.size();
    if (count < 1 || count > static_cast<std::size_t>(kProgramLimit)) {
        error = "a bank holds 1 to 32 programs, not " + std::to_string(count);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = bank.programs[i].name;
        // A zero byte inside the name is refused as well, since readers would end the name there.
        if (name.size() > kLongestName || name.find('\0') != std::string::npos) {
            error = "program " + std::to_string(i) + " \"" + name +
                    "\": a name has at most 23 characters";
            return false;
        }
    }
    std::vector<ProgramImage> images;
    for (const BankProgram& p : bank.programs) {
        // Inside this loop image means the program just added, not the output parameter of the
        // same name.
        ProgramImage& image = images.emplace_back();
        image.name = p.name;
        image.values.assign(p.values.begin(), p.values.end());
        // Mix: never read by the plug-in, but a host that loads the bank itself sets it.
        image.values.push_back(kParameterTable[kMix].freshValue);
    }
    image = encodeRegularBank(bank.fxID, bank.fxVersion, images);
    return true;
}

bool writeBankFile(const std::string& path, const Bank& bank, std::string& error) {
    std::vector<uint8_t> image;
    // An encoding error ends the call here, before any file is opened, so an existing bank at path
    // stays untouched.
    return encodeBank(bank, image, error) && writeImage(path, image, error);
}

// The error string must be empty on entry, because the return value is simply whether it still is.
bool readImage(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    image.clear();
    uint8_t buffer[65536];
    std::size_t got = 0;
    // Reading stops once the image has passed the limit, so a huge file costs at most one buffer
    // more than 16 MiB of memory. A file of exactly 16 MiB is still accepted.
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && image.size() <= kLargestFile)
        image.insert(image.end(), buffer, buffer + got);
    // fread returns 0 both at the end and on an error, so the two are told apart here, while the
    // stream is still open.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        error = path + ": cannot read";
    else if (image.size() > kLargestFile)
        error = path + ": larger than 16 MiB, which no bank of 32 programs is";
    return error.empty();
}

bool writeImage(const std::string& path, const std::vector<uint8_t>& image, std::string& error) {
    // The temporary file sits beside the target, because rename cannot cross file systems, and the
    // process ID keeps two runs from sharing one.
    const std::string temp = path + ".part-" + std::to_string(getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    const bool wrote = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    // The order matters: fclose comes first so that the stream is closed even after a short write
    // and its last flush is checked too. rename runs only if both went well, so path never gets a
    // partial image.
    if (std::fclose(f) != 0 || !wrote || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = path + ": cannot write";
        return false;
    }
    return true;
}

// A .fxp is a single program chunk with no bank header before it. The values are written as given,
// however many there are.
std::vector<uint8_t> encodeProgramFile(int32_t fxID, int32_t fxVersion, const ProgramImage& p) {
    std::vector<uint8_t> image;
    putProgramChunk(image, fxID, fxVersion, p);
    return image;
}

// Sets no limit on the number of programs or values; encodeBank checks the limits for the
// plug-in's own banks.
std::vector<uint8_t> encodeRegularBank(int32_t fxID, int32_t fxVersion,
                                       const std::vector<ProgramImage>& programs) {
    std::vector<uint8_t> image;
    put(image, kChunkMagic);
    put(image, 0); // byteSize, once the size is known
    put(image, kRegularBankMagic);
    put(image, 1);
    put(image, static_cast<uint32_t>(fxID));
    put(image, static_cast<uint32_t>(fxVersion));
    put(image, static_cast<uint32_t>(programs.size()));
    // The seven words above take 28 bytes; the rest of the 156-byte header is reserved and stays
    // zero.
    image.resize(kBankHeaderSize, 0);
    for (const ProgramImage& p : programs)
        putProgramChunk(image, fxID, fxVersion, p);
    // Filled in last, when the size is known. 32 programs of 14 values make 156 + 32 * 112 = 3740
    // bytes, so 3732 is stored.
    putBigEndian(image.data() + kByteSizeAt, static_cast<uint32_t>(image.size() - 8));
    return image;
}

// Looks at the kind word alone and tests the size before reading it. A file with a wrong first
// word still counts, and parseProgramFile then reports that word.
bool isProgramFile(const std::vector<uint8_t>& image) {
    return image.size() >= kHeaderWordsSize &&
           bigEndianAt(image.data(), kFxMagicAt) == kProgramMagic;
}

namespace {

// One regular program chunk at offset at of the image: its header words, name and values, and
// where it ends. Returns what is wrong with it, or nothing.
std::string readChunk(const std::vector<uint8_t>& image, std::size_t at, bool alone, ProgramFile& f,
                      std::size_t& end) {
    const std::size_t size = image.size();
    if (size < at + kChunkHeaderSize) {
        // The alone flag picks the wording: a bank's caller puts the program number and offset in
        // front, a single file stands for itself.
        if (!alone)
            return "the file ends " + std::to_string(size - std::min(size, at)) +
                   " bytes into it, before its 56-byte header";
        return size == 0 ? std::string("the file is empty")
                         : "the file holds " + std::to_string(size) +
                               " bytes, fewer than the 56 a program file begins with";
    }
    const uint8_t* b = image.data() + at;
    const uint32_t magic = bigEndianAt(b, kMagicAt), kind = bigEndianAt(b, kFxMagicAt);
    // Filled before the checks, so f holds the header words even when the chunk is refused. The
    // end offset is set only on success.
    f.version = static_cast<int32_t>(bigEndianAt(b, kVersionAt));
    f.fxID = static_cast<int32_t>(bigEndianAt(b, kFxIdAt));
    f.fxVersion = static_cast<int32_t>(bigEndianAt(b, kFxVersionAt));
    const auto count = static_cast<int32_t>(bigEndianAt(b, kCountAt));
    // Computed in 64 bits, so a large count cannot wrap round to a small end: 14 values at offset
    // 156 end at 156 + 56 + 56 = 268.
    const uint64_t declaredEnd = at + kChunkHeaderSize + 4 * static_cast<uint64_t>(count);
    if (magic != kChunkMagic)
        return (alone ? "not a VST preset: it" : "it") + std::string(" begins with ") +
               fourChars(magic) + " where 'CcnK' belongs";
    if (kind == kOpaqueProgramMagic)
        return "a preset of opaque chunk data ('FPCh'): only regular presets ('FxCk') are read";
    if (kind != kProgramMagic)
        return "preset kind " + fourChars(kind) + " where 'FxCk', a regular preset, belongs";
    // Inside a bank the chunk's own version is not looked at, as the plug-in does.
    if (alone && f.version > kNewestVersion)
        return "preset format version " + std::to_string(f.version) +
               ": only version 1 and older are read";
    // Must come before the end test: a count of -1 would give an end four bytes short of the
    // header's, which could pass it, and the resize below would then ask for an enormous vector.
    if (count < 0) return "declares " + std::to_string(count) + " values";
    if (declaredEnd > size)
        return "declares " + std::to_string(count) + " values, which end at byte " +
               std::to_string(declaredEnd) + ", past the end of the file (" + std::to_string(size) +
               " bytes)";
    const auto* name = reinterpret_cast<const char*>(b + kChunkHeaderSize - kNameFieldSize);
    f.program.name.assign(name, strnlen(name, kNameFieldSize));
    // The end test has already tied count to the file's real size, so this cannot allocate more
    // than the file holds.
    f.program.values.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < f.program.values.size(); ++i) {
        const uint32_t w = bigEndianAt(b, kChunkHeaderSize + 4 * i);
        std::memcpy(&f.program.values[i], &w, 4);
    }
    end = static_cast<std::size_t>(declaredEnd);
    return "";
}

} // namespace

// Bytes after the declared values are accepted and ignored, as end is not compared with the file
// size.
ProgramReadResult parseProgramFile(const std::vector<uint8_t>& image) {
    ProgramReadResult r;
    std::size_t end = 0;
    r.error = readChunk(image, 0, true, r.file, end);
    return r;
}

// Unlike parseBank this leaves the image unchanged, accepts version 2, sets no limit of 32 and
// keeps all the values of each program.
ProgramBankReadResult parseProgramBank(const std::vector<uint8_t>& image) {
    ProgramBankReadResult r;
    const std::size_t size = image.size();
    if (size < kBankHeaderSize) {
        r.error = size == 0 ? std::string("the file is empty")
                            : "the file holds " + std::to_string(size) +
                                  " bytes, fewer than the 156 of a bank header";
        return r;
    }
    const uint8_t* b = image.data();
    const uint32_t magic = bigEndianAt(b, kMagicAt), kind = bigEndianAt(b, kFxMagicAt);
    r.version = static_cast<int32_t>(bigEndianAt(b, kVersionAt));
    r.fxID = static_cast<int32_t>(bigEndianAt(b, kFxIdAt));
    r.fxVersion = static_cast<int32_t>(bigEndianAt(b, kFxVersionAt));
    const auto count = static_cast<int32_t>(bigEndianAt(b, kCountAt));
    if (magic != kChunkMagic) {
        r.error = "not a VST bank: it begins with " + fourChars(magic) + " where 'CcnK' belongs";
    } else if (kind == kChunkBankMagic) {
        r.error = "a bank of opaque chunks ('FBCh'): only regular banks ('FxBk') are read";
    } else if (kind != kRegularBankMagic) {
        r.error = "bank kind " + fourChars(kind) + " where 'FxBk', a regular bank, belongs";
    } else if (r.version > 2) {
        // Version 2 only adds the current program, in the reserved bytes.
        r.error = "bank format version " + std::to_string(r.version) +
                  ": only version 2 and older are read";
    } else if (count < 0) {
        r.error = "declares " + std::to_string(count) + " programs";
    }
    std::size_t at = kBankHeaderSize;
    // Chunks have no index, so each start is known only from the end of the one before. A bad
    // chunk sets r.error, which ends the loop and leaves the earlier programs in r.programs. A
    // count of zero gives an empty, valid result.
    for (int32_t i = 0; r.ok() && i < count; ++i) {
        ProgramFile chunk;
        std::size_t end = 0;
        const std::string why = readChunk(image, at, false, chunk, end);
        if (!why.empty())
            r.error = "program " + std::to_string(i) + " (byte " + std::to_string(at) + "): " + why;
        else
            r.programs.push_back(std::move(chunk.program));
        at = end;
    }
    return r;
}

ProgramReadResult readProgramFile(const std::string& path) {
    ProgramReadResult r;
    std::vector<uint8_t> image;
    if (!readImage(path, image, r.error)) return r;
    r = parseProgramFile(image);
    if (!r.ok()) r.error = path + ": " + r.error;
    return r;
}

bool parsePresetList(const std::string& text, Bank& bank, std::string& error) {
    std::vector<presetlist::Program> list;
    // The bank is changed only after the whole list has parsed. Its fxID and fxVersion are left to
    // the caller.
    if (!presetlist::parse(text, list, error)) return false;
    bank.programs.clear();
    for (const presetlist::Program& p : list) {
        BankProgram& b = bank.programs.emplace_back();
        b.name = p.name;
        b.numParams = kNumParams;
        std::copy(p.values.begin(), p.values.end(), b.values.begin());
    }
    return true;
}

bool readPresetList(const std::string& path, Bank& bank, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < kLargestFile)
        text.append(buffer, got);
    std::fclose(f);
    if (!parsePresetList(text, bank, error)) {
        // Relies on each parse error starting with the five characters "line ".
        error = path + ":" + error.substr(5); // "line N: ..." becomes "path:N: ..."
        return false;
    }
    return true;
}

} // namespace bankfile
