// The module's editor in a real X11 window under a private Xvfb, opened, idled, dragged with the
// XTest extension and closed on this thread, while Background streams audio and automates on
// threads of their own and a host's automation thread changes programs now and then. A repaint or a
// window-system call that slips from those threads onto the audio path shows here, where it would
// talk to the server, not in the offscreen editor.
#include "Background.h"
#include "Realtime.h"
#include "editor/PanelLayout.h"
#include "tests/editor/XServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace battery {

namespace {

// With no window manager the host's window stays at the root's origin, so screen and panel
// coordinates agree.
Window hostWindow(Display* display) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    const Window w =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, panel::kWidth, panel::kHeight, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(display, w);
    XSync(display, False);
    return w;
}

void idle(const vsthost::Plugin& plugin, Display* display, int times) {
    for (int i = 0; i < times; ++i) {
        plugin.dispatch(effEditIdle);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

void runWindowedEditor(Context& ctx, Tally& t, int cycles) {
    XServer server;
    if (server.display().empty()) {
        t.note("the editor in a real window did not run: " + server.whyNot());
        if (std::getenv("CI")) t.fail("no X server in CI: " + server.whyNot());
        return;
    }
    // The editor opens its own connection to the display its host runs on.
    const char* previous = std::getenv("DISPLAY");
    const std::string restore = previous ? previous : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    Display* display = XOpenDisplay(server.display().c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        t.fail("the private X server has no XTEST extension");
        if (display) XCloseDisplay(display);
        return;
    }
    const Window parent = hostWindow(display);
    const int screen = DefaultScreen(display);

    {
        auto plugin = ctx.open(t);
        if (!plugin) return;
        announce(*plugin, 48000.0f, 256, t);
        std::mt19937 g(ctx.seed + 11);
        std::uniform_int_distribution<std::size_t> row(0, kDraggedRows.size() - 1);
        std::uniform_int_distribution<int32_t> program(0, kPrograms - 1);
        std::uniform_int_distribution<int32_t> along(panel::sliderRect(0).left - 10,
                                                     panel::sliderRect(0).right + 10);
        const WindowThread window;
        ctx.host.clearCalls();
        Background bg(plugin->effect(), ctx.seed + 12, kAutomatedRows);
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> programChanges{0};
        std::thread programs([&, effect = plugin->effect(), seed = ctx.seed + 13] {
            std::mt19937 pg(seed);
            while (!stop.load()) {
                {
                    AudioCall armed(RTWATCH_SET_PROGRAM);
                    effect->dispatcher(effect, effSetProgram, 0, program(pg), nullptr, 0.0f);
                }
                programChanges.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        for (int cycle = 0; cycle < cycles && bg.letAudioRun(1); ++cycle) {
            if (plugin->dispatch(effEditOpen, 0, 0,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(parent))) != 1) {
                t.fail("effEditOpen with a real parent window did not answer 1");
                break;
            }
            idle(*plugin, display, 3);
            const CRect slider = panel::sliderRect(kDraggedRows[row(g)]);
            const int y = slider.top + 5;
            XTestFakeMotionEvent(display, screen, along(g), y, 0);
            XTestFakeButtonEvent(display, 1, True, 0);
            idle(*plugin, display, 1);
            for (int step = 0; step < 6; ++step) {
                XTestFakeMotionEvent(display, screen, along(g), y, 0);
                idle(*plugin, display, 1);
                bg.letAudioRun(1);
            }
            XTestFakeButtonEvent(display, 1, False, 0);
            idle(*plugin, display, 4);
            plugin->dispatch(effEditClose);
            t.count("windowed editor cycles");
        }
        stop.store(true);
        programs.join();
        t.count("program changes from another thread", programChanges.load());
        bg.finish(t, "the editor in a real window");
        // The mouse reached the window: drags automated their rows.
        std::size_t dragged = 0;
        for (const vsthost::HostCall& c : ctx.host.automation())
            for (int32_t k : kDraggedRows)
                dragged += c.index == k ? 1 : 0;
        t.count("automations from the window", dragged);
        if (dragged == 0) t.fail("drags in the real window automated nothing");
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    if (previous)
        setenv("DISPLAY", restore.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace battery
