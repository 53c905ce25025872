#include "CFrame.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "Views.h"

CFrame::CFrame(const CRect& size, void* systemWindow, CFrameIdle* owner)
    : size_(0, 0, std::max(size.width(), 0), std::max(size.height(), 0)), owner_(owner),
      picture_(size_.width(), size_.height()),
      window_(createPlatformWindow(systemWindow, size_.width(), size_.height(), *this)) {}

CFrame::~CFrame() {
    mouseView_ = nullptr;
    views_.clear();
    if (background_) background_->forget();
    window_.reset();
}

void CFrame::setBackground(CBitmap* background) {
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
    CDrawContext context(picture_, window_.get(), picture_.bounds());
    view.paint(context);
    context.show(view.getViewSize());
}

void CFrame::drawArea(const CRect& area) {
    CDrawContext context(picture_, window_.get(), area);
    if (background_) context.drawBitmap(*background_, picture_.bounds(), {0, 0}, false);
    for (const auto& view : views_)
        if (!view->getViewSize().intersected(area).isEmpty()) view->paint(context);
    context.show(area);
}

void CFrame::handleEvents() {
    if (handlingEvents_) return;
    handlingEvents_ = true;
    window_->handleEvents();
    handlingEvents_ = false;
}

void CFrame::beginTracking() {
    lastTrackingIdle_ = window_->milliseconds();
}

void CFrame::idleWhileTracking() {
    const uint64_t now = window_->milliseconds();
    if (now - lastTrackingIdle_ < kTrackingIdleInterval || inTrackingIdle_ || !owner_) return;
    lastTrackingIdle_ = now;
    inTrackingIdle_ = true;
    owner_->idle();
    inTrackingIdle_ = false;
}

void CFrame::platformMouseDown(CPoint where) {
    CView* pressed = nullptr;
    for (auto it = views_.rbegin(); it != views_.rend(); ++it)
        if ((*it)->wantsMouse() && (*it)->getViewSize().contains(where)) {
            pressed = it->get();
            break;
        }
    CDrawContext context(picture_, window_.get(), picture_.bounds());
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

void CFrame::platformMouseMoved(CPoint where) {
    if (!mouseView_) return;
    lastMouse_ = where;
    CDrawContext context(picture_, window_.get(), picture_.bounds());
    mouseView_->mouseMoved(context, where);
}

void CFrame::platformMouseUp(CPoint where) {
    if (!mouseView_) return;
    CView* view = mouseView_;
    mouseView_ = nullptr;
    CDrawContext context(picture_, window_.get(), picture_.bounds());
    view->mouseUp(context, where);
}

void CFrame::platformExpose(const CRect& area) {
    drawArea(area.intersected(picture_.bounds()));
}
