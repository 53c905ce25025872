// Audio that never pauses and automation at random, each on a thread of its own, against one
// instance's record, while the calling thread plays the host's window thread.
#pragma once

#include "Battery.h"

#include <atomic>
#include <thread>

namespace battery {

class Background {
public:
    // automatedRows: the parameters the automation thread sets (with now and then an index no
    // parameter has).
    Background(AEffect* effect, uint32_t seed, std::vector<int32_t> automatedRows);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Returns once audio has moved on by this many blocks, so that what the caller does next
    // overlaps real processing; false if the audio thread stalled.
    bool letAudioRun(uint64_t blocks);
    // Stops both threads and records what they did and whether any output was not finite.
    void finish(Tally& t, const char* phase);

private:
    void streamAudio(uint32_t seed);
    void automate(uint32_t seed);
    void stop();

    AEffect* effect_;
    std::vector<int32_t> rows_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> audioBlocks_{0};
    std::atomic<uint64_t> audioNotFinite_{0};
    std::atomic<uint64_t> automated_{0};
    bool stalled_ = false;
    std::thread audio_;
    std::thread automation_;
};

// The rows a drag moves and the rows the automation thread sets, apart, so that a handle stays
// where the window thread last saw it. The engine moves 4..10 by itself.
inline const std::vector<int32_t> kDraggedRows{1, 3, 11, 13};
inline const std::vector<int32_t> kAutomatedRows{0, 2, 4, 5, 6, 7, 8, 9, 10, 12};

// Drags sliders of an editor opened offscreen, 'cycles' times, with Background running.
void runDrags(Context& ctx, Tally& t, int cycles);

// The same with the module's editor in a real X11 window, where the battery has one.
void runWindowedEditor(Context& ctx, Tally& t, int cycles);

} // namespace battery
