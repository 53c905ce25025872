#include "CFrame.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "Views.h"

#include <utility>

CFrame::CFrame(const CRect& size, void* systemWindow, CFrameIdle* owner, float scale)
    : size_(0, 0, std::max(size.width(), 0), std::max(size.height(), 0)), owner_(owner),
      scale_(scaling::clampFactor(scale)), resolution_(scaling::variantFor(scale_)) {
    makePictures();
    window_ = createPlatformWindow(systemWindow, screenWidth(), screenHeight(), *this);
}

void CFrame::makePictures() {
    resolution_ = scaling::variantFor(scale_);
    // The old pictures go before the new ones come, so that a rescaled window never holds both.
    picture_ = PixelSurface();
    scaledPicture_ = PixelSurface();
    columns_ = {};
    rows_ = {};
    const int32_t width = size_.width() * resolution_, height = size_.height() * resolution_;
    if (scale_ != static_cast<float>(resolution_)) {
        const double ratio = static_cast<double>(scale_) / resolution_;
        columns_ = scaling::axisTaps(width, screenWidth(), ratio);
        rows_ = scaling::axisTaps(height, screenHeight(), ratio);
        scaledPicture_ = PixelSurface(screenWidth(), screenHeight());
    }
    picture_ = PixelSurface(width, height);
}

CDrawContext CFrame::drawing(const CRect& clip) {
    return CDrawContext(picture_, this, clip, resolution_);
}

bool CFrame::setScale(float scale) {
    const float factor = scaling::clampFactor(scale);
    if (factor == scale_) return false;
    if (!window_->resize(scaling::screenLength(size_.width(), factor),
                         scaling::screenLength(size_.height(), factor)))
        return false;
    scale_ = factor;
    makePictures();
    drawArea(size_);
    return true;
}

void CFrame::present(const PixelSurface& picture, const CRect& area) {
    if (scaledPicture_.width() == 0 || &picture != &picture_) {
        window_->present(picture, area);
        return;
    }
    // area is in picture_'s pixels, whole panel pixels of it; the screen pixels that show them.
    const int32_t r = resolution_;
    const CRect panelArea(area.left / r, area.top / r, (area.right + r - 1) / r,
                          (area.bottom + r - 1) / r);
    const CRect onScreen =
        scaling::toScreen(panelArea, scale_).intersected(scaledPicture_.bounds());
    if (onScreen.isEmpty()) return;
    scaling::scalePicture(picture_, scaledPicture_, columns_, rows_, onScreen);
    window_->present(scaledPicture_, onScreen);
}

CFrame::~CFrame() {
    mouseView_ = nullptr;
    // The views go while the window still exists; the window is closed last.
    views_.clear();
    if (background_) background_->forget();
    window_.reset();
}

void CFrame::setBackground(CBitmap* background) {
    // Remember comes before forget, so setting the same bitmap again cannot drop its count to zero
    // and delete it in between.
    if (background) background->remember();
    if (background_) background_->forget();
    background_ = background;
}

bool CFrame::addView(CView* view) {
    if (!view || view->getFrame()) return false;
    view->setFrame(this);
    views_.emplace_back(view);
    return true;
}

void CFrame::drawView(CView& view) {
    CDrawContext context = drawing(size_);
    view.paint(context);
    context.show(view.getViewSize());
}

void CFrame::drawArea(const CRect& area) {
    CDrawContext context = drawing(area);
    if (background_) context.drawBitmap(*background_, size_, {0, 0}, false);
    for (const auto& view : views_)
        if (!view->getViewSize().intersected(area).isEmpty()) view->paint(context);
    context.show(area);
}

void CFrame::handleEvents() {
    if (handlingEvents_) return;
    handlingEvents_ = true;
    window_->handleEvents();
    handlingEvents_ = false;
    // After the events, so that an owner that rescales the window does not do it from inside
    // the backend's own event loop.
    if (reportedScreenScale_ > 0.0f && owner_)
        owner_->screenScaleChanged(std::exchange(reportedScreenScale_, 0.0f));
}

void CFrame::beginTracking() {
    // Starts the interval at the press: tracking begun at 1000 gets its first idle at 1050 or
    // later.
    lastTrackingIdle_ = window_->milliseconds();
}

void CFrame::idleWhileTracking() {
    const uint64_t now = window_->milliseconds();
    // The owner's idle may lead back here, and inTrackingIdle_ stops it from nesting.
    if (now - lastTrackingIdle_ < kTrackingIdleInterval || inTrackingIdle_ || !owner_) return;
    lastTrackingIdle_ = now;
    inTrackingIdle_ = true;
    owner_->idle();
    inTrackingIdle_ = false;
}

void CFrame::platformMouseDown(CPoint onScreen) {
    const CPoint where = scaling::toPanel(onScreen, scale_);
    CView* pressed = nullptr;
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        if ((*it)->wantsMouse() && (*it)->getViewSize().contains(where)) {
            pressed = it->get();
            break;
        }
    CDrawContext context = drawing(size_);
    // A press while another view still holds the mouse: the window system lost the release
    // (the window was unmapped, another client grabbed the pointer). That drag ends where it
    // last was, so that its gesture closes before another begins. The same view pressed again
    // goes on with its own drag.
    if (mouseView_ && mouseView_ != pressed) {
        CView* lost = mouseView_;
        mouseView_ = nullptr;
        lost->mouseUp(context, lastMouse_);
    }
    mouseView_ = pressed;
    if (!mouseView_) return;
    lastMouse_ = where;
    mouseView_->mouseDown(context, where);
}

void CFrame::platformMouseMoved(CPoint onScreen) {
    if (!mouseView_) return;
    const CPoint where = scaling::toPanel(onScreen, scale_);
    lastMouse_ = where;
    CDrawContext context = drawing(size_);
    mouseView_->mouseMoved(context, where);
}

void CFrame::platformMouseUp(CPoint onScreen) {
    if (!mouseView_) return;
    const CPoint where = scaling::toPanel(onScreen, scale_);
    CView* view = mouseView_;
    mouseView_ = nullptr;
    CDrawContext context = drawing(size_);
    view->mouseUp(context, where);
}

void CFrame::platformExpose(const CRect& area) {
    drawArea(scaling::toPanel(area, scale_).intersected(size_));
}

void CFrame::platformScreenScaleChanged(float factor) {
    // Zero means nothing to report, so a factor that is not positive is stored as 1. A later
    // change before delivery replaces the earlier one.
    reportedScreenScale_ = factor > 0.0f ? factor : 1.0f;
}
