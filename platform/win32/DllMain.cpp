// Only the Windows DLL compiles this file: hosts load us with LoadLibrary, and the loader tells
// us our own module handle here before any instance exists.
#include "ModuleHandle.h"

#include <windows.h>

namespace {
HINSTANCE moduleInstance = nullptr;
} // namespace

void* moduleHandle() {
    return moduleInstance;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    // Every notification carries the same handle; taking it each time costs nothing and means
    // no notification order has to be assumed.
    moduleInstance = instance;
    return TRUE;
}
