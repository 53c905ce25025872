// The live program's JACK client: two audio inputs, two audio outputs and a MIDI input, the
// core inside the process callback. JACK's other events are only counted or marked here, on
// the threads JACK calls them on; the program's main loop reads them and acts.
#pragma once

#include "LiveProcessor.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

class SweepPlugin;

// Around each process callback, for a watch over what the audio thread does (the tests').
class ProcessWatch {
public:
    virtual void entered() = 0;
    virtual void left() = 0;

protected:
    ~ProcessWatch() = default;
};

class LiveJack {
public:
    // wakeFd: written one byte ('j') when the server goes away, so a main loop waiting on its
    // other end wakes up.
    LiveJack(SweepPlugin& core, int wakeFd, ProcessWatch* watch = nullptr)
        : core_(core), wakeFd_(wakeFd), watch_(watch) {}
    ~LiveJack();
    LiveJack(const LiveJack&) = delete;
    LiveJack& operator=(const LiveJack&) = delete;

    // Opens the client under name and starts processing; false with one line in error.
    bool start(const std::string& name, std::string& error);
    // The system's first two capture ports to our inputs, our outputs to its first two
    // playback ports; false with one line in error for what could not be connected.
    bool connectToSystem(std::string& error);
    // Ends processing and closes the client; after the server went away, only forgets it.
    void stop();

    bool serverGone() const { return serverGone_.load(); }
    // What the server said as it went, possibly nothing.
    const char* serverReason() const { return serverReason_; }
    uint64_t xruns() const { return xruns_.load(); }
    uint32_t bufferSize() const { return bufferSize_.load(); }
    uint32_t sampleRate() const { return sampleRate_.load(); }
    // JACK's frame time at the start of the first block processed; 0 until then.
    uint32_t firstFrame() const { return firstFrame_.load(); }
    bool processing() const { return processed_.load(); }
    // MIDI messages that did not fit in a block's room and were dropped.
    uint64_t midiDropped() const { return midiDropped_.load(); }
    const std::string& clientName() const { return clientName_; }

private:
    static int onProcess(jack_nframes_t frames, void* self);
    static int onBufferSize(jack_nframes_t frames, void* self);
    static int onSampleRate(jack_nframes_t rate, void* self);
    static int onXrun(void* self);
    static void onShutdown(jack_status_t code, const char* reason, void* self);
    int process(jack_nframes_t frames);

    // More MIDI messages than a player's gear sends in one block.
    static constexpr uint32_t kMaxEvents = 512;

    SweepPlugin& core_;
    int wakeFd_;
    ProcessWatch* watch_;
    jack_client_t* client_ = nullptr;
    std::array<jack_port_t*, 2> audioIn_{}, audioOut_{};
    jack_port_t* midiIn_ = nullptr;
    std::array<LiveMidiEvent, kMaxEvents> events_{};
    std::string clientName_;
    char serverReason_[256] = {};
    std::atomic<bool> serverGone_{false};
    std::atomic<bool> processed_{false};
    std::atomic<uint64_t> xruns_{0}, midiDropped_{0};
    std::atomic<uint32_t> bufferSize_{0}, sampleRate_{0}, firstFrame_{0};
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
};
