#include "BankFile.h"

#include "plugin/ParameterTable.h"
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

constexpr std::size_t kLongestName = kProgramNameSize - 1;
constexpr std::size_t kLargestFile = std::size_t{16} << 20; // as the plug-in refuses beyond it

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
        return chunk + ": declares " + std::to_string(static_cast<int32_t>(w.found)) +
               " values, so it would end inside its own header";
    }
    return "damaged";
}

class Collector : public ProgramSink {
public:
    explicit Collector(std::vector<BankProgram>& out) : out_(out) {}
    void program(const ProgramChunk& chunk) override {
        BankProgram p;
        p.storedName.assign(chunk.name, strnlen(chunk.name, kNameFieldSize));
        p.name = p.storedName.substr(0, kLongestName);
        std::copy(std::begin(chunk.values), std::end(chunk.values), p.values.begin());
        p.numParams = chunk.numParams;
        out_.push_back(std::move(p));
    }

private:
    std::vector<BankProgram>& out_;
};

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

void putFloat(std::vector<uint8_t>& out, float v) {
    uint32_t w = 0;
    std::memcpy(&w, &v, 4);
    put(out, w);
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

float BankProgram::loadedValue(int32_t index) const {
    const auto i = static_cast<std::size_t>(index);
    return i < kValuesRead ? values[i] : kParameterTable[i].freshValue;
}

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

ReadResult parseBank(std::vector<uint8_t> image) {
    ReadResult r;
    r.bank.fileSize = image.size();
    Collector collector(r.bank.programs);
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
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        r.error = path + ": cannot open: " + std::strerror(errno);
        return r;
    }
    std::vector<uint8_t> image;
    uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && image.size() <= kLargestFile)
        image.insert(image.end(), buffer, buffer + got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        r.error = path + ": cannot read";
    } else if (image.size() > kLargestFile) {
        r.error = path + ": larger than 16 MiB, which no bank of 32 programs is";
    } else {
        r = parseBank(std::move(image));
        if (!r.ok()) r.error = path + ": " + r.error;
    }
    return r;
}

bool encodeBank(const Bank& bank, std::vector<uint8_t>& image, std::string& error) {
    const std::size_t count = bank.programs.size();
    if (count < 1 || count > static_cast<std::size_t>(kProgramLimit)) {
        error = "a bank holds 1 to 32 programs, not " + std::to_string(count);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = bank.programs[i].name;
        if (name.size() > kLongestName || name.find('\0') != std::string::npos) {
            error = "program " + std::to_string(i) + " \"" + name +
                    "\": a name has at most 23 characters";
            return false;
        }
    }
    constexpr uint32_t kChunkSize = kChunkHeaderSize + 4 * kNumParams;
    const auto total = static_cast<uint32_t>(kBankHeaderSize + count * kChunkSize);
    image.clear();
    put(image, kChunkMagic);
    put(image, total - 8); // byteSize counts what follows it
    put(image, kRegularBankMagic);
    put(image, 1);
    put(image, static_cast<uint32_t>(bank.fxID));
    put(image, static_cast<uint32_t>(bank.fxVersion));
    put(image, static_cast<uint32_t>(count));
    image.resize(kBankHeaderSize, 0);
    for (const BankProgram& p : bank.programs) {
        put(image, kChunkMagic);
        put(image, kChunkSize - 8);
        put(image, kProgramMagic);
        put(image, 1);
        put(image, static_cast<uint32_t>(bank.fxID));
        put(image, static_cast<uint32_t>(bank.fxVersion));
        put(image, kNumParams);
        const std::size_t nameAt = image.size();
        image.resize(nameAt + kNameFieldSize, 0);
        std::memcpy(image.data() + nameAt, p.name.data(), p.name.size());
        for (float v : p.values)
            putFloat(image, v);
        // Mix: never read by the plug-in, but a host that loads the bank itself sets it.
        putFloat(image, kParameterTable[kMix].freshValue);
    }
    return true;
}

bool writeBankFile(const std::string& path, const Bank& bank, std::string& error) {
    std::vector<uint8_t> image;
    if (!encodeBank(bank, image, error)) return false;
    const std::string temp = path + ".part-" + std::to_string(getpid());
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    const bool wrote = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    if (std::fclose(f) != 0 || !wrote || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = path + ": cannot write";
        return false;
    }
    return true;
}

bool parsePresetList(const std::string& text, Bank& bank, std::string& error) {
    bank.programs.clear();
    std::vector<bool> given;
    int lineNumber = 0, programLine = 0;
    auto fail = [&](int line, const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    };
    auto finish = [&]() {
        if (bank.programs.empty()) return true;
        std::string missing;
        for (int32_t i = 0; i < kMix; ++i)
            if (!given[static_cast<std::size_t>(i)])
                missing += std::string(missing.empty() ? "" : ", ") +
                           trimmed(kParameterTable[static_cast<std::size_t>(i)].name);
        if (missing.empty()) return true;
        return fail(programLine, "[" + bank.programs.back().name + "] gives no " + missing);
    };

    std::size_t begin = 0;
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        ++lineNumber;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = trimmed(line);
        if (line.empty()) continue;

        if (line.front() == '[') {
            if (!finish()) return false;
            if (line.back() != ']') return fail(lineNumber, "a program begins with [Name]");
            const std::string name = line.substr(1, line.size() - 2);
            if (name.empty() || name.size() > kLongestName)
                return fail(lineNumber, "[" + name + "]: a name has 1 to 23 characters");
            for (const BankProgram& p : bank.programs)
                if (p.name == name) return fail(lineNumber, "[" + name + "] is there twice");
            if (bank.programs.size() == static_cast<std::size_t>(kProgramLimit))
                return fail(lineNumber, "a bank holds at most 32 programs");
            bank.programs.emplace_back();
            bank.programs.back().name = name;
            bank.programs.back().numParams = kNumParams;
            given.assign(kNumParams, false);
            programLine = lineNumber;
            continue;
        }

        const auto eq = line.find('=');
        if (eq == std::string::npos) return fail(lineNumber, "expected Parameter = value");
        if (bank.programs.empty()) return fail(lineNumber, "a value before the first [Name]");
        const std::string param = trimmed(line.substr(0, eq));
        const std::string number = trimmed(line.substr(eq + 1));
        int32_t index = -1;
        for (int32_t i = 0; i < kNumParams && index < 0; ++i)
            if (sameName(param, trimmed(kParameterTable[static_cast<std::size_t>(i)].name)))
                index = i;
        if (index < 0) return fail(lineNumber, "no parameter is called \"" + param + "\"");
        if (index == kMix)
            return fail(lineNumber, "Mix is not stored: the plug-in never reads it from a bank");
        if (given[static_cast<std::size_t>(index)])
            return fail(lineNumber, param + " is given twice");
        char* stop = nullptr;
        errno = 0;
        const float v = std::strtof(number.c_str(), &stop);
        if (number.empty() || *stop != '\0' || errno != 0 || !(v >= 0.0f && v <= 1.0f))
            return fail(lineNumber, param + " = " + number + ": a value is a number 0 to 1");
        bank.programs.back().values[static_cast<std::size_t>(index)] = v;
        given[static_cast<std::size_t>(index)] = true;
    }
    if (!finish()) return false;
    if (bank.programs.empty()) return fail(lineNumber, "no program in the list");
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
        error = path + ":" + error.substr(5); // "line N: ..." becomes "path:N: ..."
        return false;
    }
    return true;
}

} // namespace bankfile
