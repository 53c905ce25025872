#include "AudioFiles.h"

#include "RenderError.h"
#include "TestSignal.h"
#include "Text.h"

#include <sndfile.h>

#include <algorithm>

namespace {

class FileSource : public AudioSource {
public:
    explicit FileSource(const std::string& path) : path_(path) {
        file_ = sf_open(path.c_str(), SFM_READ, &info_);
        if (!file_) throw RenderError(path + ": cannot read audio: " + sf_strerror(nullptr));
        if (info_.channels < 1 || info_.frames < 0 || info_.samplerate <= 0) {
            sf_close(file_);
            throw RenderError(path + ": not a usable audio file");
        }
        if (info_.channels > kMaxChannels) {
            sf_close(file_);
            throw RenderError(path + ": " + std::to_string(info_.channels) +
                              " channels; the tool reads at most " + std::to_string(kMaxChannels));
        }
    }
    ~FileSource() override { sf_close(file_); }
    int channels() const override { return info_.channels; }
    int sampleRate() const override { return info_.samplerate; }
    int64_t frames() const override { return info_.frames; }
    void read(Channels& into, std::size_t n) override {
        const auto ch = static_cast<std::size_t>(info_.channels);
        interleaved_.resize(n * ch);
        const sf_count_t got =
            sf_readf_float(file_, interleaved_.data(), static_cast<sf_count_t>(n));
        if (got != static_cast<sf_count_t>(n))
            throw RenderError(path_ + ": the file ends before its stated length (damaged?)");
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < ch; ++c)
                into[c][i] = interleaved_[i * ch + c];
    }

private:
    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    std::vector<float> interleaved_;
};

class SignalSource : public AudioSource {
public:
    SignalSource() : signal_(makeTestSignal()) {}
    int channels() const override { return 2; }
    int sampleRate() const override { return signal_.sampleRate; }
    int64_t frames() const override { return static_cast<int64_t>(signal_.left.size()); }
    void read(Channels& into, std::size_t n) override {
        const auto at = static_cast<std::ptrdiff_t>(pos_);
        std::copy_n(signal_.left.begin() + at, n, into[0].begin());
        std::copy_n(signal_.right.begin() + at, n, into[1].begin());
        pos_ += n;
    }

private:
    StereoSignal signal_;
    std::size_t pos_ = 0;
};

} // namespace

std::unique_ptr<AudioSource> openSource(const std::string& path) {
    if (path.empty()) return std::make_unique<SignalSource>();
    return std::make_unique<FileSource>(path);
}

int outputFormat(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string ext = hasExt ? lower(path.substr(dot + 1)) : "";
    if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    if (ext == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    throw RenderError(path + ": unknown output format (use .wav, .flac, .aiff or .ogg)");
}

AudioSink::AudioSink(const std::string& path, int channels, int sampleRate) : pending_(path) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = outputFormat(path);
    if (!sf_format_check(&info))
        throw RenderError(path + ": this format cannot hold " + std::to_string(channels) +
                          " channels at " + std::to_string(sampleRate) + " Hz");
    file_ = sf_open(pending_.temp().c_str(), SFM_WRITE, &info);
    if (!file_) throw RenderError(path + ": cannot write: " + sf_strerror(nullptr));
    // Integer formats clip rather than wrap a plug-in's overs.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioSink::~AudioSink() {
    if (file_) sf_close(file_);
}

void AudioSink::write(const Channels& from, std::size_t n) {
    const std::size_t ch = from.size();
    interleaved_.resize(n * ch);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < ch; ++c)
            interleaved_[i * ch + c] = from[c][i];
    if (sf_writef_float(file_, interleaved_.data(), static_cast<sf_count_t>(n)) !=
        static_cast<sf_count_t>(n))
        throw RenderError(pending_.target() + ": cannot write (disk full?)");
}

void AudioSink::close() {
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) throw RenderError(pending_.target() + ": cannot write (disk full?)");
}
