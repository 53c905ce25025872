// A private X server for one test: Xvfb on a display number it picks itself, stopped when the
// test ends. Tests skip, with the reason, when none can be started.
#pragma once

#include "platform/gui/PixelSurface.h"

// Before Xlib, whose macros (None) gtest's names would meet.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>

class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when no server runs.
    const std::string& display() const { return display_; }
    const std::string& whyNot() const { return whyNot_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string whyNot_;
};

// The one child of parent, as a host sees the editor's window in its own: 0 unless there is
// exactly one.
Window onlyChild(Display* display, Window parent);

// A host's window for an editor: mapped at the root's origin with no window manager to move it,
// so that screen and window coordinates agree.
Window makeHostWindow(Display* display, int width = 300, int height = 620);

// The window's top-left width x height pixels as the screen shows them.
PixelSurface grabWindow(Display* display, Window window, int width, int height);

// The size of the editor's window: the one child of the host's ({0, 0} unless there is one).
std::pair<int, int> editorWindowSize(Display* display, Window host);

// The display's density as desktops set it from their scaling setting: Xft.dpi among the
// resources on the root window (null: no resources at all).
void setXftDpi(Display* display, const char* dpi);

// How many pixels of shown differ from expected, which is as large (-1 when it is not).
long differingPixels(const PixelSurface& shown, const PixelSurface& expected);
