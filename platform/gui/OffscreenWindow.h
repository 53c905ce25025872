// The backend without a window system: a screen in memory. Tests and tools drive it as a person
// would drive a window (press, drag, release at frame coordinates), read what is on its screen
// and save it (savePng in PngFile.h).
//
// An editor gets one when the host gives no parent window:
//     editor->open(nullptr);
//     OffscreenWindow* screen = OffscreenWindow::of(editor->getFrame());
//     editor->idle();                    // the first idle paints the exposed window
//     screen->press({251, 55}); screen->drag({200, 55}); screen->release({200, 55});
//     CColor c = screen->screen().pixel(x, y);
// Like every backend it belongs to the window's thread.
#pragma once

#include "PlatformWindow.h"

#include <optional>
#include <vector>

class CFrame;

class OffscreenWindow final : public PlatformWindow {
public:
    // Starts exposed, as a freshly shown window is: the first handleEvents paints it all.
    OffscreenWindow(int32_t width, int32_t height, PlatformWindowListener& listener);

    // The frame's backend if it is an offscreen one, else null.
    static OffscreenWindow* of(const CFrame* frame);

    void present(const PixelSurface& picture, const CRect& area) override;
    // The screen takes the new size, black, and is exposed whole.
    bool resize(int32_t width, int32_t height) override;
    void handleEvents() override;
    uint64_t milliseconds() override;
    void* nativeHandle() const override { return nullptr; }

    // Mouse input at window coordinates (the panel's times the frame's factor), delivered at once.
    void press(CPoint where);
    void drag(CPoint where);
    void release(CPoint where);
    // As if the window system had lost area of the picture; painted at the next handleEvents.
    void expose(const CRect& area);
    // As if the user had changed the screen's density; reported at the next handleEvents.
    void changeScreenScale(float factor) { screenScale_ = factor; }

    // What has been put on the screen.
    const PixelSurface& screen() const { return screen_; }
    // Every area presented since the last clear, in order.
    const std::vector<CRect>& presented() const { return presented_; }
    void clearPresented() { presented_.clear(); }

    // From now on the clock stands at ms and moves only when set again.
    void setClock(uint64_t ms) { manualClock_ = ms; }

private:
    PlatformWindowListener& listener_;
    PixelSurface screen_;
    CRect exposed_;
    std::vector<CRect> presented_;
    std::optional<uint64_t> manualClock_;
    std::optional<float> screenScale_;
};
