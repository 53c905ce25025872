/*
 * Hosts the panel in a window the host supplies and carries edits, repaints and size changes
 * between panel, controller and host. Attaching picks the scale, opens the panel and then starts
 * the idle callbacks; removal undoes this in reverse. User edits go to the controller first and
 * then to its component handler, while controller changes come back as row refreshes. The timer
 * drives both panel idling and the controller's pending deliveries, so both depend on the idle
 * registration following the window and the host's frame.
 */
#include "SweepView.h"

#include "platform/gui/EditorScale.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace swirlvst3 {

using namespace vst3;

namespace {

#if defined(_WIN32)
constexpr const char* kPlatformType = kPlatformTypeHWND;

// The timer's id is the view's own address, set in startIdle, so the cast back is valid only while
// the view lives; stopIdle kills the timer before the window goes.
void CALLBACK idleTimer(HWND, UINT, UINT_PTR id, DWORD) {
    reinterpret_cast<SweepView*>(id)->onTimer();
}
#else
constexpr const char* kPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

} // namespace

// The reference taken here keeps the controller alive as long as the view, which calls into it
// until its destructor ends.
SweepView::SweepView(SweepController& owner) : controller(owner), panel(*this, refreshed) {
    controller.addRef();
    controller.setView(this);
}

SweepView::~SweepView() {
    // Closing comes first because ending an open drag still reaches the host through the
    // controller's handler; the reference is dropped last.
    if (panel.getFrame()) removed();
    controller.setView(nullptr);
    controller.release();
}

tresult SweepView::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // FUnknown is answered through IPlugView, one fixed base among several, so repeated queries
    // give the same identity pointer.
    if (answer<FUnknown, IPlugView>(iid, obj) || answer<IPlugView>(iid, obj) ||
        answer<IPlugViewContentScaleSupport>(iid, obj) || answer<ITimerHandler>(iid, obj) ||
        answer<IEventHandler>(iid, obj))
        return kResultOk;
    return kNoInterface;
}

tresult SweepView::isPlatformTypeSupported(FIDString type) {
    return type && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult SweepView::attached(void* parent, FIDString type) {
    if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    if (panel.getFrame()) removed(); // attached twice: the first window goes
    refreshed.store(false);
    // The screen of the host's window may not be the one getSize asked of: a host that sized
    // its window from getSize then hears the size it should have.
    const bool sizeWasReported = scaleBeforeOpen.has_value();
    // Read before setScale below replaces the factor, as these are the dimensions getSize gave the
    // host.
    const int32_t reportedWidth = panel.scaledWidth(), reportedHeight = panel.scaledHeight();
    panel.setScale(editorScale(hostScale, parent));
    // Cleared even if opening then fails, so a later getSize without a window asks the screen
    // afresh.
    scaleBeforeOpen.reset();
    if (!panel.open(parent)) return kResultFalse;
    parentWindow = parent;
    startIdle();
    if (sizeWasReported && plugFrame &&
        (panel.scaledWidth() != reportedWidth || panel.scaledHeight() != reportedHeight)) {
        ViewRect size{0, 0, panel.scaledWidth(), panel.scaledHeight()};
        plugFrame->resizeView(this, &size);
    }
    return kResultOk;
}

tresult SweepView::removed() {
    // Must precede the close: on Windows stopIdle needs the panel's frame to find the window whose
    // timer it kills.
    stopIdle();
    // Ends a drag still under way, so that the host's gesture is closed.
    panel.close();
    parentWindow = nullptr;
    return kResultOk;
}

tresult SweepView::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    // Hosts ask before they make the window, some of them again and again: the screen is asked
    // once, not at every call.
    if (!panel.getFrame() && !scaleBeforeOpen) {
        scaleBeforeOpen = editorScaleBeforeOpen(hostScale);
        panel.setScale(*scaleBeforeOpen);
    }
    *size = ViewRect{0, 0, panel.scaledWidth(), panel.scaledHeight()};
    return kResultOk;
}

// The panel is a fixed bitmap at its factor; any other size is not taken.
tresult SweepView::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    // Only the extent counts, not the position: at factor 2 the panel is 558 x 1176, so a rect
    // from 10 to 568 across and 0 to 1176 down is accepted.
    return newSize->right - newSize->left == panel.scaledWidth() &&
                   newSize->bottom - newSize->top == panel.scaledHeight()
               ? kResultOk
               : kResultFalse;
}

tresult SweepView::checkSizeConstraint(ViewRect* rect) {
    if (!rect) return kInvalidArgument;
    // Keeps the top left corner and overwrites the other two edges, whatever size was proposed.
    rect->right = rect->left + panel.scaledWidth();
    rect->bottom = rect->top + panel.scaledHeight();
    return kResultTrue;
}

tresult SweepView::setContentScaleFactor(float factor) {
    hostScale = factor;
    if (panel.getFrame())
        rescale(editorScale(hostScale, parentWindow));
    else
        scaleBeforeOpen.reset(); // asked again at the next getSize
    return kResultOk;
}

void SweepView::screenScaleChanged(float factor) {
    rescale(editorScale(hostScale, factor));
}

void SweepView::rescale(float factor) {
    if (!panel.setScale(factor) || !plugFrame) return;
    ViewRect size{0, 0, panel.scaledWidth(), panel.scaledHeight()};
    plugFrame->resizeView(this, &size);
}

tresult SweepView::setFrame(IPlugFrame* newFrame) {
    // Registrations belong to the old run loop, so they are withdrawn before runLoop is replaced
    // and made again on the new one.
    if (panel.getFrame()) stopIdle();
    plugFrame = Ptr<IPlugFrame>::shared(newFrame);
    runLoop = query<IRunLoop>(newFrame);
    if (panel.getFrame()) startIdle();
    return kResultOk;
}

void SweepView::onTimer() {
    panel.idle();
    controller.deliverPending();
}

// Handles window events only; pending controller changes wait for the timer.
void SweepView::onFDIsSet(FileDescriptor) {
    panel.idle();
}

void SweepView::rowChanged(int32_t index) {
    panel.parameterChanged(index);
}

void SweepView::allChanged() {
    refreshed.store(false);
    for (int32_t index = 0; index < kNumParams; ++index)
        panel.parameterChanged(index);
}

float SweepView::shownValue(int32_t index) {
    return controller.shownValue(index);
}

// As a host control does: the controller takes the value, the host hears of it for the
// processor and its automation.
void SweepView::userChanged(int32_t index, float value) {
    // Indices serve directly as parameter IDs. Without a handler the controller still takes the
    // value, but the host is not told.
    controller.setParamNormalized(static_cast<ParamID>(index), value);
    if (IComponentHandler* h = controller.handler())
        h->performEdit(static_cast<ParamID>(index), value);
}

void SweepView::gestureBegan(int32_t index) {
    if (IComponentHandler* h = controller.handler()) h->beginEdit(static_cast<ParamID>(index));
}

void SweepView::gestureEnded(int32_t index) {
    if (IComponentHandler* h = controller.handler()) h->endEdit(static_cast<ParamID>(index));
}

// Safe to repeat, since the flags guard each registration and a failed one is tried again at the
// next call. Without an open panel, or a run loop outside Windows, nothing is registered and
// delivers() stays false.
void SweepView::startIdle() {
    CFrame* f = panel.getFrame();
    if (!f) return;
#if defined(_WIN32)
    if (!timerRegistered) {
        auto* window = static_cast<HWND>(f->platformWindow().nativeHandle());
        timerRegistered = window && SetTimer(window, reinterpret_cast<UINT_PTR>(this),
                                             static_cast<UINT>(kIdleMs), idleTimer) != 0;
    }
#else
    if (!runLoop) return;
    if (!timerRegistered) timerRegistered = runLoop->registerTimer(this, kIdleMs) == kResultOk;
    if (!handlerRegistered && f->eventFd() >= 0)
        handlerRegistered = runLoop->registerEventHandler(this, f->eventFd()) == kResultOk;
#endif
}

void SweepView::stopIdle() {
#if defined(_WIN32)
    if (timerRegistered)
        if (CFrame* f = panel.getFrame())
            KillTimer(static_cast<HWND>(f->platformWindow().nativeHandle()),
                      reinterpret_cast<UINT_PTR>(this));
#else
    if (runLoop) {
        if (handlerRegistered) runLoop->unregisterEventHandler(this);
        if (timerRegistered) runLoop->unregisterTimer(this);
    }
#endif
    // Cleared in every case, so the next startIdle registers anew.
    timerRegistered = handlerRegistered = false;
}

} // namespace swirlvst3
