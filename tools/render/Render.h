#pragma once

#include "RenderError.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct RenderOptions {
    std::string pluginPath;
    std::string inputPath; // empty: the built-in test signal
    std::string outputPath;
    std::string bankPath; // empty: the plug-in's own programs
    int program = -1;     // -1: leave the plug-in's current program
    std::vector<std::pair<std::string, std::string>> settings; // parameter name, value
    int blockSize = 512;
    double tailSeconds = 0.0;
    std::string spectrogramPath; // empty: no picture
    bool compare = false;        // the picture shows the input above the output
    bool quiet = false;          // no progress bar and no notes
};

// Renders the input through the plug-in into the output file (and the picture), which appear
// only when complete. Throws RenderError.
void render(const RenderOptions& options);

// Prints what a host's plug-in scanner would show, after the bank, program and settings of
// the options have been applied. Throws RenderError.
void listPlugin(const RenderOptions& options, std::FILE* out);
