// What a host learns of a CLAP plug-in, as lines of text: its descriptor, ports, parameters and
// their texts, presets and the values they load, a saved state and a short render. The Linux
// tests write it for the Linux module and the Windows test host for the DLLs, so that the two
// are compared line by line.
#pragma once

#include "ClapHost.h"

#include <string>
#include <vector>

namespace clapreport {

// Empty, with a reason in error, when the plug-in cannot be driven that far.
std::vector<std::string> describe(const claphost::Module& module, claphost::Host& host,
                                  std::string& error);

} // namespace clapreport
