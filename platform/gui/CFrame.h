// The editor's window: owns its views and its backend window, keeps the window's picture, and
// routes the window system's events to the views.
//
// Views and everything the frame is asked in (sizes, areas) are in panel pixels, the size the
// panel is laid out at. The window shows the panel times the frame's scale factor. The frame
// composes its picture at the resolution of the bitmaps' variant for that factor (1, 2 or 3
// times the panel's, scaling::variantFor), so that art and text are drawn as finely as they were
// painted; where the factor is not that resolution it filters the picture on its way to the
// window. It maps the window's mouse positions and exposed areas back to panel pixels.
#pragma once

#include "CDrawContext.h"
#include "PixelSurface.h"
#include "PlatformWindow.h"
#include "ScaledPicture.h"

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
    // The window system's density changed while the window was open (systemScaleFactor's new
    // answer), reported from the frame's handleEvents once the events are done; the frame's
    // own factor stays until setScale changes it.
    virtual void screenScaleChanged(float /*factor*/) {}
};

class CFrame final : private PlatformWindowListener, private PictureScreen {
public:
    // While a control is dragged the editor's idle runs at most this often.
    static constexpr uint64_t kTrackingIdleInterval = 50;

    // A child of systemWindow (see createPlatformWindow) of size's width and height times scale
    // (clamped, see scaling::clampFactor). owner may be null.
    CFrame(const CRect& size, void* systemWindow, CFrameIdle* owner, float scale = 1.0f);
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
    // What has been drawn so far, at resolution() times the panel's size; the window shows it
    // as it is where that is the factor, else filtered to the factor.
    const PixelSurface& picture() const { return picture_; }
    // The variant the frame composes from: scaling::variantFor(getScale()).
    int32_t resolution() const { return resolution_; }

    float getScale() const { return scale_; }
    // The window's size: the view size times the factor, rounded.
    int32_t screenWidth() const { return scaling::screenLength(size_.width(), scale_); }
    int32_t screenHeight() const { return scaling::screenLength(size_.height(), scale_); }
    // Resizes the window to the new factor (clamped) and paints it all. False when the factor
    // is the one the frame has, or the window system refused the size (the factor then stays).
    bool setScale(float scale);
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
    void platformScreenScaleChanged(float factor) override;
    // What every drawing context shows through: scaled on its way to the window.
    void present(const PixelSurface& picture, const CRect& area) override;
    void makePictures();
    CDrawContext drawing(const CRect& clip);

    CRect size_;
    CFrameIdle* owner_;
    CBitmap* background_ = nullptr;
    std::vector<std::unique_ptr<CView>> views_;
    float scale_;
    int32_t resolution_;
    PixelSurface picture_;
    // The window's picture and how its pixels sample picture_; empty where the factor is the
    // resolution, and the window shows picture_ itself.
    PixelSurface scaledPicture_;
    scaling::AxisTaps columns_;
    scaling::AxisTaps rows_;
    std::unique_ptr<PlatformWindow> window_;
    CView* mouseView_ = nullptr; // the view the button went down on, until it comes up
    CPoint lastMouse_{};         // where mouseView_ last heard of the mouse
    bool handlingEvents_ = false;
    bool inTrackingIdle_ = false;
    float reportedScreenScale_ = 0.0f; // 0: nothing to report
    uint64_t lastTrackingIdle_ = 0;
};
