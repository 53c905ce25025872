#pragma once

#include "VstHost.h"

#include <string>

// Loads a regular .fxb bank into the plug-in as a host does, program by program: select it,
// name it, set its values; program 0 is current afterwards. A bank that the bank tool's reader
// refuses, or that does not fit the plug-in, is a RenderError and the plug-in is left untouched.
void loadBank(const vsthost::Plugin& plugin, const std::string& path);
