#include "SweepClapEditor.h"

#include "clap/SweepClapPlugin.h"
#include "platform/gui/EditorScale.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

SweepClapEditor* editorOf(const clap::Plugin* plugin) {
    return SweepClapPlugin::from(plugin)->editor();
}

struct GuiCalls {
    static bool CLAPCALL apiSupported(const clap::Plugin* p, const char* api, bool floating) {
        return editorOf(p)->apiSupported(api, floating);
    }
    static bool CLAPCALL preferredApi(const clap::Plugin*, const char** api, bool* floating) {
        if (api) *api = SweepClapEditor::windowApi();
        if (floating) *floating = false;
        return api != nullptr;
    }
    static bool CLAPCALL create(const clap::Plugin* p, const char* api, bool floating) {
        return editorOf(p)->create(api, floating);
    }
    static void CLAPCALL destroy(const clap::Plugin* p) { editorOf(p)->destroy(); }
    static bool CLAPCALL setScale(const clap::Plugin* p, double factor) {
        return editorOf(p)->setScale(factor);
    }
    static bool CLAPCALL getSize(const clap::Plugin* p, uint32_t* width, uint32_t* height) {
        if (!width || !height) return false;
        editorOf(p)->size(*width, *height);
        return true;
    }
    // The panel is a bitmap at its factor: the one size there is comes from the factor, never
    // from the user's dragging.
    static bool CLAPCALL canResize(const clap::Plugin*) { return false; }
    static bool CLAPCALL resizeHints(const clap::Plugin*, clap::GuiResizeHints*) { return false; }
    static bool CLAPCALL adjustSize(const clap::Plugin* p, uint32_t* width, uint32_t* height) {
        if (!width || !height) return false;
        uint32_t w = 0, h = 0;
        editorOf(p)->size(w, h);
        const bool fits = *width == w && *height == h;
        *width = w;
        *height = h;
        return fits;
    }
    static bool CLAPCALL setSize(const clap::Plugin* p, uint32_t width, uint32_t height) {
        uint32_t w = 0, h = 0;
        editorOf(p)->size(w, h);
        return w == width && h == height;
    }
    static bool CLAPCALL setParent(const clap::Plugin* p, const clap::Window* window) {
        return editorOf(p)->setParent(window);
    }
    static bool CLAPCALL setTransient(const clap::Plugin*, const clap::Window*) { return false; }
    static void CLAPCALL suggestTitle(const clap::Plugin*, const char*) {}
    static bool CLAPCALL show(const clap::Plugin* p) { return editorOf(p)->show(); }
    static bool CLAPCALL hide(const clap::Plugin* p) { return editorOf(p)->hide(); }

    static void CLAPCALL onTimer(const clap::Plugin* p, clap::Id id) { editorOf(p)->onTimer(id); }
    static void CLAPCALL onFd(const clap::Plugin* p, int fd, uint32_t) { editorOf(p)->onFd(fd); }
};

const clap::PluginGui kGui{
    &GuiCalls::apiSupported, &GuiCalls::preferredApi, &GuiCalls::create,    &GuiCalls::destroy,
    &GuiCalls::setScale,     &GuiCalls::getSize,      &GuiCalls::canResize, &GuiCalls::resizeHints,
    &GuiCalls::adjustSize,   &GuiCalls::setSize,      &GuiCalls::setParent, &GuiCalls::setTransient,
    &GuiCalls::suggestTitle, &GuiCalls::show,         &GuiCalls::hide};
const clap::PluginTimerSupport kTimer{&GuiCalls::onTimer};
const clap::PluginPosixFdSupport kPosixFd{&GuiCalls::onFd};

} // namespace

SweepClapEditor::SweepClapEditor(SweepClapPlugin& effect, std::atomic<bool>& refreshed)
    : effect_(effect), panel_(*this, refreshed) {}

SweepClapEditor::~SweepClapEditor() {
    // A host may destroy the plug-in with its window still open.
    destroy();
}

const char* SweepClapEditor::windowApi() {
#if defined(_WIN32)
    return clap::kWindowApiWin32;
#else
    return clap::kWindowApiX11;
#endif
}

const void* SweepClapEditor::extension(const char* id) const {
    if (std::strcmp(id, clap::kExtGui) == 0) return &kGui;
    if (std::strcmp(id, clap::kExtTimerSupport) == 0) return &kTimer;
#if !defined(_WIN32)
    if (std::strcmp(id, clap::kExtPosixFdSupport) == 0) return &kPosixFd;
#endif
    return nullptr;
}

bool SweepClapEditor::apiSupported(const char* api, bool floating) const {
    return api && !floating && std::strcmp(api, windowApi()) == 0;
}

bool SweepClapEditor::create(const char* api, bool floating) {
    if (!apiSupported(api, floating)) return false;
    if (created_) closeWindow(); // a second create without a destroy starts over
    created_ = true;
    return true;
}

void SweepClapEditor::destroy() {
    closeWindow();
    created_ = false;
}

bool SweepClapEditor::setParent(const clap::Window* window) {
    if (!created_ || !window || !window->api || std::strcmp(window->api, windowApi()) != 0)
        return false;
#if defined(_WIN32)
    void* parent = window->win32;
#else
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window->x11));
#endif
    if (!parent) return false;
    // The host's window may be on another screen than the one the size was answered for (or
    // than the window before it was on): a host that sized its window from what it heard then
    // hears the size it should have.
    const bool sizeWasAnswered = scaleBeforeOpen_.has_value() || panel_.getFrame();
    closeWindow();
    const int32_t answeredWidth = panel_.scaledWidth(), answeredHeight = panel_.scaledHeight();
    panel_.setScale(editorScale(hostScale_, parent));
    scaleBeforeOpen_.reset();
    windowOpen_.store(true, std::memory_order_release);
    CFrame* frame = panel_.open(parent);
    if (!frame) {
        windowOpen_.store(false, std::memory_order_release);
        return false;
    }
    parent_ = parent;
    if (sizeWasAnswered &&
        (panel_.scaledWidth() != answeredWidth || panel_.scaledHeight() != answeredHeight))
        requestResize();

    const clap::Host* host = effect_.host();
    if (const clap::HostTimerSupport* timer = effect_.hostTimer()) {
        clap::Id id = clap::kInvalidId;
        if (timer->registerTimer(host, kIdleMilliseconds, &id)) timer_ = id;
    }
    if (const clap::HostPosixFdSupport* watch = effect_.hostPosixFd()) {
        const int fd = frame->eventFd();
        if (fd >= 0 && watch->registerFd(host, fd, clap::kPosixFdRead | clap::kPosixFdError))
            fd_ = fd;
    }
    // The first picture, so that a host without a timer shows the panel at least.
    panel_.idle();
    return true;
}

bool SweepClapEditor::setScale(double factor) {
    // Bounded before it becomes a float, which a double beyond a float's range cannot; the
    // panel's own clamp then decides (not a number included).
    hostScale_ = static_cast<float>(std::clamp(factor, -1e6, 1e6));
    if (panel_.getFrame())
        rescale(editorScale(hostScale_, parent_));
    else
        scaleBeforeOpen_.reset(); // asked again at the next get_size
    return true;
}

void SweepClapEditor::size(uint32_t& width, uint32_t& height) {
    if (!panel_.getFrame() && !scaleBeforeOpen_) {
        scaleBeforeOpen_ = editorScaleBeforeOpen(hostScale_);
        panel_.setScale(*scaleBeforeOpen_);
    }
    width = static_cast<uint32_t>(panel_.scaledWidth());
    height = static_cast<uint32_t>(panel_.scaledHeight());
}

void SweepClapEditor::screenScaleChanged(float factor) {
    rescale(editorScale(hostScale_, factor));
}

void SweepClapEditor::rescale(float factor) {
    if (panel_.setScale(factor)) requestResize();
}

// The window has its new size already. A host that refuses keeps its own window as it was; the
// editor stays at its factor all the same, which is what the user's screen or host asked for.
void SweepClapEditor::requestResize() {
    if (const clap::HostGui* gui = effect_.hostGui())
        gui->requestResize(effect_.host(), static_cast<uint32_t>(panel_.scaledWidth()),
                           static_cast<uint32_t>(panel_.scaledHeight()));
}

bool SweepClapEditor::show() {
    return created_;
}
bool SweepClapEditor::hide() {
    return created_;
}

void SweepClapEditor::onTimer(clap::Id id) {
    if (id == timer_ && panel_.getFrame()) panel_.idle();
}

void SweepClapEditor::onFd(int fd) {
    if (fd == fd_ && panel_.getFrame()) panel_.idle();
}

void SweepClapEditor::closeWindow() {
    const clap::Host* host = effect_.host();
    if (timer_ != clap::kInvalidId) {
        if (const clap::HostTimerSupport* timer = effect_.hostTimer())
            timer->unregisterTimer(host, timer_);
        timer_ = clap::kInvalidId;
    }
    if (fd_ >= 0) {
        if (const clap::HostPosixFdSupport* watch = effect_.hostPosixFd())
            watch->unregisterFd(host, fd_);
        fd_ = -1;
    }
    if (panel_.getFrame()) panel_.close();
    windowOpen_.store(false, std::memory_order_release);
    parent_ = nullptr;
}

float SweepClapEditor::shownValue(int32_t index) {
    return effect_.core().parameter(index);
}

void SweepClapEditor::userChanged(int32_t index, float value) {
    effect_.editorChanged(index, value);
}

void SweepClapEditor::gestureBegan(int32_t index) {
    effect_.editorGesture(index, true);
}

void SweepClapEditor::gestureEnded(int32_t index) {
    effect_.editorGesture(index, false);
}
