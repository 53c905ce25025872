/*
 * Collects exposed areas and a pending scale change until handleEvents passes them to the
 * listener, while mouse calls reach it at once. What comes back through present is clipped, copied
 * into the in-memory screen and logged.
 */
#include "OffscreenWindow.h"

#include "CFrame.h"

#include <utility>

OffscreenWindow::OffscreenWindow(int32_t width, int32_t height, PlatformWindowListener& listener)
    : listener_(listener), screen_(width, height), exposed_(screen_.bounds()) {}

OffscreenWindow* OffscreenWindow::of(const CFrame* frame) {
    return frame ? dynamic_cast<OffscreenWindow*>(&frame->platformWindow()) : nullptr;
}

void OffscreenWindow::present(const PixelSurface& picture, const CRect& area) {
    const CRect r = area.intersected(screen_.bounds());
    if (r.isEmpty()) return;
    screen_.copyFrom(picture, r);
    presented_.push_back(r);
}

bool OffscreenWindow::resize(int32_t width, int32_t height) {
    screen_ = PixelSurface(width, height);
    exposed_ = screen_.bounds();
    return true;
}

void OffscreenWindow::handleEvents() {
    // Reported ahead of the expose, so a resize made in answer is painted in this same call.
    if (screenScale_) listener_.platformScreenScaleChanged(*std::exchange(screenScale_, {}));
    if (exposed_.isEmpty()) return;
    const CRect area = exposed_;
    // Emptied before the call, so an area exposed during painting is kept for the next
    // handleEvents.
    exposed_ = CRect();
    listener_.platformExpose(area);
}

uint64_t OffscreenWindow::milliseconds() {
    if (manualClock_) return *manualClock_;
    return steadyMilliseconds();
}

void OffscreenWindow::press(CPoint where) {
    listener_.platformMouseDown(where);
}
void OffscreenWindow::drag(CPoint where) {
    listener_.platformMouseMoved(where);
}
void OffscreenWindow::release(CPoint where) {
    listener_.platformMouseUp(where);
}

void OffscreenWindow::expose(const CRect& area) {
    exposed_ = exposed_.united(area.intersected(screen_.bounds()));
}
