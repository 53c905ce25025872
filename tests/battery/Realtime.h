// Marks where the battery stands in for a host's audio or automation thread, so that the
// realtime category can fail any allocation, lock, wait, sleep or I/O the module makes there.
#pragma once

#include "RealtimeWatch.h"

namespace battery {

// For the length of one call into the module that hosts make from their audio or automation
// threads. The battery's calls through the host library are marked for it (Realtime.cpp); calls
// it makes straight through an AEffect record mark themselves with this.
class AudioCall {
public:
    explicit AudioCall(int entry) {
        armed_ = !onWindowThread();
        if (armed_) rtwatch_enter(entry);
    }
    ~AudioCall() {
        if (armed_) rtwatch_leave();
    }
    AudioCall(const AudioCall&) = delete;
    AudioCall& operator=(const AudioCall&) = delete;

    // Whether this thread holds an open editor: what it calls there is window work, which may
    // paint and talk to the window system.
    static bool onWindowThread();

private:
    bool armed_;
};

// While alive, this thread is the editor's window thread.
class WindowThread {
public:
    WindowThread();
    ~WindowThread();
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;
};

} // namespace battery
