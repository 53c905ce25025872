// The Win32 calls the plug-in makes: the real ones on Windows, our stand-ins elsewhere, under
// the same names and with the same results.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/win32/Win32StandIn.h"
#endif
