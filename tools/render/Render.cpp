#include "Render.h"

#include "AudioFiles.h"
#include "Pending.h"
#include "Progress.h"
#include "Session.h"
#include "Spectrogram.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// How the channels of the file reach the plug-in's inputs.
class InputRouting {
public:
    InputRouting(int fileChannels, int pluginInputs) : file_(fileChannels), inputs_(pluginInputs) {}

    std::string note() const {
        if (inputs_ == 0) return "the plug-in takes no input; the input sets only the length";
        if (file_ > 1 && inputs_ == 1) return "the plug-in is mono; it hears the channels mixed";
        if (file_ > inputs_)
            return "the plug-in takes " + std::to_string(inputs_) + " inputs; channels " +
                   std::to_string(inputs_ + 1) + " to " + std::to_string(file_) +
                   " of the input are left out";
        if (file_ > 1 && file_ < inputs_)
            return "the plug-in takes " + std::to_string(inputs_) + " inputs; inputs " +
                   std::to_string(file_ + 1) + " to " + std::to_string(inputs_) + " get silence";
        return {};
    }

    // Frames [0, n) of to from frames [0, n) of from.
    void route(const Channels& from, Channels& to, std::size_t n) const {
        for (std::size_t c = 0; c < to.size() && static_cast<int>(c) < inputs_; ++c) {
            float* dst = to[c].data();
            if (file_ == 1) {
                std::copy_n(from[0].begin(), n, dst); // mono feeds every input
            } else if (inputs_ == 1) {
                const float scale = 1.0f / static_cast<float>(file_);
                for (std::size_t i = 0; i < n; ++i) {
                    float sum = 0.0f;
                    for (const auto& ch : from)
                        sum += ch[i];
                    dst[i] = sum * scale;
                }
            } else if (c < from.size()) {
                std::copy_n(from[c].begin(), n, dst);
            } else {
                std::fill_n(dst, n, 0.0f);
            }
        }
    }

private:
    int file_, inputs_;
};

// Suspends the plug-in however processing ends, as a host would before closing it.
struct Resumed {
    explicit Resumed(const vsthost::Plugin& p) : plugin(p) {
        plugin.dispatch(effMainsChanged, 0, 1);
    }
    ~Resumed() { plugin.dispatch(effMainsChanged, 0, 0); }
    Resumed(const Resumed&) = delete;
    Resumed& operator=(const Resumed&) = delete;
    const vsthost::Plugin& plugin;
};

void note(const RenderOptions& options, const std::string& text) {
    if (!options.quiet && !text.empty())
        std::fprintf(stderr, "swirlgate-render: note: %s\n", text.c_str());
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void checkOptions(const RenderOptions& o) {
    if (o.outputPath.empty()) throw RenderError("no output file given");
    if (!std::isfinite(o.tailSeconds) || o.tailSeconds < 0.0 || o.tailSeconds > 3600.0)
        throw RenderError("--tail: must be 0 to 3600 seconds");
    if (o.compare && o.spectrogramPath.empty())
        throw RenderError("--compare: needs --spectrogram FILE.png");
    outputFormat(o.outputPath); // refuse a bad name before any work
    if (!o.inputPath.empty() && sameFile(o.inputPath, o.outputPath))
        throw RenderError(o.outputPath + ": is the input file; choose another output");
    if (!o.spectrogramPath.empty()) {
        if (o.spectrogramPath == o.outputPath || sameFile(o.spectrogramPath, o.outputPath))
            throw RenderError("--spectrogram " + o.spectrogramPath + ": is the audio output");
        if (!o.inputPath.empty() && sameFile(o.spectrogramPath, o.inputPath))
            throw RenderError("--spectrogram " + o.spectrogramPath + ": is the input file");
    }
}

} // namespace

void render(const RenderOptions& options) {
    checkOptions(options);
    const std::unique_ptr<AudioSource> source = openSource(options.inputPath);
    const int rate = source->sampleRate();
    Session session(options, rate);
    const AEffect& e = session.effect();
    const bool replacing = (e.flags & effFlagsCanReplacing) != 0 && e.processReplacing;
    if (!replacing && !e.process)
        throw RenderError(session.path() + ": the plug-in has no audio entry point");
    if (e.numOutputs < 1) throw RenderError(session.path() + ": the plug-in has no outputs");

    const InputRouting routing(source->channels(), e.numInputs);
    note(options, routing.note());

    const auto block = static_cast<std::size_t>(options.blockSize);
    const int64_t inputFrames = source->frames();
    const auto tailFrames = static_cast<int64_t>(std::llround(options.tailSeconds * rate));
    const int64_t total = inputFrames + tailFrames;

    AudioSink sink(options.outputPath, e.numOutputs, rate);
    std::optional<PendingFile> picture;
    std::optional<SpectrumRecorder> inputSpectra, outputSpectra;
    if (!options.spectrogramPath.empty()) {
        picture.emplace(options.spectrogramPath);
        // Find out now, not after the render, whether the picture can be written there.
        std::FILE* probe = std::fopen(picture->temp().c_str(), "wb");
        if (!probe)
            throw RenderError("--spectrogram " + options.spectrogramPath +
                              ": cannot write: " + std::strerror(errno));
        std::fclose(probe);
        if (options.compare) inputSpectra.emplace(rate, total, source->channels());
        outputSpectra.emplace(rate, total, e.numOutputs);
    }

    Channels fileBlock(static_cast<std::size_t>(source->channels()), std::vector<float>(block));
    // Plug-ins without inputs still get a valid, silent buffer: some read it regardless.
    Channels inBlock(static_cast<std::size_t>(std::max(e.numInputs, 1)), std::vector<float>(block));
    Channels outBlock(static_cast<std::size_t>(e.numOutputs), std::vector<float>(block));
    std::vector<float*> inPtr, outPtr;
    for (auto& b : inBlock)
        inPtr.push_back(b.data());
    for (auto& b : outBlock)
        outPtr.push_back(b.data());

    {
        Progress progress(total, rate, !options.quiet && Progress::stderrIsTerminal());
        setCrashContext(session.path() + ": the plug-in crashed while processing");
        const Resumed resumed(session.plugin());
        for (int64_t pos = 0; pos < total;) {
            const auto n = static_cast<std::size_t>(
                std::min<int64_t>(static_cast<int64_t>(block), total - pos));
            // The part of this block that still has input; the rest is the tail's silence.
            const auto fromFile = static_cast<std::size_t>(
                std::clamp<int64_t>(inputFrames - pos, 0, static_cast<int64_t>(n)));
            if (fromFile > 0) source->read(fileBlock, fromFile);
            for (auto& ch : fileBlock)
                std::fill(ch.begin() + static_cast<std::ptrdiff_t>(fromFile), ch.end(), 0.0f);
            routing.route(fileBlock, inBlock, n);
            if (replacing) {
                session.plugin().processReplacing(inPtr.data(), outPtr.data(),
                                                  static_cast<int32_t>(n));
            } else {
                for (auto& b : outBlock)
                    std::fill(b.begin(), b.end(), 0.0f);
                session.plugin().process(inPtr.data(), outPtr.data(), static_cast<int32_t>(n));
            }
            sink.write(outBlock, n);
            if (inputSpectra) inputSpectra->feed(fileBlock, n);
            if (outputSpectra) outputSpectra->feed(outBlock, n);
            pos += static_cast<int64_t>(n);
            progress.update(pos);
        }
        progress.finish();
    }
    sink.close();
    if (picture) {
        std::vector<SpectrogramPanel> panels;
        const std::string inName =
            options.inputPath.empty() ? "built-in test signal" : baseName(options.inputPath);
        if (inputSpectra) {
            inputSpectra->finish();
            panels.push_back({"input: " + inName, &*inputSpectra});
        }
        outputSpectra->finish();
        panels.push_back({"output: " + baseName(options.outputPath), &*outputSpectra});
        writeSpectrogram(*picture, panels);
    }
    session.close();

    PendingFile* files[] = {&sink.pending(), picture ? &*picture : nullptr};
    commitAll(files, picture ? 2 : 1);
}
