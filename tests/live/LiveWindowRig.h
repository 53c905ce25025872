// The live program's window as a person and a window manager see it, on the test's private X
// server: found by its class, its title read, keys typed into it, its close box pressed.
#pragma once

#include "LiveRig.h"
#include "XDisplayTest.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace livetest {

class LiveWindowRig : public LiveJackTestOn<XDisplayTest> {
protected:
    // The program's top-level window: the root's child of its class.
    Window findTopLevel() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(display, children[i], &hint)) {
                if (hint.res_name && std::string(hint.res_name) == "swirlgate") found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        if (children) XFree(children);
        return found;
    }
    Window onlyChild(Window w) { return ::onlyChild(display, w); }
    bool mapped(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
    }
    std::string title(Window w) {
        const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display, w, netName, 0, 1024, False, utf8, &type, &format, &count,
                               &after, &data) == Success &&
            data)
            text.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return text;
    }
    // With no window manager to give it the focus, the test gives it.
    void key(Window w, KeySym symbol) {
        XSetInputFocus(display, w, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
    }
    // The close box, as a window manager sends it.
    void pressCloseBox(Window w) {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = w;
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, w, False, NoEventMask, &close);
        XSync(display, False);
    }
};

} // namespace livetest
