/*
 * Carries settings and audio between two processes without loss and renders them the same way on
 * either side. Settings become short texts for a command line and are parsed back, while samples
 * go through files of bare floats. The renderer sets up the plug-in, applies the settings in their
 * given order, then feeds the input through fixed scratch buffers in a repeating cycle of block
 * sizes. That cycle depends on nothing but the input's length, so two builds given the same input
 * see the same block boundaries.
 */
#include "ParityRender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace parity {

namespace {
// Uneven sizes, so that block-rate work (the Lfo-Add floors, the stage count) lands at
// different places than the per-sample sweep.
constexpr int32_t kBlockPattern[] = {512, 1, 37, 4096, 300, 64};
// Must be at least the largest entry of kBlockPattern: the scratch buffers in render() have this
// length, and the plug-in is told to expect no longer block.
constexpr int32_t kLargestBlock = 4096;
} // namespace

// Parameter 3 at 1.0f becomes "3=3f800000". The bits are copied rather than printed as a decimal,
// so no rounding can creep in.
std::string encode(const Setting& setting) {
    char text[48];
    if (setting.isProgram) {
        std::snprintf(text, sizeof text, "program=%d", static_cast<int>(setting.index));
    } else {
        uint32_t bits = 0;
        std::memcpy(&bits, &setting.value, sizeof bits);
        std::snprintf(text, sizeof text, "%d=%08lx", static_cast<int>(setting.index),
                      static_cast<unsigned long>(bits));
    }
    return text;
}

// The reverse of encode(). The setting is written only after the checks have passed, so a false
// return leaves the caller's value as it was.
bool decode(const std::string& text, Setting& setting) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq + 1 >= text.size()) return false;
    const std::string key = text.substr(0, eq), value = text.substr(eq + 1);
    char* end = nullptr;
    if (key == "program") {
        const long n = std::strtol(value.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so "12x" leaves *end at 'x' and is
        // refused.
        if (*end || n < 0 || n > 1000) return false;
        setting = {true, static_cast<int32_t>(n), 0.0f};
        return true;
    }
    const long index = std::strtol(key.c_str(), &end, 10);
    if (*end || index < 0 || index > 1000) return false;
    const unsigned long bits = std::strtoul(value.c_str(), &end, 16);
    // encode() pads the bits to eight digits, so a shorter or longer text is refused.
    if (*end || value.size() != 8) return false;
    const auto pattern = static_cast<uint32_t>(bits);
    setting = {false, static_cast<int32_t>(index), 0.0f};
    std::memcpy(&setting.value, &pattern, sizeof pattern);
    return true;
}

std::vector<float> render(const vsthost::Plugin& plugin, const std::vector<Setting>& settings,
                          const std::vector<float>& interleaved) {
    // Rate and block size are set while the plug-in is still suspended, and the settings follow
    // once it is resumed. Both sides must keep this order for their output to be comparable.
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(effSetBlockSize, 0, kLargestBlock);
    plugin.dispatch(effMainsChanged, 0, 1);
    for (const Setting& s : settings) {
        if (s.isProgram)
            plugin.dispatch(effSetProgram, 0, s.index);
        else
            plugin.setParameter(s.index, s.value);
    }

    // Two samples make a frame; an odd last sample is dropped, and the result is then one shorter
    // than the input.
    const std::size_t frames = interleaved.size() / 2;
    std::vector<float> inL(kLargestBlock), inR(kLargestBlock), outL(kLargestBlock),
        outR(kLargestBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    std::vector<float> result(frames * 2);
    std::size_t done = 0;
    // The last block is cut to what is left. One cycle is 5010 frames, so 10000 frames take a full
    // cycle, then 512, 1, 37, 4096 and 300, and finally 44 instead of 64.
    for (std::size_t b = 0; done < frames; ++b) {
        const std::size_t n = std::min<std::size_t>(
            static_cast<std::size_t>(kBlockPattern[b % std::size(kBlockPattern)]), frames - done);
        for (std::size_t i = 0; i < n; ++i) {
            inL[i] = interleaved[2 * (done + i)];
            inR[i] = interleaved[2 * (done + i) + 1];
        }
        plugin.processReplacing(in, out, static_cast<int32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            result[2 * (done + i)] = outL[i];
            result[2 * (done + i) + 1] = outR[i];
        }
        done += n;
    }
    plugin.dispatch(effMainsChanged, 0, 0);
    return result;
}

// Replaces the contents of samples, but leaves them alone if the file cannot be opened. An empty
// file succeeds with no samples; a read error returns false with whatever was read before it.
bool readRaw(const std::string& path, std::vector<float>& samples) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    samples.clear();
    float chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, sizeof(float), std::size(chunk), f)) > 0)
        samples.insert(samples.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool writeRaw(const std::string& path, const std::vector<float>& samples) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written =
        std::fwrite(samples.data(), sizeof(float), samples.size(), f) == samples.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered data may reach the disk only then.
    return std::fclose(f) == 0 && written;
}

} // namespace parity
