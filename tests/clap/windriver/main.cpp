// The Windows CLAP test host, run under Wine by the Linux tests: loads a .clap DLL with
// LoadLibrary and drives it as a Windows host does. It reports on standard output; the Linux
// side judges, comparing with what the Linux module reports.
#include "ClapHost.h"
#include "ClapReport.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Goes to standard error so that standard output carries only report lines. The status 2 returned
// here is the same one a module that fails to load gives, and the Linux side accepts nothing but
// 0.
int usage() {
    std::fputs("usage: swirlgate-clap-wintest describe DLL\n"
               "       swirlgate-clap-wintest editor DLL\n",
               stderr);
    return 2;
}

// Opens the DLL and prints what clapreport::describe found, one "= " line per fact. The Linux test
// calls the same function on its own module, so a change to the report's wording reaches both
// sides at once. An empty report counts as failure, with the reason left in error.
int describe(const std::string& dll) {
    std::string error;
    auto module = claphost::Module::open(dll, error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    claphost::Host host;
    const std::vector<std::string> lines = clapreport::describe(*module, host, error);
    if (lines.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // "= " marks a fact to compare and "! " a breach of the host's rules. The reader on the Linux
    // side sorts by these two prefixes and drops any other line.
    for (const std::string& line : lines)
        std::printf("= %s\n", line.c_str());
    for (const std::string& v : host.violations())
        std::printf("! %s\n", v.c_str());
    return 0;
}

// Runs the window's messages and the plug-in's timers, as a host's main loop does.
void pump(claphost::Instance& plugin, int milliseconds) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(milliseconds);
    while (GetTickCount() < until) {
        MSG msg;
        // Empties the whole message queue before the timers get their turn. The sleep after them
        // keeps a 300 ms call to about 30 passes instead of a busy loop.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        plugin.runLoopOnce();
        Sleep(10);
    }
}

int editor(const std::string& dll) {
    std::string error;
    auto module = claphost::Module::open(dll, error);
    claphost::Host host;
    // Declared after module and host, so the instance is destroyed before either of them. Keep
    // this order: the plug-in's code lives in the module.
    auto plugin =
        module ? claphost::Instance::create(*module, host, "com.brindlemark.ksw-swirlgate", error)
               : nullptr;
    if (!plugin || !plugin->gui()) {
        std::fprintf(stderr, "%s\n", plugin ? "no gui extension" : error.c_str());
        return 2;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SwirlgateClapHost";
    RegisterClassA(&wc);
    HWND parent =
        CreateWindowExA(0, wc.lpszClassName, "CLAP host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                        400, 700, nullptr, nullptr, wc.hInstance, nullptr);
    if (!parent) {
        std::fputs("cannot make the host's window\n", stderr);
        return 2;
    }
    const clap::Plugin* p = plugin->plugin();
    const clap::PluginGui* gui = plugin->gui();
    std::printf("= supported %d %d\n", gui->isApiSupported(p, "win32", false),
                gui->isApiSupported(p, "x11", false));
    uint32_t w = 0, h = 0;
    gui->getSize(p, &w, &h);
    std::printf("= size %ux%u\n", w, h);
    // The second round shows that destroy left nothing behind which would stop the editor from
    // opening again in the same parent.
    for (int round = 0; round < 2; ++round) {
        clap::Window window{};
        window.api = "win32";
        window.win32 = parent;
        // The chain stops at the first call that fails, and made then prints as 0.
        const bool made =
            gui->create(p, "win32", false) && gui->setParent(p, &window) && gui->show(p);
        pump(*plugin, 300);
        HWND child = GetWindow(parent, GW_CHILD);
        // Stays all zero when there is no child, so a missing editor is reported as 0x0.
        RECT r{};
        if (child) GetClientRect(child, &r);
        std::printf("= open %d child %d %ldx%ld timers %u\n", made, child != nullptr,
                    r.right - r.left, r.bottom - r.top,
                    static_cast<unsigned>(host.timers().size()));
        gui->destroy(p);
        pump(*plugin, 50);
        std::printf("= closed child %d timers %u\n", GetWindow(parent, GW_CHILD) != nullptr,
                    static_cast<unsigned>(host.timers().size()));
    }
    DestroyWindow(parent);
    for (const std::string& v : host.violations())
        std::printf("! %s\n", v.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A crash must end the process with a status, not wait in a dialog for someone to close it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // In text mode the C runtime would write "\r\n". The Linux side splits at "\n" alone, so each
    // line would keep a "\r" and match nothing.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = 2;
    if (args.size() == 2 && args[0] == "describe")
        status = describe(args[1]);
    else if (args.size() == 2 && args[0] == "editor")
        status = editor(args[1]);
    else
        status = usage();
    std::fflush(stdout);
    return status;
}
