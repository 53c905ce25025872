// One render routine for the audio parity of the builds: the Linux test runs it in-process on
// the Linux module, the Windows test driver runs the same code on a DLL under Wine.
#pragma once

#include "VstHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace parity {

// A program selection or a parameter value, as it travels on the driver's command line.
struct Setting {
    bool isProgram = false;
    int32_t index = 0; // program number or parameter index
    float value = 0.0f;
};

// "program=N" or "INDEX=BITS" with the value's bit pattern in hex, so that a value reaches the
// DLL exactly as the Linux side set it.
std::string encode(const Setting& setting);
bool decode(const std::string& text, Setting& setting);

// Prepares the instance as a host would (rate, largest block, resume), applies the settings in
// order and renders interleaved stereo through processReplacing in an uneven pattern of blocks.
std::vector<float> render(const vsthost::Plugin& plugin, const std::vector<Setting>& settings,
                          const std::vector<float>& interleaved);

// Raw little-endian 32-bit floats, the only format both sides need.
bool readRaw(const std::string& path, std::vector<float>& samples);
bool writeRaw(const std::string& path, const std::vector<float>& samples);

} // namespace parity
