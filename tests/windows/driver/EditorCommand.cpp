#include "EditorCommand.h"

#include "dsp/ParameterIndex.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kHostClass[] = "SwirlgateTestHost";
constexpr char kEditorClass[] = "KSWSwirlgateEditor";
constexpr int kSliderLeft = 21, kSliderTop = 50, kRowPitch = 37;

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// A host's window for the editor: a borderless popup at a fixed place on the screen, sized to
// the editor's rectangle, so that screen and editor coordinates differ only by that place.
class HostWindow {
public:
    HostWindow(int x, int y, int width, int height) {
        static const bool registered = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = hostProcedure;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
            wc.lpszClassName = kHostClass;
            return RegisterClassExA(&wc) != 0;
        }();
        if (registered)
            window = CreateWindowExA(0, kHostClass, "Swirlgate test host",
                                     WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height,
                                     nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~HostWindow() {
        if (window) DestroyWindow(window);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND window = nullptr;
};

// What a host's loop does between requests: dispatches its messages and idles the editor on
// a timer, here every 15 ms for ms milliseconds.
void runHost(const vsthost::Plugin& plugin, DWORD ms, bool idleEditor = true) {
    const ULONGLONG end = GetTickCount64() + ms;
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (idleEditor) plugin.dispatch(effEditIdle);
        Sleep(15);
    } while (GetTickCount64() < end);
}

// The window's picture as the screen shows it, three bytes a pixel.
std::vector<uint8_t> capture(HWND window, int width, int height) {
    std::vector<uint8_t> rgb;
    HDC source = GetDC(window);
    if (!source) return rgb;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(source);
    if (dib && memory && bits) {
        HGDIOBJ previous = SelectObject(memory, dib);
        BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
        GdiFlush();
        const auto* p = static_cast<const uint32_t*>(bits);
        rgb.reserve(static_cast<std::size_t>(width) * height * 3);
        for (int i = 0; i < width * height; ++i) {
            rgb.push_back(static_cast<uint8_t>(p[i] >> 16));
            rgb.push_back(static_cast<uint8_t>(p[i] >> 8));
            rgb.push_back(static_cast<uint8_t>(p[i]));
        }
        SelectObject(memory, previous);
    }
    if (memory) DeleteDC(memory);
    if (dib) DeleteObject(dib);
    ReleaseDC(window, source);
    return rgb;
}

bool save(const std::string& outDir, const char* name, const std::vector<uint8_t>& rgb) {
    const std::string path = outDir + "\\" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && written && !rgb.empty();
}

// The label tab's grey beside the first read-out: the editor has painted its window.
bool painted(HWND window, int width, int height) {
    const std::vector<uint8_t> rgb = capture(window, width, height);
    const std::size_t at = (static_cast<std::size_t>(39) * width + 240) * 3;
    return rgb.size() > at + 2 && rgb[at] == 216 && rgb[at + 1] == 211 && rgb[at + 2] == 211;
}

bool openAndWait(const vsthost::Plugin& plugin, HWND parent, HWND& editor, int width, int height) {
    if (plugin.dispatch(effEditOpen, 0, 0, parent) != 1) return false;
    editor = GetWindow(parent, GW_CHILD);
    for (int i = 0; i < 200 && editor; ++i) {
        runHost(plugin, 20);
        if (painted(editor, width, height)) return true;
    }
    return false;
}

// The pointer, as a mouse moves it: absolute input in the 0..65535 range of the screen,
// rounded up, since the system truncates when it maps that range back to pixels.
void moveMouseTo(int x, int y) {
    const long long w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((x * 65536LL + w - 1) / w);
    input.mi.dy = static_cast<LONG>((y * 65536LL + h - 1) / h);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

void pressButton(bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
}

std::string bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(bits));
    return text;
}

// The values a capture shows, so that the other side can draw the same picture.
void reportValues(const vsthost::Plugin& plugin, const char* capture) {
    std::printf("= values %s", capture);
    for (int32_t i = 0; i < kNumParams; ++i)
        std::printf(" %s", bitsOf(plugin.getParameter(i)).c_str());
    std::printf("\n");
}

// Automation and the edits around it, in the order the host heard them.
void reportEdits(const vsthost::Host& host) {
    for (const vsthost::HostCall& c : host.calls()) {
        const int index = static_cast<int>(c.index);
        if (c.opcode == audioMasterAutomate)
            std::printf("= automate %d %s\n", index, bitsOf(c.opt).c_str());
        else if (c.opcode == audioMasterBeginEdit)
            std::printf("= begin edit %d\n", index);
        else if (c.opcode == audioMasterEndEdit)
            std::printf("= end edit %d\n", index);
    }
}

bool classRegisteredBy(HINSTANCE module) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    return GetClassInfoExA(module, kEditorClass, &wc) != 0;
}

void processAudio(const vsthost::Plugin& plugin, int blocks) {
    std::vector<float> in(512, 0.0f), outL(512), outR(512);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    for (int b = 0; b < blocks; ++b)
        plugin.processReplacing(inputs, outputs, 512);
}

} // namespace

int runEditor(const vsthost::Module& module, vsthost::Host& host, const vsthost::Plugin& plugin,
              const std::string& outDir) {
    ERect* rect = nullptr;
    if (plugin.dispatch(effEditGetRect, 0, 0, &rect) != 1 || !rect) return 2;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    std::printf("= size %d x %d\n", width, height);

    HMODULE dll = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(plugin.effect()->dispatcher), &dll);

    HostWindow host1(0, 0, width, height);
    HWND editor = nullptr;
    if (!host1.window || !openAndWait(plugin, host1.window, editor, width, height)) {
        const std::vector<uint8_t> shown = capture(editor, width, height);
        const std::size_t at = (static_cast<std::size_t>(39) * width + 240) * 3;
        std::fprintf(stderr, "the editor did not paint its window (window %p, pixel 240,39: %s)\n",
                     static_cast<void*>(editor),
                     shown.size() > at + 2
                         ? (std::to_string(shown[at]) + " " + std::to_string(shown[at + 1]) + " " +
                            std::to_string(shown[at + 2]))
                               .c_str()
                         : "none");
        save(outDir, "unpainted.rgb", shown);
        return 2;
    }
    char className[64] = {};
    GetClassNameA(editor, className, sizeof className);
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(editor, GWLP_HINSTANCE));
    RECT placed{};
    GetWindowRect(editor, &placed);
    std::printf("= child class %s, instance %s, at %ld %ld %ld %ld\n", className,
                instance == dll ? "of the plug-in module" : "of another module", placed.left,
                placed.top, placed.right, placed.bottom);
    reportValues(plugin, "open.rgb");
    if (!save(outDir, "open.rgb", capture(editor, width, height))) return 2;

    // Mix stands at 1: take its handle by the tip and draw it to the middle of the track,
    // each step waiting until the host has heard of it.
    host.clearCalls();
    const int y = kSliderTop + kRowPitch * kMix + 6;
    moveMouseTo(251, y);
    runHost(plugin, 40);
    pressButton(true);
    runHost(plugin, 40);
    std::printf("= capture while dragging %s\n", GetCapture() == editor ? "ours" : "not ours");
    for (int x = 236; x >= 138; x -= x > 146 ? 15 : 8) {
        const std::size_t before = host.automation().size();
        moveMouseTo(x, y);
        for (int i = 0; i < 100 && host.automation().size() == before; ++i)
            runHost(plugin, 20);
    }
    // The mouse held still in mid-drag while audio runs and the host idles nothing: the
    // backend's drag timer alone brings the editor's idle, which moves the sweep sliders.
    const float filterBefore = plugin.getParameter(kFilter1);
    processAudio(plugin, 40);
    runHost(plugin, 300, false);
    std::printf("= filter 1 before %s after %s\n", bitsOf(filterBefore).c_str(),
                bitsOf(plugin.getParameter(kFilter1)).c_str());
    if (!save(outDir, "held.rgb", capture(editor, width, height))) return 2;
    pressButton(false);
    runHost(plugin, 100);
    reportEdits(host);
    std::printf("= mix %s\n", bitsOf(plugin.getParameter(kMix)).c_str());
    if (!save(outDir, "dragged.rgb", capture(editor, width, height))) return 2;

    plugin.dispatch(effEditClose);
    runHost(plugin, 20);
    std::printf("= after close: child %s, class %s\n", IsWindow(editor) ? "left" : "gone",
                classRegisteredBy(dll) ? "registered" : "unregistered");

    // Open and close again and again, as hosts do when the user toggles the window.
    int reopened = 0;
    for (int i = 0; i < 20; ++i) {
        if (plugin.dispatch(effEditOpen, 0, 0, host1.window) == 1 &&
            GetWindow(host1.window, GW_CHILD))
            ++reopened;
        runHost(plugin, 15);
        plugin.dispatch(effEditClose);
    }
    std::printf("= reopened %d of 20\n", reopened);

    // The window closed by the host while the button is still down on a slider, then the
    // button coming up over the place where it was.
    if (!openAndWait(plugin, host1.window, editor, width, height)) return 2;
    host.clearCalls();
    moveMouseTo(120, kSliderTop + kRowPitch * kResonance + 6);
    runHost(plugin, 40);
    pressButton(true);
    for (int i = 0; i < 100 && host.automation().empty(); ++i)
        runHost(plugin, 20);
    plugin.dispatch(effEditClose);
    std::printf("= closed mid-drag\n");
    reportEdits(host);
    host.clearCalls();
    pressButton(false);
    runHost(plugin, 60);
    std::printf("= after the release\n");
    reportEdits(host);
    if (!openAndWait(plugin, host1.window, editor, width, height)) return 2;
    reportValues(plugin, "reopened.rgb");
    if (!save(outDir, "reopened.rgb", capture(editor, width, height))) return 2;

    // A second instance's editor beside the first; the first closes while the second stays.
    std::string error;
    auto second = vsthost::Plugin::create(module, host, error);
    HostWindow host2(width + 10, 0, width, height);
    HWND other = nullptr;
    const bool bothOpen =
        second && host2.window && openAndWait(*second, host2.window, other, width, height);
    plugin.dispatch(effEditClose);
    runHost(plugin, 20);
    const bool classKept = classRegisteredBy(dll);
    bool otherRepaints = false;
    if (bothOpen) {
        InvalidateRect(other, nullptr, FALSE);
        runHost(*second, 60);
        otherRepaints = painted(other, width, height);
        second->dispatch(effEditClose);
    }
    runHost(plugin, 20);
    std::printf("= two editors: %s; one closed, class %s, other %s; both closed, class %s\n",
                bothOpen ? "open" : "not open", classKept ? "registered" : "unregistered",
                otherRepaints ? "repaints" : "does not repaint",
                classRegisteredBy(dll) ? "registered" : "unregistered");

    // Careless hosts: a parent that is no window, and a window destroyed before the editor is
    // closed, with a parameter change painting in between. The host must live on.
    const intptr_t noWindow =
        plugin.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x7ffffff0}));
    runHost(plugin, 30);
    plugin.dispatch(effEditClose);
    bool destroyedFirst = false;
    {
        auto doomed = std::make_unique<HostWindow>(0, 0, width, height);
        HWND child = nullptr;
        destroyedFirst = openAndWait(plugin, doomed->window, child, width, height);
        doomed.reset();
        plugin.setParameter(kMix, 0.3f);
        runHost(plugin, 50);
        plugin.dispatch(effEditClose);
    }
    std::printf("= careless hosts: no window answered %d, destroyed first %s, mix %s\n",
                static_cast<int>(noWindow), destroyedFirst ? "survived" : "did not open",
                bitsOf(plugin.getParameter(kMix)).c_str());
    return 0;
}

int runScaledEditor(const vsthost::Plugin& plugin, const std::string& outDir) {
    HDC screen = GetDC(nullptr);
    std::printf("= system dpi %d\n", screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0);
    if (screen) ReleaseDC(nullptr, screen);
    ERect* rect = nullptr;
    if (plugin.dispatch(effEditGetRect, 0, 0, &rect) != 1 || !rect) return 2;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    std::printf("= size %d x %d\n", width, height);
    HostWindow host(0, 0, width, height);
    if (!host.window) return 2;
    if (plugin.dispatch(effEditOpen, 0, 0, host.window) != 1) return 2;
    HWND editor = GetWindow(host.window, GW_CHILD);
    RECT client{};
    if (!editor || !GetClientRect(editor, &client)) return 2;
    std::printf("= window %ld x %ld\n", client.right, client.bottom);
    // The tab's grey beside the first read-out, at the factor the window was made at.
    const int x = 240 * width / 279, y = 39 * height / 588;
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
        runHost(plugin, 20);
        const std::vector<uint8_t> rgb = capture(editor, width, height);
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        shown = rgb.size() > at + 2 && rgb[at] == 216 && rgb[at + 1] == 211 && rgb[at + 2] == 211;
    }
    std::printf("= painted %s\n", shown ? "yes" : "no");
    reportValues(plugin, "scaled.rgb");
    const bool saved = save(outDir, "scaled.rgb", capture(editor, width, height));
    plugin.dispatch(effEditClose);
    return saved ? 0 : 2;
}
