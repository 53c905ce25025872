/*
 * Gives each test a private X server and a connection to it, and works the mouse with synthetic
 * XTest events. Each event is followed by XSync, so the server has handled it before the call
 * returns.
 */
#include "XDisplayTest.h"

#include <X11/extensions/XTest.h>

#include <cstdlib>

void XDisplayTest::SetUp() {
    server = std::make_unique<XServer>();
    if (server->display().empty())
        GTEST_SKIP() << "no X server for this test: " << server->whyNot();
    setenv("DISPLAY", server->display().c_str(), 1);
    display = XOpenDisplay(server->display().c_str());
    ASSERT_NE(display, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        GTEST_SKIP() << "the X server has no XTEST extension";
}

void XDisplayTest::TearDown() {
    // TearDown also runs after SetUp has skipped, when there may be no connection to close.
    if (display) XCloseDisplay(display);
    display = nullptr;
    server.reset();
}

void XDisplayTest::mouseTo(int x, int y) {
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, 0);
    XSync(display, False);
}

void XDisplayTest::button(bool down) {
    XTestFakeButtonEvent(display, 1, down ? True : False, 0);
    XSync(display, False);
}
