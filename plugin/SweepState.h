// The instance as the VST 3 and CLAP editions save it into a host's project: the current
// program and the 32 programs with their edits and names. Fixed little-endian order:
//
//   0     magic "KSWs"
//   4     format version (1)
//   8     the state's length in bytes, this word and the checksum included
//   12    the current program, 0 .. 31
//   16    32 programs of 80 bytes: the name in 24 bytes (terminated, zero-filled), then the 14
//         values in parameter index order, each 0 to 1, as 32-bit floats
//   2576  CRC-32 (the zlib one) of every byte before it
//
// A loader refuses anything else: another length, magic or version, a checksum that does not
// match, a program number, name or value out of its range.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sweepstate {

constexpr uint8_t kMagic[4] = {'K', 'S', 'W', 's'};
constexpr uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kNameBytes = 24;
constexpr std::size_t kProgramBytes = kNameBytes + 14 * 4;
constexpr std::size_t kChecksumAt = kHeaderBytes + 32 * kProgramBytes;
constexpr std::size_t kBytes = kChecksumAt + 4;

uint32_t crc32(const uint8_t* data, std::size_t size);

} // namespace sweepstate

constexpr std::size_t kSweepStateBytes = sweepstate::kBytes;
