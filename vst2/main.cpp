#include "SweepEffect.h"

#include <new>

namespace {

AEffect* createInstance(audioMasterCallback audioMaster) {
    if (!audioMaster) return nullptr;
    // A caller that answers 0 is not a VST host: build nothing.
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    try {
        return (new SweepEffect(audioMaster))->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

#if defined(_WIN32)
// The module-definition file exports this under the plain name main.
extern "C" AEffect* VSTCALLBACK swirlgateMain(audioMasterCallback audioMaster) {
    return createInstance(audioMaster);
}
#else
// C++ reserves the name main, so the exported symbol is bound by its assembler name.
extern "C" __attribute__((visibility("default"))) AEffect*
swirlgateMain(audioMasterCallback audioMaster) __asm__("main");
extern "C" __attribute__((visibility("default"))) AEffect*
VSTPluginMain(audioMasterCallback audioMaster);

AEffect* swirlgateMain(audioMasterCallback audioMaster) {
    return createInstance(audioMaster);
}
AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    return createInstance(audioMaster);
}
#endif
