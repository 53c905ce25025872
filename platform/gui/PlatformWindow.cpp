/*
 * Chooses between the system's window and the offscreen one, and supplies the clock that backends
 * share.
 */
#include "PlatformWindow.h"

#include "OffscreenWindow.h"

#include <chrono>

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, int32_t width, int32_t height,
                                                     PlatformWindowListener& listener) {
    if (parent)
        if (auto window = createSystemWindow(parent, width, height, listener)) return window;
    return std::make_unique<OffscreenWindow>(width, height, listener);
}

uint64_t steadyMilliseconds() {
    using namespace std::chrono;
    // steady_clock never runs backwards, so a later reading is never smaller than an earlier one.
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
