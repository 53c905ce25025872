/*
 * Imitates the Windows registry and message box calls on top of the text store and the message
 * log. Opening a key copies it from the store into a heap object whose address is the handle;
 * queries answer from that copy without reading the files again, and closing frees it. A mutex
 * guards the set of open handles but not the objects behind them, so a key must not be closed
 * while another call still uses it.
 */
#include "Win32StandIn.h"

#include "MessageSink.h"
#include "RegistryStore.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

// An open key: a snapshot of its values, taken when it was opened.
struct HKEY__ {
    registry::Key key;
};

namespace {

// A request with any other bit is refused: KEY_SET_VALUE (0x0002), for one, lies outside this
// mask.
constexpr REGSAM kReadRights = KEY_READ | KEY_WOW64_64KEY | KEY_WOW64_32KEY;
constexpr LONG kNotEnoughMemory = 8; // ERROR_NOT_ENOUGH_MEMORY

// Handles this stand-in gave out, so that a wrong or twice-closed one is refused, not used.
std::mutex openKeysMutex;
std::set<HKEY> openKeys;

bool isOpen(HKEY key) {
    std::lock_guard<std::mutex> lock(openKeysMutex);
    return openKeys.count(key) != 0;
}

} // namespace

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                          PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    try {
        std::string path;
        if (hKey != HKEY_LOCAL_MACHINE) {
            if (!isOpen(hKey)) return ERROR_INVALID_HANDLE;
            // A subkey is looked up by its full path from the root, so it may come from another
            // store file than its parent.
            path = hKey->key.path;
        }
        if (lpSubKey && *lpSubKey) {
            if (!path.empty()) path += '\\';
            path += lpSubKey;
        }
        if ((samDesired & ~kReadRights) != 0) return ERROR_ACCESS_DENIED;
        // Ownership passes to the caller only once the handle is in the set; if the insertion
        // throws, the object is freed.
        auto opened = std::make_unique<HKEY__>();
        if (!registry::findKey(path, opened->key)) return ERROR_FILE_NOT_FOUND;
        std::lock_guard<std::mutex> lock(openKeysMutex);
        openKeys.insert(opened.get());
        *phkResult = opened.release();
        return ERROR_SUCCESS;
    } catch (...) {
        return kNotEnoughMemory;
    }
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    if (hKey == HKEY_LOCAL_MACHINE) return ERROR_FILE_NOT_FOUND; // the root holds no values
    if (!isOpen(hKey)) return ERROR_INVALID_HANDLE;
    const std::string name = lpValueName ? lpValueName : "";
    for (const auto& [valueName, text] : hKey->key.values) {
        if (!registry::equalNames(valueName, name)) continue;
        // The size includes the terminating zero: "/vst" needs 5 bytes.
        const DWORD needed = static_cast<DWORD>(text.size() + 1);
        if (lpType) *lpType = REG_SZ;
        // Without a buffer the call still succeeds and reports type and size, so a caller can ask
        // for the size first.
        if (lpData) {
            if (*lpcbData < needed) {
                *lpcbData = needed;
                return ERROR_MORE_DATA;
            }
            std::memcpy(lpData, text.c_str(), needed);
        }
        if (lpcbData) *lpcbData = needed;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG WINAPI RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(openKeysMutex);
        // Check and removal happen under one lock, so of two closes of the same handle only one
        // reaches the delete.
        if (openKeys.erase(hKey) == 0) return ERROR_INVALID_HANDLE;
    }
    delete hKey;
    return ERROR_SUCCESS;
}

// As with strcat, the first buffer must have room for both texts and the terminating zero.
LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2) {
    if (!lpString1 || !lpString2) return nullptr;
    return std::strcat(lpString1, lpString2);
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    const char* caption = lpCaption ? lpCaption : "Error";
    const char* text = lpText ? lpText : "";
    std::fprintf(stderr, "%s: %s\n", caption, text);
    try {
        messagesink::record({hWnd != nullptr, uType, caption, text});
    } catch (...) {
        // The box was shown on standard error; only the record for tests is missing.
    }
    return IDOK;
}
