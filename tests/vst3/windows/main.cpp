// swirlgate-vst3-wintest: a small Windows VST 3 host for the tests under Wine.
//
//   swirlgate-vst3-wintest listing BUNDLE   what a host sees, as Vst3Listing.h writes it
//   swirlgate-vst3-wintest editor BUNDLE    opens the editor in a window of ours and reports
//                                           its size and the child window it made, then closes
//
// Exit status 0 on success, 1 when a check failed, 2 when the bundle does not load.
#include "Vst3Host.h"
#include "Vst3Listing.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int listing(const std::string& bundle) {
    std::string error;
    auto module = vst3host::Module::open(bundle, error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    for (const std::string& line : vst3listing::listing(*module))
        std::printf("%s\n", line.c_str());
    return 0;
}

// Windows delivers messages for a window only to the thread that created it, so painting and
// timers in the editor need this loop to run. The queue is emptied, then the thread sleeps 10 ms,
// until the time is up.
void pump(int milliseconds) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    while (GetTickCount() < end) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
}

int editor(const std::string& bundle) {
    std::string error;
    auto module = vst3host::Module::open(bundle, error);
    // When the module did not open, create is skipped and error still holds the reason from open,
    // so one null check serves both steps.
    auto plugin = module ? vst3host::Plugin::create(*module, nullptr, error) : nullptr;
    if (!plugin) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SwirlgateVst3TestHost";
    RegisterClassA(&wc);
    // The host window has to be visible itself: IsWindowVisible reports a child as visible only
    // when its parents are too.
    HWND host = CreateWindowA("SwirlgateVst3TestHost", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                              0, 320, 640, nullptr, nullptr, wc.hInstance, nullptr);
    if (!host) return 2;

    int failures = 0;
    vst3::IPlugView* view = plugin->controller()->createView(vst3::kEditorViewName);
    if (!view) {
        std::printf("no view\n");
        return 1;
    }
    vst3::ViewRect r{};
    view->getSize(&r);
    std::printf("size %d x %d\n", r.right - r.left, r.bottom - r.top);
    std::printf("hwnd supported %d, x11 supported %d\n",
                view->isPlatformTypeSupported(vst3::kPlatformTypeHWND) == vst3::kResultTrue,
                view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID) ==
                    vst3::kResultTrue);
    auto* frame = new vst3host::HostFrame;
    frame->offerRunLoop = false; // Windows hosts have none
    // The frame is set before attaching, so the view already has it while it builds its window.
    view->setFrame(frame);
    if (view->attached(host, vst3::kPlatformTypeHWND) != vst3::kResultOk) {
        std::printf("attach refused\n");
        ++failures;
    }
    // Gives the editor time to handle its first messages before its window is looked for.
    pump(300);
    HWND child = GetWindow(host, GW_CHILD);
    if (child) {
        RECT cr{};
        GetClientRect(child, &cr);
        // A client rectangle starts at 0 0 by definition, so the zeros are fixed text, and right
        // and bottom are the width and height.
        std::printf("child at 0 0 %ld %ld, visible %d\n", cr.right, cr.bottom,
                    IsWindowVisible(child) ? 1 : 0);
    } else {
        std::printf("no child window\n");
        ++failures;
    }
    // The view has to take its window down while the host window still exists. DestroyWindow
    // destroys children as well, so calling it first would hide whether removed had done its work.
    view->removed();
    pump(50);
    std::printf("after removed: %s\n", GetWindow(host, GW_CHILD) ? "child left" : "child gone");
    view->release();
    frame->release();
    DestroyWindow(host);
    return failures ? 1 : 0;
}

} // namespace

// Exactly one mode and one bundle path are accepted; anything else gets the usage line and status
// 2.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "listing") return listing(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "editor") return editor(argv[2]);
    std::fprintf(stderr, "usage: swirlgate-vst3-wintest listing|editor BUNDLE\n");
    return 2;
}
