/*
 * Runs Xvfb as a child process, learns its display number through a pipe, and offers Xlib helpers
 * for windows on that display. Construction doesn't throw when the server fails to come up:
 * display_ is then empty and whyNot_ holds the reason, so a caller has to look before it connects.
 * The helpers work on a connection the caller has opened, and the windows and properties they
 * touch live in the server. Only grabWindow shares state here, a flag set by its temporary error
 * handler.
 */
#include "XServer.h"

#include <X11/Xatom.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

XServer::XServer() {
    int fds[2];
    if (pipe(fds) != 0) {
        whyNot_ = "no pipe for Xvfb";
        return;
    }
    // Xvfb writes the display number it chose to the given descriptor once it listens.
    const std::string fd = std::to_string(fds[1]);
    // The child gives up the read end and sends its own output to /dev/null, but keeps fds[1],
    // which stays open across the exec for -displayfd.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // -noreset keeps the server from resetting when its last client leaves, as the probing
    // connection below does.
    const char* argv[] = {"Xvfb", "-displayfd",   fd.c_str(),  "-nolisten", "tcp",  "-screen",
                          "0",    "1280x1200x24", "-nocursor", "-noreset",  nullptr};
    const int spawned =
        posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, an Xvfb that dies gives end of file at once
    // instead of using up the 20 seconds.
    close(fds[1]);
    if (spawned != 0) {
        // After a failed spawn the value of pid_ is unspecified, and the destructor would signal
        // it if it were positive.
        pid_ = -1;
        close(fds[0]);
        whyNot_ = "Xvfb is not installed (scripts/bootstrap installs it)";
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // poll returns at least every 200 ms so that the deadline is looked at again. POLLHUP leads to
    // the read as well, which then finds end of file and leaves the loop.
    while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 200) >= 0) {
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        whyNot_ = "Xvfb did not start";
        return;
    }
    // The newline was left out above, so "99\n" becomes ":99".
    display_ = ":" + number;
    // Listening is not yet answering: wait until a client gets through.
    for (int tries = 0; tries < 100; ++tries) {
        // The connection is only a proof and is closed again. The pauses between 100 refused tries
        // add up to 5 seconds.
        if (Display* d = XOpenDisplay(display_.c_str())) {
            XCloseDisplay(d);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    whyNot_ = "Xvfb on " + display_ + " does not answer";
    // An empty name tells callers there is no server, while pid_ is kept so that the destructor
    // still ends the process.
    display_.clear();
}

XServer::~XServer() {
    // This guard matters, because kill with -1 would signal every process the user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits until the server is gone and reaps it, so no zombie is left behind.
    waitpid(pid_, &status, 0);
}

Window onlyChild(Display* display, Window parent) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) && count == 1)
        found = children[0];
    // The list is allocated by Xlib and has to be freed even when the count is wrong.
    if (children) XFree(children);
    return found;
}

Window makeHostWindow(Display* display, int width, int height) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(display, DefaultScreen(display));
    const Window w =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &a);
    XMapWindow(display, w);
    // Once this returns the server has handled the requests, so other connections can use the
    // window.
    XSync(display, False);
    return w;
}

namespace {

// Xlib's error handler gets no pointer of the caller's, so the result travels through this
// variable.
bool grabFailed = false;

int noteGrabError(Display*, XErrorEvent*) {
    grabFailed = true;
    return 0;
}

} // namespace

PixelSurface grabWindow(Display* display, Window window, int width, int height) {
    PixelSurface out(width, height);
    // A window that another client is still mapping, moving or resizing cannot be read for a
    // moment (BadMatch), and Xlib's own handler would end the test for it: that grab is empty
    // instead, and the caller looks again.
    XSync(display, False);
    // The sync above has brought in the errors of earlier requests under the old handler, so the
    // flag speaks for this grab alone.
    grabFailed = false;
    const auto previous = XSetErrorHandler(noteGrabError);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // Errors still on their way must arrive before the old handler returns.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (grabFailed && image) {
        XDestroyImage(image);
        image = nullptr;
    }
    if (!image) return out;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0x336699
            // gives 0x33, 0x66 and 0x99.
            out.setPixel(x, y, CColor{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0});
        }
    XDestroyImage(image);
    return out;
}

std::pair<int, int> editorWindowSize(Display* display, Window host) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::pair<int, int> size{0, 0};
    if (XQueryTree(display, host, &root, &parent, &children, &count) && count == 1) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, children[0], &a)) size = {a.width, a.height};
    }
    if (children) XFree(children);
    return size;
}

// The whole property is replaced or deleted, so resources set earlier are lost.
// XResourceManagerString gives a client what stood there when it connected, so the density has to
// be set before that.
void setXftDpi(Display* display, const char* dpi) {
    if (!dpi) {
        XDeleteProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER);
    } else {
        const std::string resources = std::string("Xft.antialias:\t1\nXft.dpi:\t") + dpi + "\n";
        XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                        static_cast<int>(resources.size()));
    }
    XSync(display, False);
}

long differingPixels(const PixelSurface& shown, const PixelSurface& expected) {
    // This also keeps the loops below inside expected.
    if (shown.width() != expected.width() || shown.height() != expected.height()) return -1;
    long differing = 0;
    for (int32_t y = 0; y < shown.height(); ++y)
        for (int32_t x = 0; x < shown.width(); ++x)
            differing += !shown.pixel(x, y).sameRgb(expected.pixel(x, y));
    return differing;
}
