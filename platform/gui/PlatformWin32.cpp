// The Win32 backend: our window is a child of the host's HWND, of a window class registered
// with the plug-in module's own instance handle, and shows the toolkit's picture by GDI blits
// from a DIB section. Windows hands every message to our window procedure through the host's
// own message loop, on the window's thread, so nothing waits for the editor's idle here.
//
// The bitmaps come from the module's resource section (resources/swirlgate.rc), by number.
#include "ModuleResources.h"
#include "PlatformWindow.h"

#include "platform/win32/ModuleHandle.h"

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <mutex>

namespace {

HINSTANCE moduleInstance() {
    return static_cast<HINSTANCE>(moduleHandle());
}

constexpr char kClassName[] = "KSWSwirlgateEditor";
// While a drag holds the mouse still, this timer keeps the drag (and so the editor's idle,
// which the toolkit paces at 50 ms) going.
constexpr UINT_PTR kDragTimer = 1;
constexpr UINT kDragTimerMs = 50;
// Sent to child windows of a window whose DPI changed (Windows 10 1703 on; older headers lack it).
constexpr UINT kDpiChangedAfterParent = 0x02E3;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Every editor window of this module shares one class. It is registered with the first window
// and unregistered with the last: a DLL's classes outlive its unloading otherwise, and the next
// load at another address would find a class whose procedure points into the old one. Several
// instances may open and close their editors in any order, so the windows are counted.
class WindowClass {
public:
    static bool acquire() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (users_ == 0 && !registerClass()) return false;
        ++users_;
        return true;
    }
    static void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (users_ > 0 && --users_ == 0) UnregisterClassA(kClassName, moduleInstance());
    }

private:
    static bool registerClass() {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = windowProcedure;
        wc.hInstance = moduleInstance();
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
        wc.lpszClassName = kClassName;
        if (RegisterClassExA(&wc)) return true;
        // Left behind by a load of this module that ended with a window open: replace it.
        if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
        UnregisterClassA(kClassName, moduleInstance());
        return RegisterClassExA(&wc) != 0;
    }

    static std::mutex mutex_;
    static int users_;
};
std::mutex WindowClass::mutex_;
int WindowClass::users_ = 0;

class Win32Window final : public PlatformWindow {
public:
    Win32Window(int32_t width, int32_t height, PlatformWindowListener& listener)
        : listener_(listener), width_(std::max(width, 1)), height_(std::max(height, 1)) {}
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    bool create(HWND parent);

    void present(const PixelSurface& picture, const CRect& area) override;
    bool resize(int32_t width, int32_t height) override;
    // Windows delivers our messages through the host's loop as they come.
    void handleEvents() override {}
    uint64_t milliseconds() override { return steadyMilliseconds(); }
    void* nativeHandle() const override { return window_; }

    // Messages arrive from inside CreateWindowEx already, before it has returned the handle.
    void attach(HWND window) { window_ = window; }
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool makeDib();
    void freeDib();
    void endDrag(CPoint where);

    PlatformWindowListener& listener_;
    int32_t width_;
    int32_t height_;
    bool classAcquired_ = false;
    HWND window_ = nullptr;
    HDC memory_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ previousBitmap_ = nullptr;
    uint32_t* bits_ = nullptr; // the DIB's pixels, top row first, 0x00RRGGBB
    HDC paintDc_ = nullptr;    // while WM_PAINT is being answered
    bool dragging_ = false;
    CPoint lastMouse_;
};

CPoint pointOf(LPARAM lParam) {
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = static_cast<Win32Window*>(
            reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        if (created) created->attach(window);
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

bool Win32Window::create(HWND parent) {
    if (!moduleInstance() || !IsWindow(parent)) return false;
    if (!WindowClass::acquire()) return false;
    classAcquired_ = true;

    memory_ = CreateCompatibleDC(nullptr);
    if (!memory_ || !makeDib()) return false;

    const HWND made = CreateWindowExA(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
                                      0, width_, height_, parent, nullptr, moduleInstance(), this);
    window_ = made;
    return made != nullptr;
}

bool Win32Window::makeDib() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_; // top row first, as the picture is
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    dib_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib_ || !bits) return false;
    bits_ = static_cast<uint32_t*>(bits);
    const HGDIOBJ replaced = SelectObject(memory_, dib_);
    if (!previousBitmap_) previousBitmap_ = replaced;
    return true;
}

void Win32Window::freeDib() {
    if (!dib_) return;
    GdiFlush();
    if (previousBitmap_) SelectObject(memory_, previousBitmap_);
    DeleteObject(dib_);
    dib_ = nullptr;
    bits_ = nullptr;
}

bool Win32Window::resize(int32_t width, int32_t height) {
    if (!window_ || !memory_) return false;
    const int32_t oldWidth = width_, oldHeight = height_;
    freeDib();
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    if (!makeDib()) {
        width_ = oldWidth;
        height_ = oldHeight;
        makeDib(); // back to the pixels of the size the window keeps
        return false;
    }
    return SetWindowPos(window_, nullptr, 0, 0, width_, height_,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

Win32Window::~Win32Window() {
    if (window_) DestroyWindow(window_); // WM_DESTROY clears window_
    if (memory_) {
        freeDib();
        DeleteDC(memory_);
    }
    if (classAcquired_) WindowClass::release();
}

void Win32Window::present(const PixelSurface& picture, const CRect& area) {
    if (!window_ || !bits_) return;
    const CRect r = area.intersected(CRect(0, 0, width_, height_)).intersected(picture.bounds());
    if (r.isEmpty()) return;
    GdiFlush(); // no blit of ours may still be reading the pixels about to change
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint32_t* row = bits_ + static_cast<std::ptrdiff_t>(y) * width_;
        for (int32_t x = r.left; x < r.right; ++x) {
            const CColor c = picture.pixel(x, y);
            row[x] = uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
        }
    }
    HDC dc = paintDc_ ? paintDc_ : GetDC(window_);
    if (!dc) return;
    BitBlt(dc, r.left, r.top, r.width(), r.height(), memory_, r.left, r.top, SRCCOPY);
    if (!paintDc_) ReleaseDC(window_, dc);
}

void Win32Window::endDrag(CPoint where) {
    dragging_ = false; // first: releasing the capture sends WM_CAPTURECHANGED at once
    KillTimer(window_, kDragTimer);
    if (GetCapture() == window_) ReleaseCapture();
    listener_.platformMouseUp(where);
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        paintDc_ = BeginPaint(window_, &paint);
        if (paintDc_)
            listener_.platformExpose(CRect(paint.rcPaint.left, paint.rcPaint.top,
                                           paint.rcPaint.right, paint.rcPaint.bottom));
        paintDc_ = nullptr;
        EndPaint(window_, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // the picture covers everything; erasing first would only flicker
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Held until the button comes up, so a drag goes on outside the window.
        SetCapture(window_);
        dragging_ = true;
        lastMouse_ = pointOf(lParam);
        SetTimer(window_, kDragTimer, kDragTimerMs, nullptr);
        listener_.platformMouseDown(lastMouse_);
        return 0;
    case WM_MOUSEMOVE:
        if (dragging_) {
            lastMouse_ = pointOf(lParam);
            listener_.platformMouseMoved(lastMouse_);
        }
        return 0;
    case WM_TIMER:
        if (wParam == kDragTimer && dragging_) listener_.platformMouseMoved(lastMouse_);
        return 0;
    case WM_LBUTTONUP:
        if (dragging_) endDrag(pointOf(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        // Someone else took the mouse (a dialog, the host): the drag ends where it was.
        if (dragging_) endDrag(lastMouse_);
        return 0;
    case kDpiChangedAfterParent:
        // The host's window moved to a screen of another density, or the user changed it.
        listener_.platformScreenScaleChanged(systemScaleFactor(GetParent(window_)));
        return 0;
    case WM_DESTROY:
        // Also when the host destroys its window, and ours with it, before closing the editor.
        dragging_ = false;
        KillTimer(window_, kDragTimer);
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        return 0;
    default:
        return DefWindowProcA(window_, message, wParam, lParam);
    }
}

} // namespace

namespace {

// Functions of newer Windows than the plug-in needs, looked up where they exist.
template <typename Function> Function systemFunction(HMODULE module, const char* name) {
    if (!module) return nullptr;
    // Through the one function type that any other may be cast from without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

float dpiScale(UINT dpi) {
    return dpi > 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;
}

} // namespace

float systemScaleFactor(void* parent) {
    const auto window = static_cast<HWND>(parent);
    const HMODULE user32 = GetModuleHandleA("user32.dll");
    if (window && IsWindow(window)) {
        // What Windows draws the host's window at: its monitor's DPI for a host that follows
        // each monitor, the system's for one that follows the system, and 96 for one that
        // leaves the scaling to Windows, which then stretches us along with the host.
        using DpiForWindow = UINT(WINAPI*)(HWND);
        if (auto dpiForWindow = systemFunction<DpiForWindow>(user32, "GetDpiForWindow"))
            return dpiScale(dpiForWindow(window));
        // Windows 8.1: the monitor's own.
        if (HMODULE shcore = LoadLibraryA("shcore.dll")) {
            using DpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
            UINT x = 0, y = 0;
            const auto dpiForMonitor = systemFunction<DpiForMonitor>(shcore, "GetDpiForMonitor");
            const bool found =
                dpiForMonitor && dpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                                               0 /* MDT_EFFECTIVE_DPI */, &x, &y) == S_OK;
            FreeLibrary(shcore);
            if (found) return dpiScale(x);
        }
    } else {
        using DpiForSystem = UINT(WINAPI*)();
        if (auto dpiForSystem = systemFunction<DpiForSystem>(user32, "GetDpiForSystem"))
            return dpiScale(dpiForSystem());
    }
    HDC screen = GetDC(nullptr);
    if (!screen) return 1.0f;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpiScale(dpi > 0 ? static_cast<UINT>(dpi) : 0);
}

std::unique_ptr<PlatformWindow> createSystemWindow(void* parent, int32_t width, int32_t height,
                                                   PlatformWindowListener& listener) {
    auto window = std::make_unique<Win32Window>(width, height, listener);
    if (!window->create(static_cast<HWND>(parent))) return nullptr;
    return window;
}

std::span<const uint8_t> findModuleBitmap(int32_t resourceId) {
    HINSTANCE module = moduleInstance();
    // Resource numbers are 16 bits; anything else names no resource.
    if (!module || resourceId <= 0 || resourceId > 0xFFFF) return {};
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(2));
    if (!found) return {}; // 2 is RT_BITMAP
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (!bytes || size == 0) return {};
    // Resources stay mapped as long as the module is loaded, which outlasts every bitmap.
    return {static_cast<const uint8_t*>(bytes), size};
}
