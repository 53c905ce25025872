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

// A host's window for an editor: mapped at the root's origin with no window manager to move it,
// so that screen and window coordinates agree.
Window makeHostWindow(Display* display, int width = 300, int height = 620);

// The window's top-left width x height pixels as the screen shows them.
PixelSurface grabWindow(Display* display, Window window, int width, int height);

// A test with its own X server, DISPLAY pointing at it (plug-ins and hosts open their own
// connections there), a connection of the test's, and a mouse worked through XTest as a
// person's. Skips, with the reason, where there is no server or no XTest.
class XDisplayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Where a derived SetUp should stop.
    bool unusable() const { return IsSkipped() || HasFatalFailure(); }

    // The pointer to the screen position, and the primary button.
    void mouseTo(int x, int y);
    void button(bool down);

    std::unique_ptr<XServer> server;
    Display* display = nullptr;
};
