#pragma once

#include "VstHost.h"

#include <string>

// Loads a regular .fxb bank into the plug-in as a host does, program by program: select it,
// name it, set every value it holds (for ours Mix too, which only the plug-in's own default bank
// loader leaves alone); program 0 is current afterwards. A damaged bank, or one that does not
// fit the plug-in, is a RenderError and the plug-in is left untouched.
void loadBank(const vsthost::Plugin& plugin, const std::string& path);
