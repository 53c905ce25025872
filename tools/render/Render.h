#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct RenderOptions {
    std::string pluginPath;
    std::string inputPath; // empty: the built-in test signal
    std::string outputPath;
    int program = -1; // -1: leave the plug-in's current program
    std::vector<std::pair<std::string, std::string>> settings; // parameter name, value
    int blockSize = 512;
};

// Every failure the user must hear about, as one line.
struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Renders the input through the plug-in into the output file, which appears only when complete.
void render(const RenderOptions& options);
