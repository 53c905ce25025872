// The editor's window: owns its views and its backend window, keeps the window's picture, and
// routes the window system's events to the views.
#pragma once

#include "PixelSurface.h"
#include "PlatformWindow.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBitmap;
class CView;

// Whoever shows the frame (an editor of one plug-in format or another). While a control is
// dragged the toolkit keeps the window's own work going by calling its idle, as a host's timer
// would, since the host's calls may wait until the button comes up.
class CFrameIdle {
public:
    virtual ~CFrameIdle() = default;
    virtual void idle() = 0;
};

class CFrame final : private PlatformWindowListener {
public:
    // While a control is dragged the editor's idle runs at most this often.
    static constexpr uint64_t kTrackingIdleInterval = 50;

    // A child of systemWindow (see createPlatformWindow) of size's width and height. owner may
    // be null.
    CFrame(const CRect& size, void* systemWindow, CFrameIdle* owner);
    // Deletes the views, lets go of the background and closes the window.
    ~CFrame();
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

    // Remembers the bitmap (and forgets the one it replaces).
    void setBackground(CBitmap* background);
    // The frame owns view from now on and draws it above the views added before. A view that
    // another frame already holds is refused (and stays with its owner).
    bool addView(CView* view);

    const CRect& getViewSize() const { return size_; }
    PlatformWindow& platformWindow() const { return *window_; }
    // See PlatformWindow::eventFd.
    int eventFd() const { return window_->eventFd(); }
    // What has been drawn so far; a backend shows parts of it.
    const PixelSurface& picture() const { return picture_; }
    std::size_t viewCount() const { return views_.size(); }

    // Paints view into the picture and shows it at once.
    void drawView(CView& view);
    // Paints the background and every view within area, and shows it.
    void drawArea(const CRect& area);

    // Delivers the window system's pending events. A call from inside event handling (a drag
    // that runs the editor's idle) returns at once.
    void handleEvents();

    // For a control that follows the mouse.
    void beginTracking();
    void idleWhileTracking();

private:
    void platformMouseDown(CPoint where) override;
    void platformMouseMoved(CPoint where) override;
    void platformMouseUp(CPoint where) override;
    void platformExpose(const CRect& area) override;

    CRect size_;
    CFrameIdle* owner_;
    CBitmap* background_ = nullptr;
    std::vector<std::unique_ptr<CView>> views_;
    PixelSurface picture_;
    std::unique_ptr<PlatformWindow> window_;
    CView* mouseView_ = nullptr; // the view the button went down on, until it comes up
    CPoint lastMouse_{};         // where mouseView_ last heard of the mouse
    bool handlingEvents_ = false;
    bool inTrackingIdle_ = false;
    uint64_t lastTrackingIdle_ = 0;
};
