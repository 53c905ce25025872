// The one interface between the toolkit and a window system. Each platform implements it in a
// file of its own (PlatformX11.cpp, PlatformWin32.cpp) and the offscreen backend
// (OffscreenWindow.cpp) serves tests and hosts that give no window.
//
// A backend only shows pictures and reports input: all drawing happens in the toolkit, into a
// PixelSurface, and a backend copies parts of that surface to the screen when asked.
//
// A backend works in the window's own pixels. The frame draws the panel at its own size and
// scales it by the editor's factor (ScaledPicture.h) on the way to the window, so a backend
// knows the factor only as the window's size, and as the screen's density that it reports.
//
// Threads: every call, and every call back into the listener, happens on the window's thread
// (the one that created the window); a backend starts no thread of its own.
#pragma once

#include "PixelSurface.h"

#include <cstdint>
#include <memory>

// What a backend reports, in window coordinates. Only the primary button is reported; a drag
// that leaves the window keeps reporting positions (outside the window) until the release.
class PlatformWindowListener {
public:
    virtual void platformMouseDown(CPoint where) = 0;
    virtual void platformMouseMoved(CPoint where) = 0;
    virtual void platformMouseUp(CPoint where) = 0;
    // The window system lost this part of the window's picture: paint it and present it.
    virtual void platformExpose(const CRect& area) = 0;
    // The user changed the screen's density (systemScaleFactor's answer) while the window is open.
    virtual void platformScreenScaleChanged(float /*factor*/) {}

protected:
    ~PlatformWindowListener() = default;
};

// Where a drawing context shows what it drew.
class PictureScreen {
public:
    // Copies area of picture (a picture of the screen's size) to the screen before returning.
    virtual void present(const PixelSurface& picture, const CRect& area) = 0;

protected:
    ~PictureScreen() = default;
};

class PlatformWindow : public PictureScreen {
public:
    virtual ~PlatformWindow() = default;

    // A new size for the window, which shows nothing new until the next present. False when the
    // window system refused; the window then keeps its size.
    virtual bool resize(int32_t width, int32_t height) = 0;
    // Delivers the window system's pending events to the listener and returns; never waits.
    // The toolkit calls it from the editor's idle.
    virtual void handleEvents() = 0;
    // A clock in milliseconds for pacing work during drags; only differences matter.
    virtual uint64_t milliseconds() = 0;
    // The window system's own handle of the window (X11 window id, HWND); null offscreen.
    virtual void* nativeHandle() const = 0;
    // A file descriptor that becomes readable when events are pending, for hosts that watch it
    // in their own loop and call handleEvents then; -1 where there is none (offscreen, Win32).
    virtual int eventFd() const { return -1; }
};

// The keys a program's own window reports; others are not reported.
enum class PlatformKey { pageUp, pageDown, plus, minus };

// What a top-level window reports. Mouse and pictures are its child's business (the panel's
// window inside it, as in a host's window), so this is only what belongs to the window itself.
class TopLevelListener {
public:
    virtual void topLevelKey(PlatformKey key) = 0;
    // The user asked the window to close (its close box, the window manager's menu); the
    // window stays until its owner deletes it.
    virtual void topLevelCloseRequested() = 0;

protected:
    ~TopLevelListener() = default;
};

// A window of a program's own on the desktop, for programs rather than plug-ins: titled, a
// size the user cannot change, keys and the close box reported. The panel opens inside it as in
// a host's window (nativeHandle is the parent to give it). Same threading as PlatformWindow.
class TopLevelWindow {
public:
    virtual ~TopLevelWindow() = default;
    // In UTF-8.
    virtual void setTitle(const char* title) = 0;
    // Mapped or withdrawn; a new window is hidden until the first show.
    virtual void show(bool visible) = 0;
    virtual bool resize(int32_t width, int32_t height) = 0;
    // Delivers pending events to the listener and returns; never waits.
    virtual void handleEvents() = 0;
    virtual void* nativeHandle() const = 0;
    virtual int eventFd() const = 0;
};

// Null when the window system cannot be reached or refuses. appName names the program to the
// window manager (its class, for desktop entries to match).
std::unique_ptr<TopLevelWindow> createTopLevelWindow(const char* appName, const char* title,
                                                     int32_t width, int32_t height,
                                                     TopLevelListener& listener);

// A child window of parent (the host's window: an X11 window id in the pointer, or an HWND) of
// the given size, shown, with no picture until the first expose. Null when the window system
// cannot be reached or refuses. Each platform file defines it.
std::unique_ptr<PlatformWindow> createSystemWindow(void* parent, int32_t width, int32_t height,
                                                   PlatformWindowListener& listener);

// How much denser than 96 pixels per inch the screen of the window parent is (null: the screen a
// window would open on now), as the user set it in the window system: X11's Xft.dpi resource,
// the DPI Windows gives the window. 1 where it says nothing. Each platform file defines it.
float systemScaleFactor(void* parent);

// The steady clock that backends without a clock of their own report through milliseconds().
uint64_t steadyMilliseconds();

// Without a parent, or when the window system refuses, an offscreen window: the editor then
// works in memory and shows nothing, rather than failing the host's request.
std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, int32_t width, int32_t height,
                                                     PlatformWindowListener& listener);
