// The plug-in module's own instance handle, by which the editor finds its bitmap resources and
// registers its window class. DllMain.cpp records it when Windows loads the library; other
// platforms have no such handle, and nothing there asks for one.
#pragma once

void* moduleHandle();
