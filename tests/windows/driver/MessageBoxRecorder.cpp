#include "MessageBoxRecorder.h"

#include <windows.h>

#include <algorithm>

namespace {
// A WH_CBT hook procedure has no context argument; the driver has one recorder at a time.
MessageBoxRecorder* activeRecorder = nullptr;
// The static control that carries a message box's text, on Windows and in Wine alike.
constexpr int kMessageTextId = 0xFFFF;

std::string windowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The buttons a box shows give back its MB_ button flag.
unsigned buttonFlags(HWND box) {
    // A box may keep the buttons it does not use as hidden controls.
    auto has = [box](int id) {
        HWND button = GetDlgItem(box, id);
        return button && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE);
    };
    if (has(IDABORT) && has(IDRETRY) && has(IDIGNORE)) return MB_ABORTRETRYIGNORE;
    if (has(IDYES) && has(IDNO)) return has(IDCANCEL) ? MB_YESNOCANCEL : MB_YESNO;
    if (has(IDRETRY) && has(IDCANCEL)) return MB_RETRYCANCEL;
    if (has(IDOK) && has(IDCANCEL)) return MB_OKCANCEL;
    return MB_OK;
}

BOOL CALLBACK findIcon(HWND child, LPARAM shown) {
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
    *reinterpret_cast<HICON*>(shown) =
        reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    return FALSE;
}

// The icon a box shows is one of the shared system icons; which one gives back its MB_ flag.
unsigned iconFlags(HWND box) {
    HICON shown = nullptr;
    EnumChildWindows(box, &findIcon, reinterpret_cast<LPARAM>(&shown));
    if (!shown) return 0;
    const struct {
        LPCSTR icon;
        unsigned flag;
    } icons[] = {{IDI_HAND, MB_ICONERROR},
                 {IDI_QUESTION, MB_ICONQUESTION},
                 {IDI_EXCLAMATION, MB_ICONWARNING},
                 {IDI_ASTERISK, MB_ICONINFORMATION}};
    for (const auto& i : icons)
        if (LoadIconA(nullptr, i.icon) == shown) return i.flag;
    return 0;
}

bool isDialog(HWND window) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    return std::string(name) == "#32770";
}

} // namespace

struct MessageBoxHook {
    static LRESULT CALLBACK procedure(int code, WPARAM wParam, LPARAM lParam) {
        // A box is complete, texts and controls in place, when it is first activated.
        if (code == HCBT_ACTIVATE && activeRecorder) {
            HWND box = reinterpret_cast<HWND>(wParam);
            if (isDialog(box) && GetDlgItem(box, kMessageTextId) && !GetPropA(box, "recorded")) {
                SetPropA(box, "recorded", reinterpret_cast<HANDLE>(1));
                char text[4096] = {};
                GetDlgItemTextA(box, kMessageTextId, text, sizeof text);
                activeRecorder->boxes_.push_back({windowText(box), text,
                                                  buttonFlags(box) | iconFlags(box),
                                                  GetWindow(box, GW_OWNER) != nullptr});
                // Pressed like a user would: the box's own loop ends it and MessageBox returns.
                PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
};

MessageBoxRecorder::MessageBoxRecorder() {
    activeRecorder = this;
    hook_ = SetWindowsHookExA(WH_CBT, &MessageBoxHook::procedure, nullptr, GetCurrentThreadId());
}

MessageBoxRecorder::~MessageBoxRecorder() {
    if (hook_) UnhookWindowsHookEx(static_cast<HHOOK>(hook_));
    activeRecorder = nullptr;
}
