/*
 * Writes the whole instance into a fixed little-endian layout and reads it back. Words are moved
 * byte by byte, so the machine's own byte order does not matter. Saving forces the values into 0
 * to 1 and ends with a checksum; loading checks the whole state first and then replays it through
 * the plug-in's ordinary calls, program by program.
 */
#include "SweepState.h"

#include "SweepPlugin.h"

#include <cmath>
#include <cstring>

namespace sweepstate {

uint32_t crc32(const uint8_t* data, std::size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when a one is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {

static_assert(kNameBytes == kProgramNameSize);
static_assert(kNumParams == 14 && kNumPrograms == 32);

void putWord(uint8_t* out, uint32_t w) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(w >> (8 * i));
}
uint32_t wordAt(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}
void putFloat(uint8_t* out, float v) {
    uint32_t w = 0;
    // Copies the bit pattern, so the float comes back exactly as it was saved.
    std::memcpy(&w, &v, 4);
    putWord(out, w);
}
float floatAt(const uint8_t* in) {
    const uint32_t w = wordAt(in);
    float v = 0.0f;
    std::memcpy(&v, &w, 4);
    return v;
}

} // namespace
} // namespace sweepstate

std::size_t SweepPlugin::saveState(uint8_t* out, std::size_t capacity) const {
    using namespace sweepstate;
    // A null or too small buffer gets nothing written, and the result 0 says so.
    if (!out || capacity < kBytes) return 0;
    std::memcpy(out, kMagic, 4);
    putWord(out + 4, kVersion);
    putWord(out + 8, static_cast<uint32_t>(kBytes));
    putWord(out + 12, static_cast<uint32_t>(currentProgram()));
    for (int32_t p = 0; p < kNumPrograms; ++p) {
        uint8_t* at = out + kHeaderBytes + static_cast<std::size_t>(p) * kProgramBytes;
        // Clearing the field first gives the zero fill that loadState insists on; at most 23
        // characters follow, so a terminator remains.
        std::memset(at, 0, kNameBytes);
        std::memcpy(at, programs[p].name, strnlen(programs[p].name, kNameBytes - 1));
        for (int32_t index = 0; index < kNumParams; ++index) {
            // Only a host that broke the range could have stored such a value; what is written
            // must load again.
            float v = storedValueOf(p, index);
            // The negated test also catches NaN, which becomes 0 like a negative value.
            if (!(v >= 0.0f)) v = v > 1.0f ? 1.0f : 0.0f;
            if (v > 1.0f) v = 1.0f;
            putFloat(at + kNameBytes + 4 * static_cast<std::size_t>(index), v);
        }
    }
    // Must come last, since it covers every byte before it.
    putWord(out + kChecksumAt, crc32(out, kChecksumAt));
    return kBytes;
}

bool SweepPlugin::loadState(const uint8_t* data, std::size_t size) {
    using namespace sweepstate;
    // The exact length is settled before any read, so all the fixed offsets below lie inside the
    // data.
    if (!data || size != kBytes) return false;
    if (std::memcmp(data, kMagic, 4) != 0 || wordAt(data + 4) != kVersion ||
        wordAt(data + 8) != kBytes || wordAt(data + kChecksumAt) != crc32(data, kChecksumAt))
        return false;
    const uint32_t current = wordAt(data + 12);
    if (current >= static_cast<uint32_t>(kNumPrograms)) return false;
    // Everything is checked before anything is taken, so a refused state changes nothing.
    for (int32_t p = 0; p < kNumPrograms; ++p) {
        const uint8_t* at = data + kHeaderBytes + static_cast<std::size_t>(p) * kProgramBytes;
        // A name ends within its field and the rest is zeros, as a state is written: anything
        // else would load as one name and save as another.
        const auto* end = static_cast<const uint8_t*>(std::memchr(at, 0, kNameBytes));
        if (end == nullptr) return false;
        for (const uint8_t* b = end; b < at + kNameBytes; ++b)
            if (*b != 0) return false;
        for (int32_t index = 0; index < kNumParams; ++index) {
            const float v = floatAt(at + kNameBytes + 4 * static_cast<std::size_t>(index));
            // Written as a negation so that NaN is refused too.
            if (!(v >= 0.0f && v <= 1.0f)) return false;
        }
    }
    for (int32_t p = 0; p < kNumPrograms; ++p) {
        const uint8_t* at = data + kHeaderBytes + static_cast<std::size_t>(p) * kProgramBytes;
        // The name and the values go into the current program, so each program has to be selected
        // before it is filled.
        selectProgram(p);
        setProgramName(reinterpret_cast<const char*>(at));
        for (int32_t index = 0; index < kNumParams; ++index)
            setParameter(index, floatAt(at + kNameBytes + 4 * static_cast<std::size_t>(index)));
    }
    // The loop leaves program 31 current; this brings back the saved one.
    selectProgram(static_cast<int32_t>(current));
    return true;
}
