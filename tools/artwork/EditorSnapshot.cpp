// Renders the editor offscreen, as a host shows it with the first program loaded, and saves
// the picture as PNG: the README's screenshot. SWIRLGATE_SCALE gives the factor, as it does to
// the plug-in (offscreen there is no screen to ask).
//   swirlgate-editor-snapshot OUTPUT.png
#include "platform/gui/CFrame.h"
#include "platform/gui/OffscreenWindow.h"
#include "platform/gui/PngFile.h"
#include "vst2/SweepEffect.h"
#include "vst2/ui/SweepEditor.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
intptr_t VSTCALLBACK quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: swirlgate-editor-snapshot OUTPUT.png\n");
        return 2;
    }
    SweepEffect effect(quietHost);
    // A setting that shows every kind of read-out away from its end stops.
    const float setting[kNumParams] = {0.62f, 0.08f, 0.86f, 0.35f, 0.74f, 0.31f, 0.5f,
                                       1.0f,  1.0f,  1.0f,  1.0f,  0.7f,  0.68f, 0.8f};
    for (int32_t k = 0; k < kNumParams; ++k)
        effect.setParameter(k, setting[k]);
    // A few seconds of audio, so that the four sweeps stand at different places.
    std::vector<float> left(512), right(512), outLeft(512), outRight(512);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    for (int block = 0; block < 300; ++block)
        effect.processReplacing(in, out, 512);

    auto* editor = static_cast<SweepEditor*>(effect.getEditor());
    if (!editor) {
        std::fprintf(stderr,
                     "swirlgate-editor-snapshot: the plug-in was built without its editor\n");
        return 2;
    }
    editor->open(nullptr);
    editor->idle();
    editor->idle();
    std::string error;
    const bool ok = savePng(OffscreenWindow::of(editor->getFrame())->screen(), argv[1], error);
    editor->close();
    if (!ok) {
        std::fprintf(stderr, "swirlgate-editor-snapshot: %s\n", error.c_str());
        return 2;
    }
    return 0;
}
