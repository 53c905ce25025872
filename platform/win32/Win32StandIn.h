// Stand-ins for the few Win32 functions the plug-in calls, for builds that are not Windows.
// Same names, types, constants and results as the real API for what the plug-in uses.
//
// Registry: HKEY_LOCAL_MACHINE is read from a plain-text store (see RegistryStore.h); it is
// read-only, as it is for a user who is not an administrator on Windows, so asking for write
// access is refused with ERROR_ACCESS_DENIED. Only string values exist (REG_SZ); their data is
// the text and its terminating zero. When the buffer is too small, RegQueryValueExA returns
// ERROR_MORE_DATA with the needed size and leaves the buffer exactly as it was.
//
// MessageBoxA writes caption and text to standard error and appends a record to the file that
// SWIRLGATE_MESSAGE_LOG names, if set (see MessageSink.h); it returns IDOK at once.
#pragma once

#if defined(_WIN32)
#error "Windows builds use the real <windows.h>"
#endif

#include <cstdint>

#define WINAPI

using BYTE = unsigned char;
using LPBYTE = BYTE*;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using DWORD = uint32_t;
using LPDWORD = DWORD*;
using LONG = int32_t;
using UINT = unsigned int;
using BOOL = int;
using REGSAM = DWORD;

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
struct HWND__;
using HWND = HWND__*;

// A predefined root, sign-extended as on Windows.
#define HKEY_LOCAL_MACHINE                                                                         \
    (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u))))

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr int IDOK = 1;

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                          PHKEY phkResult);
LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData);
LONG WINAPI RegCloseKey(HKEY hKey);
LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
