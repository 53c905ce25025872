#include "SweepView.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace swirlvst3 {

using namespace vst3;

namespace {

#if defined(_WIN32)
constexpr const char* kPlatformType = kPlatformTypeHWND;

void CALLBACK idleTimer(HWND, UINT, UINT_PTR id, DWORD) {
    reinterpret_cast<SweepView*>(id)->onTimer();
}
#else
constexpr const char* kPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

} // namespace

SweepView::SweepView(SweepController& owner) : controller(owner), panel(*this, refreshed) {
    controller.addRef();
    controller.setView(this);
}

SweepView::~SweepView() {
    if (panel.getFrame()) removed();
    controller.setView(nullptr);
    controller.release();
}

tresult SweepView::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (answer<FUnknown, IPlugView>(iid, obj) || answer<IPlugView>(iid, obj) ||
        answer<ITimerHandler>(iid, obj) || answer<IEventHandler>(iid, obj))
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
    if (!panel.open(parent)) return kResultFalse;
    startIdle();
    return kResultOk;
}

tresult SweepView::removed() {
    stopIdle();
    // Ends a drag still under way, so that the host's gesture is closed.
    panel.close();
    return kResultOk;
}

tresult SweepView::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    *size = ViewRect{0, 0, panel.width(), panel.height()};
    return kResultOk;
}

// The panel is a fixed bitmap; any other size is not taken.
tresult SweepView::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    return newSize->right - newSize->left == panel.width() &&
                   newSize->bottom - newSize->top == panel.height()
               ? kResultOk
               : kResultFalse;
}

tresult SweepView::checkSizeConstraint(ViewRect* rect) {
    if (!rect) return kInvalidArgument;
    rect->right = rect->left + panel.width();
    rect->bottom = rect->top + panel.height();
    return kResultTrue;
}

tresult SweepView::setFrame(IPlugFrame* newFrame) {
    if (panel.getFrame()) stopIdle();
    plugFrame = Ptr<IPlugFrame>::shared(newFrame);
    runLoop = query<IRunLoop>(newFrame);
    if (panel.getFrame()) startIdle();
    return kResultOk;
}

void SweepView::onTimer() {
    panel.idle();
}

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
    timerRegistered = handlerRegistered = false;
}

} // namespace swirlvst3
