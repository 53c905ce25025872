// The plug-in module's own instance handle, which bitmap resources and the editor's window class
// are looked up by. On Windows DllMain records it when the library is loaded; other platforms
// have no such handle and their stand-in answers null.
#pragma once

void* moduleHandle();
