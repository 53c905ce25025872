/*
 * Runs the effect as a JACK client: it registers two audio inputs, two audio outputs and a MIDI
 * input, and hands each block with its MIDI events to processLive. start must succeed before
 * connectToSystem is called, while stop returns at once when no client is held. JACK enters
 * through static callbacks that get the object back from the self pointer. Counts, sizes and flags
 * go into atomics for other threads to read, and the loss of the server also writes a byte to
 * wakeFd_.
 */
#include "LiveJack.h"

#include "plugin/SweepPlugin.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

// Closing here keeps JACK from calling back with a pointer to an object that is gone.
LiveJack::~LiveJack() {
    stop();
}

bool LiveJack::start(const std::string& name, std::string& error) {
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_) {
        error = (status & JackInvalidOption) || (status & JackNameNotUnique)
                    ? "JACK refused the client name " + name
                    : std::string("cannot reach the JACK server (is it running?)");
        return false;
    }
    // Not always the name asked for: without JackUseExactName the server may alter a taken name to
    // make it unique.
    clientName_ = jack_get_client_name(client_);
    static const char* const kIn[2] = {"in_1", "in_2"};
    static const char* const kOut[2] = {"out_1", "out_2"};
    for (int c = 0; c < 2; ++c) {
        audioIn_[c] =
            jack_port_register(client_, kIn[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        audioOut_[c] =
            jack_port_register(client_, kOut[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    }
    midiIn_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!audioIn_[0] || !audioIn_[1] || !audioOut_[0] || !audioOut_[1] || !midiIn_) {
        error = "JACK refused our ports";
        stop();
        return false;
    }
    bufferSize_.store(jack_get_buffer_size(client_));
    sampleRate_.store(jack_get_sample_rate(client_));
    // Callbacks are set before activation, because JACK does not take them on an active client and
    // onProcess, which needs the ports above, may run as soon as it is active.
    jack_set_process_callback(client_, onProcess, this);
    jack_set_buffer_size_callback(client_, onBufferSize, this);
    jack_set_sample_rate_callback(client_, onSampleRate, this);
    jack_set_xrun_callback(client_, onXrun, this);
    jack_on_info_shutdown(client_, onShutdown, this);
    if (jack_activate(client_) != 0) {
        error = "JACK would not start the client";
        stop();
        return false;
    }
    return true;
}

bool LiveJack::connectToSystem(std::string& error) {
    auto ports = [&](unsigned long flags) {
        return jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                              JackPortIsPhysical | flags);
    };
    // Directions are seen from JACK's side: the card's capture ports give out sound, so they are
    // outputs, and its playback ports are inputs.
    const char** capture = ports(JackPortIsOutput);
    const char** playback = ports(JackPortIsInput);
    std::string missing;
    for (int c = 0; c < 2; ++c) {
        // A mono card feeds both inputs, and hears both outputs mixed.
        const char* from =
            capture && capture[0] ? (capture[1] && c == 1 ? capture[1] : capture[0]) : nullptr;
        const char* to =
            playback && playback[0] ? (playback[1] && c == 1 ? playback[1] : playback[0]) : nullptr;
        if (!from || jack_connect(client_, from, jack_port_name(audioIn_[c])) != 0)
            missing = "capture";
        if (!to || jack_connect(client_, jack_port_name(audioOut_[c]), to) != 0)
            missing += missing.empty() ? "playback" : " and playback";
    }
    // from and to pointed into these arrays, so they are freed only after the loop.
    jack_free(capture);
    jack_free(playback);
    if (missing.empty()) return true;
    error = "--connect: no system " + missing + " ports to connect to";
    return false;
}

void LiveJack::stop() {
    if (!client_) return;
    // A client whose server is gone has nothing left to deactivate or close.
    if (!serverGone_.load()) {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    // Makes a second stop, such as the destructor's after a failed start, return at once.
    client_ = nullptr;
}

int LiveJack::onProcess(jack_nframes_t frames, void* self) {
    auto& link = *static_cast<LiveJack*>(self);
    if (link.watch_) link.watch_->entered();
    const int result = link.process(frames);
    if (link.watch_) link.watch_->left();
    return result;
}

int LiveJack::process(jack_nframes_t frames) {
    // Done for the first block only. The release store comes after firstFrame_, so a thread that
    // sees processing() true also reads the frame time stored here.
    if (!processed_.load(std::memory_order_relaxed)) {
        firstFrame_.store(jack_last_frame_time(client_), std::memory_order_relaxed);
        processed_.store(true, std::memory_order_release);
    }
    const float* in[2];
    float* out[2];
    for (int c = 0; c < 2; ++c) {
        in[c] = static_cast<const float*>(jack_port_get_buffer(audioIn_[c], frames));
        out[c] = static_cast<float*>(jack_port_get_buffer(audioOut_[c], frames));
    }
    void* midi = jack_port_get_buffer(midiIn_, frames);
    const uint32_t available = midi ? jack_midi_get_event_count(midi) : 0;
    // events_ has a fixed room of 512, so nothing is allocated for it here: of 600 messages, 512
    // are looked at and 88 are added to midiDropped_.
    const uint32_t count = std::min(available, kMaxEvents);
    if (available > count) midiDropped_.fetch_add(available - count, std::memory_order_relaxed);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, midi, i) != 0 || !event.buffer) continue;
        // kept moves on only for a readable message, so events_ has no gaps; a message longer than
        // e.data is cut to fit.
        LiveMidiEvent& e = events_[kept++];
        e.frame = event.time;
        e.size = static_cast<uint32_t>(std::min<std::size_t>(event.size, sizeof e.data));
        std::memcpy(e.data, event.buffer, e.size);
    }
    processLive(core_, in, out, frames, events_.data(), kept);
    return 0;
}

int LiveJack::onBufferSize(jack_nframes_t frames, void* self) {
    // The core takes any block size as it comes; the new size is only noted.
    static_cast<LiveJack*>(self)->bufferSize_.store(frames);
    return 0;
}

int LiveJack::onSampleRate(jack_nframes_t rate, void* self) {
    // The sweeps are counted in samples, so the effect needs nothing new at another rate.
    static_cast<LiveJack*>(self)->sampleRate_.store(rate);
    return 0;
}

int LiveJack::onXrun(void* self) {
    static_cast<LiveJack*>(self)->xruns_.fetch_add(1);
    return 0;
}

void LiveJack::onShutdown(jack_status_t, const char* reason, void* self) {
    // serverReason_ starts zeroed and at most 255 bytes are copied, so it stays terminated.
    auto& link = *static_cast<LiveJack*>(self);
    // Written before the flag, which the main loop reads it after.
    if (!link.serverGone_.load() && reason)
        std::strncpy(link.serverReason_, reason, sizeof link.serverReason_ - 1);
    // Set before the byte is written, so a loop woken by it finds serverGone() true.
    link.serverGone_.store(true);
    const char byte = 'j';
    [[maybe_unused]] const ssize_t n = write(link.wakeFd_, &byte, 1);
}
