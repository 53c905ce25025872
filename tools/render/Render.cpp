/*
 * Renders one input through a plug-in chain and publishes the results together at the end.
 * render() checks the options, opens the source, builds the chain at the source's rate and channel
 * count, then moves fixed-size blocks from source to chain to sink, feeding spectrum recorders on
 * the way if a picture is wanted. Audio, picture and presets are held as pending files until one
 * commitAll() call, so an exception before it skips the commit. The path helpers and option checks
 * above it are also used by the batch render.
 */
#include "Render.h"

#include "AudioFiles.h"
#include "Chain.h"
#include "Pending.h"
#include "Progress.h"
#include "Spectrogram.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

// Compares device and inode, so two spellings of a path or a hard or symbolic link count as the
// same file. It is false when either path cannot be examined, so callers that compare two files
// not yet created also compare the strings.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// A dot counts as the start of an extension only after the last slash: "takes/a.wav" with "flac"
// becomes "takes/a-swirlgate.flac", while "v1.2/a" keeps its whole name before the suffix.
std::string renderedName(const std::string& input, const std::string& extension) {
    const auto dot = input.find_last_of('.');
    const auto slash = input.find_last_of('/');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return input.substr(0, hasExt ? dot : std::string::npos) + "-swirlgate." + extension;
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

void note(const RenderOptions& options, const std::string& text) {
    if (!options.quiet && !text.empty())
        std::fprintf(stderr, "swirlgate-render: note: %s\n", text.c_str());
}

} // namespace

// The taken list starts with the other files and grows with each accepted preset path, so a clash
// between two plug-ins, or between one plug-in's two saves, is caught as well.
void checkPresetFiles(const RenderOptions& o, const std::vector<std::string>& others) {
    std::vector<std::string> taken;
    for (const std::string& other : others)
        if (!other.empty()) taken.push_back(other);
    for (const PluginOptions& p : o.plugins) {
        const std::pair<const char*, const std::string*> saves[] = {{"--save-fxp", &p.saveFxpPath},
                                                                    {"--save-fxb", &p.saveFxbPath}};
        for (const auto& [option, path] : saves) {
            if (path->empty()) continue;
            for (const std::string& t : taken)
                if (*path == t || sameFile(*path, t))
                    throw RenderError(std::string(option) + " " + *path +
                                      ": another file of this run is written or read there");
            taken.push_back(*path);
        }
    }
}

void checkTail(const RenderOptions& o) {
    // The finiteness test is needed because NaN would pass both comparisons.
    if (!std::isfinite(o.tailSeconds) || o.tailSeconds < 0.0 || o.tailSeconds > 3600.0)
        throw RenderError("--tail: must be 0 to 3600 seconds");
}

namespace {

void checkOptions(const RenderOptions& o) {
    if (o.outputPath.empty()) throw RenderError("no output file given");
    checkTail(o);
    if (o.compare && o.spectrogramPath.empty())
        throw RenderError("--compare: needs --spectrogram FILE.png");
    outputFormat(o.outputPath); // refuse a bad name before any work
    if (!o.inputPath.empty() && sameFile(o.inputPath, o.outputPath))
        throw RenderError(o.outputPath + ": is the input file; choose another output");
    // The output need not exist yet, so equal names are tested as strings too; an input that can
    // be opened already exists, and sameFile() suffices for it.
    if (!o.spectrogramPath.empty()) {
        if (o.spectrogramPath == o.outputPath || sameFile(o.spectrogramPath, o.outputPath))
            throw RenderError("--spectrogram " + o.spectrogramPath + ": is the audio output");
        if (!o.inputPath.empty() && sameFile(o.spectrogramPath, o.inputPath))
            throw RenderError("--spectrogram " + o.spectrogramPath + ": is the input file");
    }
    checkPresetFiles(o, {o.outputPath, o.spectrogramPath, o.inputPath});
}

} // namespace

void render(const RenderOptions& options, RenderObserver* observer) {
    checkOptions(options);
    const std::unique_ptr<AudioSource> source = openSource(options.inputPath);
    const int rate = source->sampleRate();
    Chain chain(options, rate, source->channels());
    // An observer receives the notes even when quiet is set; quiet affects the direct printing
    // alone.
    for (const std::string& text : chain.notes())
        observer ? observer->note(text) : note(options, text);
    // Presets are taken before resume() and the first block, so they hold the plug-ins' state as
    // set up, not as left by processing.
    std::vector<std::unique_ptr<PendingFile>> presets;
    for (std::size_t i = 0; i < options.plugins.size() && !observer; ++i)
        chain.plugins()[i]->savePresets(options.plugins[i], presets);

    const auto block = static_cast<std::size_t>(options.blockSize);
    const int64_t inputFrames = source->frames();
    // The tail is rounded to whole frames: 0.5 s at 44.1 kHz adds 22050.
    const auto tailFrames = static_cast<int64_t>(std::llround(options.tailSeconds * rate));
    const int64_t total = inputFrames + tailFrames;

    AudioSink sink(options.outputPath, chain.outputs(), rate);
    std::optional<PendingFile> picture;
    std::optional<SpectrumRecorder> inputSpectra, outputSpectra;
    if (!options.spectrogramPath.empty()) {
        picture.emplace(options.spectrogramPath);
        // Find out now, not after the render, whether the picture can be written there.
        std::FILE* probe = std::fopen(picture->temp().c_str(), "wb");
        if (!probe)
            throw RenderError("--spectrogram " + options.spectrogramPath +
                              ": cannot write: " + std::strerror(errno));
        // The probe leaves an empty temporary file, which writeSpectrogram() later opens again and
        // overwrites.
        std::fclose(probe);
        if (options.compare) inputSpectra.emplace(rate, total, source->channels());
        outputSpectra.emplace(rate, total, chain.outputs());
    }

    Channels fileBlock(static_cast<std::size_t>(source->channels()), std::vector<float>(block));
    {
        // This scope ends the bar's life before the closing steps, and an exception inside it
        // clears the bar before the caller can print the message.
        Progress progress(total, rate, !observer && !options.quiet && Progress::stderrIsTerminal());
        chain.resume();
        for (int64_t pos = 0; pos < total;) {
            const auto n = static_cast<std::size_t>(
                std::min<int64_t>(static_cast<int64_t>(block), total - pos));
            // The part of this block that still has input; the rest is the tail's silence.
            const auto fromFile = static_cast<std::size_t>(
                std::clamp<int64_t>(inputFrames - pos, 0, static_cast<int64_t>(n)));
            if (fromFile > 0) source->read(fileBlock, fromFile);
            // Clearing from fromFile to the end also removes the previous block's samples, which
            // would otherwise sound again in the tail.
            for (auto& ch : fileBlock)
                std::fill(ch.begin() + static_cast<std::ptrdiff_t>(fromFile), ch.end(), 0.0f);
            const Channels& out = chain.process(fileBlock, n);
            sink.write(out, n);
            if (inputSpectra) inputSpectra->feed(fileBlock, n);
            if (outputSpectra) outputSpectra->feed(out, n);
            pos += static_cast<int64_t>(n);
            progress.update(pos);
            if (observer) observer->progressed(pos, rate);
        }
        progress.finish();
    }
    // Closing comes before the commit, so an error thrown here leaves the target files
    // unpublished.
    chain.close();
    sink.close();
    if (picture) {
        std::vector<SpectrogramPanel> panels;
        const std::string inName =
            options.inputPath.empty() ? "built-in test signal" : baseName(options.inputPath);
        // The input panel is pushed first because panels are drawn from top to bottom in this
        // order.
        if (inputSpectra) {
            inputSpectra->finish();
            panels.push_back({"input: " + inName, &*inputSpectra});
        }
        outputSpectra->finish();
        panels.push_back({"output: " + baseName(options.outputPath), &*outputSpectra});
        writeSpectrogram(*picture, panels);
    }

    // These are borrowed pointers; sink, picture and presets keep ownership and outlive the call.
    std::vector<PendingFile*> files = {&sink.pending()};
    if (picture) files.push_back(&*picture);
    for (const auto& p : presets)
        files.push_back(p.get());
    commitAll(files.data(), static_cast<int>(files.size()));
}
