#pragma once

#include "RenderError.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// One plug-in of the chain and what is done to it before audio runs, in the order a host
// applies it: bank, program, preset file, settings; then the preset files it is saved to.
struct PluginOptions {
    std::string path;
    std::string bankPath; // empty: the plug-in's own programs
    int program = -1;     // -1: leave the plug-in's current program
    std::string preset;   // empty: none; else a program's name, an LV2 preset's label or URI
    std::string fxpPath;  // empty: no preset loaded into the current program
    std::vector<std::pair<std::string, std::string>> settings; // parameter name, value
    std::string saveFxpPath, saveFxbPath;                      // empty: not saved
};

struct RenderOptions {
    std::vector<PluginOptions> plugins; // in signal order; at least one
    std::string inputPath;              // empty: the built-in test signal
    std::string outputPath;
    int blockSize = 512;
    double tailSeconds = 0.0;
    std::string spectrogramPath; // empty: no picture
    bool compare = false;        // the picture shows the input above the output
    bool quiet = false;          // no progress bar and no notes
};

// What a batch hears from each of its renders; a render on its own draws its own bar and
// prints its own notes instead.
class RenderObserver {
public:
    virtual ~RenderObserver() = default;
    virtual void note(const std::string& text) = 0;
    virtual void progressed(int64_t framesDone, int sampleRate) = 0;
};

// Renders the input through the chain into the output file (and the picture and any preset
// files), which appear only when all are complete. Throws RenderError. With an observer the
// preset files are left to the caller.
void render(const RenderOptions& options, RenderObserver* observer = nullptr);

// Prints what a host's plug-in scanner would show of each plug-in of the chain, after its bank,
// program, preset and settings have been applied, and writes the preset files it is saved to.
// Throws RenderError.
void listPlugins(const RenderOptions& options, std::FILE* out);

// Renders every input into outDir as <name>-swirlgate.<extension>, jobs files at once, each
// through a chain of its own; a file that fails is reported in one line and the rest go on.
// Returns the exit status: 0, or 2 when any file failed. Throws RenderError only for what stops
// the whole batch before any file is rendered.
int renderBatch(const RenderOptions& options, const std::vector<std::string>& inputs,
                const std::string& outDir, const std::string& extension, int jobs);

// Shared by the single and the batch render.
bool sameFile(const std::string& a, const std::string& b);
// Refuses a preset file that is named twice or that is one of the others (outputs, inputs).
void checkPresetFiles(const RenderOptions& options, const std::vector<std::string>& others);
// --tail within 0 to 3600 seconds, or a RenderError.
void checkTail(const RenderOptions& options);
// The input's name without its extension, then -swirlgate.EXTENSION, in the input's folder.
std::string renderedName(const std::string& input, const std::string& extension);
std::string baseName(const std::string& path);
