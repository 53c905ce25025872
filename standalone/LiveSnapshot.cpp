// Draws the live program's window for the README, offscreen: a title bar with the title the
// window gets, over the panel as the window shows it on a program with its sweeps under way.
//   swirlgate-live-snapshot OUTPUT.png
#include "LiveProcessor.h"
#include "LiveWindow.h"
#include "platform/gui/BitmapFont.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/PngFile.h"

#include <cstdio>
#include <vector>

namespace {

// The panel over the live program's core, offscreen; only what the picture needs of a host.
class SnapshotHost final : public PanelHost {
public:
    explicit SnapshotHost(SweepPlugin& core) : core_(core) {}
    float shownValue(int32_t index) override { return core_.parameter(index); }
    void userChanged(int32_t, float) override {}
    void gestureBegan(int32_t) override {}
    void gestureEnded(int32_t) override {}

private:
    SweepPlugin& core_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: swirlgate-live-snapshot OUTPUT.png\n");
        return 2;
    }
    constexpr int32_t kProgram = 3;
    SweepPlugin core;
    core.loadShippedPrograms();
    core.selectProgram(kProgram);
    // A few seconds of audio, so that the four sweeps stand at different places.
    std::vector<float> silence(512, 0.0f), outLeft(512), outRight(512);
    const float* in[2] = {silence.data(), silence.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    for (int block = 0; block < 300; ++block)
        processLive(core, in, out, 512, nullptr, 0);

    SnapshotHost host(core);
    std::atomic<bool> refreshed{true};
    SweepPanel panel(host, refreshed);
    CFrame* frame = panel.open(nullptr);
    if (!frame) {
        std::fprintf(stderr, "swirlgate-live-snapshot: the panel did not open\n");
        return 1;
    }
    panel.idle();
    const PixelSurface& shown = frame->picture();

    const BitmapFont& font = smallFont();
    constexpr int32_t kTextScale = 2;
    const int32_t bar = font.height(kTextScale) + 12;
    PixelSurface picture(shown.width(), shown.height() + bar, CColor{58, 60, 66, 0});
    const std::string title = LiveWindow::titleFor(core, kProgram);
    const int32_t textWidth = font.textWidth(title, kTextScale);
    font.drawText(picture, {(picture.width() - textWidth) / 2, 6}, title, CColor{235, 235, 235, 0},
                  picture.bounds(), kTextScale);
    for (int32_t y = 0; y < shown.height(); ++y)
        for (int32_t x = 0; x < shown.width(); ++x)
            picture.setPixel(x, y + bar, shown.pixel(x, y));
    panel.close();

    std::string error;
    if (!savePng(picture, argv[1], error)) {
        std::fprintf(stderr, "swirlgate-live-snapshot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
