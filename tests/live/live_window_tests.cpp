// The live program's window on a private X server: the panel as the offscreen panel paints
// it, titled with the program's name; keys step through the programs and the title follows;
// the close box quits and saves.
#include "LiveRig.h"
#include "XDisplayTest.h"
#include "editor/PanelLayout.h"
#include "editor/SweepPanel.h"
#include "platform/gui/CFrame.h"
#include "plugin/SweepPlugin.h"
#include "plugin/SweepState.h"
#include "standalone/LiveWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace livetest;

// The panel over a core of its own, offscreen: what every edition's panel shows.
class OffscreenPanel final : private PanelHost {
public:
    // The program is selected before the panel opens, so the values it asks for through
    // shownValue() are already that program's. No parent window is passed.
    explicit OffscreenPanel(int32_t program) : panel_(*this, refreshed_) {
        core_.loadShippedPrograms();
        core_.selectProgram(program);
        panel_.open(nullptr);
        panel_.idle();
    }
    // The panel is closed while core_ and refreshed_, which it was built on, still exist.
    ~OffscreenPanel() override { panel_.close(); }
    const PixelSurface& picture() const { return panel_.getFrame()->picture(); }

private:
    float shownValue(int32_t index) override { return core_.parameter(index); }
    void userChanged(int32_t, float) override {}
    void gestureBegan(int32_t) override {}
    void gestureEnded(int32_t) override {}
    SweepPlugin core_;
    std::atomic<bool> refreshed_{true};
    // Declared last because members are built in order: the panel takes a reference to refreshed_
    // and reads core_ through its host.
    SweepPanel panel_;
};

class LiveWindowTest : public LiveJackTestOn<XDisplayTest> {
protected:
    // The program's top-level window: the root's child of its class.
    Window findTopLevel() {
        // Looks at direct children of the root only; a window reparented into a window manager's
        // frame would not be found. Returns 0 until the window exists, so callers can poll it.
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(display, children[i], &hint)) {
                // Matches the instance part of WM_CLASS, not the class part. Both strings belong
                // to the caller and are freed on a match or not.
                if (hint.res_name && std::string(hint.res_name) == "swirlgate") found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        if (children) XFree(children);
        return found;
    }
    // Returns 0 when the query fails or when there is not exactly one child, so a second child is
    // not silently ignored.
    Window onlyChild(Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window child = 0;
        if (XQueryTree(display, w, &root, &parent, &children, &count) && count == 1)
            child = children[0];
        if (children) XFree(children);
        return child;
    }
    std::string title(Window w) {
        const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        // The length counts 32-bit units, so 1024 reads up to 4096 bytes. A missing property, or
        // one of another type, gives an empty string.
        if (XGetWindowProperty(display, w, netName, 0, 1024, False, utf8, &type, &format, &count,
                               &after, &data) == Success &&
            data)
            text.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return text;
    }
    void key(KeySym symbol) {
        // Faked keys go to whichever window has the focus, so it is set first. The window must be
        // viewable or the server answers BadMatch.
        XSetInputFocus(display, topLevel, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        // Waits for the server to take the events, not for the program to act on them; the caller
        // has to poll for the effect.
        XSync(display, False);
    }
    static std::string titleOf(int32_t program) {
        SweepPlugin core;
        core.loadShippedPrograms();
        return LiveWindow::titleFor(core, program);
    }
    Window topLevel = 0;
};

// The rows whose sliders and read-outs the engine moves as the sweeps run.
bool inSweepRow(int32_t x, int32_t y) {
    // Relies on kFilter1 to kFilter4 being consecutive parameter indices.
    for (int32_t row = kFilter1; row <= kFilter4; ++row)
        if (panel::sliderRect(row).contains({x, y}) || panel::displayRect(row).contains({x, y}))
            return true;
    return false;
}

TEST_F(LiveWindowTest, ShowsThePanelTitledWithTheProgramAndKeysChooseThePrograms) {
    if (unusable()) return;
    const fs::path file = dir / "w.state";
    startLive({"--program", "2", "--state", file.string()}, true);
    // A fatal assertion inside a helper leaves only that helper, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    // The lambda also stores the window in topLevel, which key() needs.
    ASSERT_TRUE(waitFor([&] { return (topLevel = findTopLevel()) != 0; }, 20)) << liveSaid();
    EXPECT_EQ(title(topLevel), titleOf(2));
    const Window panelWindow = onlyChild(topLevel);
    ASSERT_NE(panelWindow, 0u);

    // Painted: then every pixel but the moving sweeps' is the offscreen panel's.
    const OffscreenPanel expected(2);
    PixelSurface shown;
    // One pixel in the label tab's colour marks the panel as painted. The grab that passes stays
    // in shown and is the one compared below.
    ASSERT_TRUE(waitFor(
        [&] {
            shown = grabWindow(display, panelWindow, panel::kWidth, panel::kHeight);
            return shown.pixel(240, 39).sameRgb(panel::kLabelTabColor);
        },
        20));
    long differing = 0, compared = 0;
    for (int32_t y = 0; y < panel::kHeight; ++y)
        for (int32_t x = 0; x < panel::kWidth; ++x) {
            if (inSweepRow(x, y)) continue;
            ++compared;
            differing += !shown.pixel(x, y).sameRgb(expected.picture().pixel(x, y));
        }
    EXPECT_EQ(differing, 0) << "of " << compared;

    // Each title is awaited before the next key: 2 to 3, 3 to 4, then minus back to 3. Ending on 3
    // rather than the starting 2 lets the saved state prove the keys took effect.
    key(XK_Page_Up);
    EXPECT_TRUE(waitFor([&] { return title(topLevel) == titleOf(3); }, 10)) << title(topLevel);
    key(XK_Page_Up);
    EXPECT_TRUE(waitFor([&] { return title(topLevel) == titleOf(4); }, 10)) << title(topLevel);
    key(XK_minus);
    EXPECT_TRUE(waitFor([&] { return title(topLevel) == titleOf(3); }, 10)) << title(topLevel);

    // The close box, as a window manager sends it: quits, saving the program it was on.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = topLevel;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    XSendEvent(display, topLevel, False, NoEventMask, &close);
    XSync(display, False);
    // The state file is read only after the process has ended, so the save is complete by then.
    ASSERT_EQ(live->wait(20), 0) << liveSaid();
    SweepPlugin saved;
    const std::string bytes = rendertest::slurp(file);
    ASSERT_TRUE(saved.loadState(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(saved.currentProgram(), 3);
}

} // namespace
