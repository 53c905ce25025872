#include "Render.h"

#include "TestSignal.h"
#include "VstHost.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Audio {
    int sampleRate = 44100;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

Audio readInput(const std::string& path) {
    Audio audio;
    if (path.empty()) {
        StereoSignal s = makeTestSignal();
        audio.sampleRate = s.sampleRate;
        audio.channels = {std::move(s.left), std::move(s.right)};
        return audio;
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw RenderError(path + ": cannot read audio: " + sf_strerror(nullptr));
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> guard(f, sf_close);
    if (info.channels < 1 || info.frames < 0 || info.samplerate <= 0)
        throw RenderError(path + ": not a usable audio file");
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) *
                                   static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
    if (got != info.frames) throw RenderError(path + ": short read (file damaged?)");
    audio.sampleRate = info.samplerate;
    audio.channels.assign(static_cast<std::size_t>(info.channels),
                          std::vector<float>(static_cast<std::size_t>(info.frames)));
    for (sf_count_t n = 0; n < info.frames; ++n)
        for (int c = 0; c < info.channels; ++c)
            audio.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)] =
                interleaved[static_cast<std::size_t>(n * info.channels + c)];
    return audio;
}

std::string lower(std::string s) {
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(' ');
    auto e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int outputFormat(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const std::string ext = dot == std::string::npos ? "" : lower(path.substr(dot + 1));
    if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    if (ext == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    throw RenderError(path + ": unknown output format (use .wav, .flac, .aiff or .ogg)");
}

// The half-written file is removed if the process dies inside a plug-in.
char pendingPath[4096];

extern "C" void removePendingAndDie(int sig) {
    if (pendingPath[0]) unlink(pendingPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

class PendingFile {
public:
    explicit PendingFile(const std::string& target)
        : target_(target), temp_(target + ".part-" + std::to_string(getpid())) {
        if (temp_.size() >= sizeof pendingPath) throw RenderError(target + ": path too long");
        std::memcpy(pendingPath, temp_.c_str(), temp_.size() + 1);
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGINT, SIGTERM})
            std::signal(sig, removePendingAndDie);
    }
    ~PendingFile() {
        if (!committed_) unlink(temp_.c_str());
        pendingPath[0] = 0;
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    const std::string& temp() const { return temp_; }
    void commit() {
        if (std::rename(temp_.c_str(), target_.c_str()) != 0)
            throw RenderError(target_ + ": cannot write: " + std::strerror(errno));
        committed_ = true;
    }

private:
    std::string target_, temp_;
    bool committed_ = false;
};

void writeOutput(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = audio.sampleRate;
    info.channels = static_cast<int>(audio.channels.size());
    info.format = outputFormat(path);
    PendingFile pending(path);
    SNDFILE* f = sf_open(pending.temp().c_str(), SFM_WRITE, &info);
    if (!f) throw RenderError(path + ": cannot write: " + sf_strerror(nullptr));
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const std::size_t frames = audio.frames();
    std::vector<float> interleaved(frames * audio.channels.size());
    for (std::size_t n = 0; n < frames; ++n)
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            interleaved[n * audio.channels.size() + c] = audio.channels[c][n];
    const sf_count_t wrote =
        sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames));
    const int closed = sf_close(f);
    if (wrote != static_cast<sf_count_t>(frames) || closed != 0)
        throw RenderError(path + ": cannot write (disk full?)");
    pending.commit();
}

void applySettings(const vsthost::Plugin& plugin, const RenderOptions& options) {
    AEffect* e = plugin.effect();
    if (options.program >= 0) {
        if (options.program >= e->numPrograms)
            throw RenderError("--program " + std::to_string(options.program) +
                              ": the plug-in has programs 0 to " +
                              std::to_string(e->numPrograms - 1));
        plugin.dispatch(effSetProgram, 0, options.program);
    }
    for (const auto& [name, text] : options.settings) {
        int found = -1;
        for (int32_t i = 0; i < e->numParams && found < 0; ++i)
            if (lower(trimmed(plugin.parameterName(i))) == lower(trimmed(name))) found = i;
        if (found < 0) throw RenderError("--set " + name + ": the plug-in has no such parameter");
        char* end = nullptr;
        const float v = std::strtof(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !(v >= 0.0f && v <= 1.0f))
            throw RenderError("--set " + name + "=" + text + ": value must be a number 0 to 1");
        plugin.setParameter(found, v);
    }
}

Audio process(const vsthost::Plugin& plugin, const Audio& in, int blockSize) {
    AEffect* e = plugin.effect();
    const auto numIn = static_cast<std::size_t>(std::max(e->numInputs, 0));
    const auto numOut = static_cast<std::size_t>(e->numOutputs);
    const std::size_t frames = in.frames();
    const auto block = static_cast<std::size_t>(blockSize);

    Audio out;
    out.sampleRate = in.sampleRate;
    out.channels.assign(numOut, std::vector<float>(frames));
    // Scratch buffers of one block; the plug-in sees only these.
    std::vector<std::vector<float>> inBuf(std::max<std::size_t>(numIn, 1),
                                          std::vector<float>(block));
    std::vector<std::vector<float>> outBuf(numOut, std::vector<float>(block));
    std::vector<float*> inPtr, outPtr;
    for (auto& b : inBuf)
        inPtr.push_back(b.data());
    for (auto& b : outBuf)
        outPtr.push_back(b.data());
    const bool replacing = (e->flags & effFlagsCanReplacing) != 0;

    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(in.sampleRate));
    plugin.dispatch(effSetBlockSize, 0, blockSize);
    plugin.dispatch(effMainsChanged, 0, 1);
    for (std::size_t pos = 0; pos < frames; pos += block) {
        const std::size_t n = std::min(block, frames - pos);
        for (std::size_t c = 0; c < inBuf.size(); ++c) {
            // Mono files feed every input; extra file channels beyond the inputs are dropped.
            const auto& src = in.channels[std::min(c, in.channels.size() - 1)];
            std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(pos), n, inBuf[c].begin());
        }
        if (replacing) {
            plugin.processReplacing(inPtr.data(), outPtr.data(), static_cast<int32_t>(n));
        } else {
            for (auto& b : outBuf)
                std::fill(b.begin(), b.end(), 0.0f);
            plugin.process(inPtr.data(), outPtr.data(), static_cast<int32_t>(n));
        }
        for (std::size_t c = 0; c < numOut; ++c)
            std::copy_n(outBuf[c].begin(), n,
                        out.channels[c].begin() + static_cast<std::ptrdiff_t>(pos));
    }
    plugin.dispatch(effMainsChanged, 0, 0);
    return out;
}

} // namespace

void render(const RenderOptions& options) {
    if (options.outputPath.empty()) throw RenderError("no output file given");
    if (options.blockSize < 1 || options.blockSize > 65536)
        throw RenderError("--block " + std::to_string(options.blockSize) +
                          ": must be 1 to 65536 frames");
    outputFormat(options.outputPath); // refuse a bad name before any work
    struct stat inStat {}, outStat {};
    if (!options.inputPath.empty() && stat(options.inputPath.c_str(), &inStat) == 0 &&
        stat(options.outputPath.c_str(), &outStat) == 0 && inStat.st_dev == outStat.st_dev &&
        inStat.st_ino == outStat.st_ino)
        throw RenderError(options.outputPath + ": is the input file; choose another output");
    const Audio input = readInput(options.inputPath);

    std::string error;
    auto module = vsthost::Module::open(options.pluginPath, error);
    if (!module) throw RenderError(error);
    vsthost::Host host;
    host.sampleRate = static_cast<float>(input.sampleRate);
    host.blockSize = options.blockSize;
    auto plugin = vsthost::Plugin::create(*module, host, error);
    if (!plugin) throw RenderError(error);
    if (plugin->effect()->numOutputs < 1 || plugin->effect()->numOutputs > 64 ||
        plugin->effect()->numInputs > 64)
        throw RenderError(options.pluginPath + ": unusable channel counts");

    applySettings(*plugin, options);
    const Audio output = process(*plugin, input, options.blockSize);
    plugin.reset();
    writeOutput(options.outputPath, output);
}
