// Reading and writing .fxb bank files outside the plug-in: the same walk and checks as the
// plug-in's loader, so a file this library accepts is one the plug-in loads without a message.
#pragma once

#include "plugin/BankFormat.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bankfile {

struct BankProgram {
    // As the plug-in stores it: at most 23 characters.
    std::string name;
    // The bank's first 13 values in parameter index order (Resonance .. StereoPhaz); the
    // plug-in never reads a value for Mix, so every loaded program keeps Mix at 1.0.
    std::array<float, bankformat::kValuesRead> values{};
    // What the file says of this program; filled by reading, ignored by writing.
    std::string storedName; // the name field up to its terminator, at most 28 characters
    int32_t numParams = 0;

    // The value the plug-in holds for a parameter 0..13 once it has loaded this program.
    float loadedValue(int32_t index) const;
};

struct Bank {
    int32_t fxID = bankformat::kPluginId;
    int32_t fxVersion = 1;
    // When read: the header as the file gives it.
    int32_t version = 1;
    int32_t numPrograms = 0;
    uint32_t byteSize = 0;
    std::size_t fileSize = 0;
    // When read: the programs the plug-in would load, in order (at most 32), also those before
    // a fault. When written: the programs to write (1 to 32).
    std::vector<BankProgram> programs;
};

struct ReadResult {
    Bank bank;
    std::string error; // empty when the plug-in would load the bank without a message
    bool ok() const { return error.empty(); }
};

// A four-character code as the file spells it, quoted: 'KSWG'; other bytes as \xNN.
std::string fourChars(uint32_t word);

// The image is walked in place, as the plug-in does, so it is taken by value.
ReadResult parseBank(std::vector<uint8_t> image);
// A file that cannot be read gets an error naming the path and the reason.
ReadResult readBankFile(const std::string& path);

// A regular big-endian bank with 14 values per program (Mix written as 1.0). The programs must
// be 1 to 32 with names of at most 23 characters; anything else gets a one-line error.
bool encodeBank(const Bank& bank, std::vector<uint8_t>& image, std::string& error);
// Writes through a temporary file, so a failed write leaves no half bank behind.
bool writeBankFile(const std::string& path, const Bank& bank, std::string& error);

// The readable preset list: programs introduced by [Name] lines, each followed by exactly one
// "Parameter Name = value" line for each of the 13 parameters the bank stores, names as the
// host shows them; '#' starts a comment. Errors name the line.
bool parsePresetList(const std::string& text, Bank& bank, std::string& error);
bool readPresetList(const std::string& path, Bank& bank, std::string& error);

} // namespace bankfile
