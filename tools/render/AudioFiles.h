// Audio in and out of the tool, a block at a time, so that a long file never has to fit in
// memory.
#pragma once

#include "Pending.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Channels = std::vector<std::vector<float>>;

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual int channels() const = 0;
    virtual int sampleRate() const = 0;
    virtual int64_t frames() const = 0;
    // Fills frames [0, n) of every channel of into with the next n frames.
    virtual void read(Channels& into, std::size_t n) = 0;
};

// The file at path, or the built-in test signal when path is empty.
std::unique_ptr<AudioSource> openSource(const std::string& path);

// The most channels the tool reads, writes or hands a plug-in.
constexpr int kMaxChannels = 64;

// The libsndfile format for an output name, by its extension; refuses names it cannot write.
int outputFormat(const std::string& path);

class AudioSink {
public:
    AudioSink(const std::string& path, int channels, int sampleRate);
    ~AudioSink();
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    void write(const Channels& from, std::size_t n);
    void close(); // the file is complete but still under its temporary name
    PendingFile& pending() { return pending_; }

private:
    void flush();

    PendingFile pending_;
    SNDFILE* file_ = nullptr;
    int fd_ = -1; // the temporary's, which file_ writes through
    std::vector<float> interleaved_;
    std::size_t buffered_ = 0; // frames waiting in interleaved_
};
