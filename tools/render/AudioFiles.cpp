/*
 * Moves audio between files and per-channel buffers a block at a time, with interleaved frames in
 * between, as libsndfile wants them. A source only runs forwards, from a file or from a signal
 * held in memory, so the blocks a caller asks for must not add up to more than frames(). The sink
 * collects blocks and writes them in larger pieces through a temporary file's descriptor. Its
 * close() has to follow the last write: the destructor frees the handles but drops frames still
 * waiting. Failures arrive as RenderError.
 */
#include "AudioFiles.h"

#include "RenderError.h"
#include "TestSignal.h"
#include "Text.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Frames per read or write call: small host blocks would otherwise cost a call each.
constexpr std::size_t kIoFrames = 16384;

class FileSource : public AudioSource {
public:
    explicit FileSource(const std::string& path) : path_(path) {
        file_ = sf_open(path.c_str(), SFM_READ, &info_);
        if (!file_) throw RenderError(path + ": cannot read audio: " + sf_strerror(nullptr));
        if (info_.channels < 1 || info_.frames < 0 || info_.samplerate <= 0) {
            // The destructor doesn't run when the constructor throws, so the handle has to be
            // closed by hand here and below.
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
        for (std::size_t done = 0; done < n;) {
            // One call may span several refills: with 100 frames left and n at 512, it copies 100,
            // refills and copies the other 412.
            if (cursor_ == filled_) refill();
            const std::size_t take = std::min(n - done, filled_ - cursor_);
            for (std::size_t i = 0; i < take; ++i)
                for (std::size_t c = 0; c < ch; ++c)
                    into[c][done + i] = interleaved_[(cursor_ + i) * ch + c];
            cursor_ += take;
            done += take;
        }
    }

private:
    void refill() {
        const int64_t left = info_.frames - consumed_;
        // The last refill is usually shorter: 20000 frames come as 16384 and then 3616. With
        // nothing left, want is 0 and a further request throws instead of looping without
        // progress.
        const auto want = static_cast<std::size_t>(std::min<int64_t>(kIoFrames, left));
        interleaved_.resize(want * static_cast<std::size_t>(info_.channels));
        const sf_count_t got =
            want == 0 ? 0
                      : sf_readf_float(file_, interleaved_.data(), static_cast<sf_count_t>(want));
        if (want == 0 || got != static_cast<sf_count_t>(want))
            throw RenderError(path_ + ": the file ends before its stated length (damaged?)");
        consumed_ += got;
        cursor_ = 0;
        filled_ = want;
    }

    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    std::vector<float> interleaved_; // read ahead, whatever block size the plug-in is given
    std::size_t cursor_ = 0, filled_ = 0;
    int64_t consumed_ = 0;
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
    // A dot in a folder name is no extension: in out.d/take the dot comes before the slash, so ext
    // stays empty and the name is refused.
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
    // Created only after the format has been accepted, so a refused name or channel count leaves
    // no file behind.
    fd_ = pending_.create();
    if (fd_ < 0) throw RenderError(path + ": cannot write: " + std::strerror(errno));
    // SF_FALSE keeps the descriptor ours: sf_close() leaves it open, so each path that ends the
    // file has to close fd_ as well.
    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        ::close(fd_);
        throw RenderError(path + ": cannot write: " + sf_strerror(nullptr));
    }
    // Integer formats clip rather than wrap a plug-in's overs.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The float WAV's peak chunk carries the time of writing, so two renders of the same sound
    // would differ in their bytes; nobody reads it for anything else.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioSink::~AudioSink() {
    if (file_) sf_close(file_);
    if (fd_ >= 0) ::close(fd_);
}

// from must have as many channels as the constructor was told, since file_ divides the buffer into
// frames by that number.
void AudioSink::write(const Channels& from, std::size_t n) {
    const std::size_t ch = from.size();
    for (std::size_t done = 0; done < n;) {
        // Fills the buffer to its limit and not past it: with 16000 frames waiting and 512 coming,
        // 384 go in, the buffer is flushed and the other 128 start the next one.
        const std::size_t take = std::min(n - done, kIoFrames - buffered_);
        interleaved_.resize(kIoFrames * ch);
        for (std::size_t i = 0; i < take; ++i)
            for (std::size_t c = 0; c < ch; ++c)
                interleaved_[(buffered_ + i) * ch + c] = from[c][done + i];
        buffered_ += take;
        done += take;
        if (buffered_ == kIoFrames) flush();
    }
}

void AudioSink::flush() {
    if (buffered_ > 0 &&
        sf_writef_float(file_, interleaved_.data(), static_cast<sf_count_t>(buffered_)) !=
            static_cast<sf_count_t>(buffered_))
        throw RenderError(pending_.target() + ": cannot write (disk full?)");
    buffered_ = 0;
}

void AudioSink::close() {
    flush();
    // libsndfile may still have the header or a codec's last data to write at this point, which is
    // why the result counts.
    const int closed = sf_close(file_);
    // Both handles are cleared before the results are tested, so that the destructor doesn't close
    // them again when this throws.
    file_ = nullptr;
    const int released = ::close(fd_);
    fd_ = -1;
    if (closed != 0 || released != 0)
        throw RenderError(pending_.target() + ": cannot write (disk full?)");
}
