// The live program's window on a private X server: the panel as the offscreen panel paints
// it, titled with the program's name; keys step through the programs and the title follows;
// the close box quits and saves.
#include "LiveWindowRig.h"
#include "editor/PanelLayout.h"
#include "editor/SweepPanel.h"
#include "platform/gui/CFrame.h"
#include "plugin/SweepPlugin.h"
#include "plugin/SweepState.h"
#include "standalone/LiveWindow.h"

namespace {

using namespace livetest;

// The panel over a core of its own, offscreen: what every edition's panel shows.
class OffscreenPanel final : private PanelHost {
public:
    explicit OffscreenPanel(int32_t program) : panel_(*this, refreshed_) {
        core_.loadShippedPrograms();
        core_.selectProgram(program);
        panel_.open(nullptr);
        panel_.idle();
    }
    ~OffscreenPanel() override { panel_.close(); }
    const PixelSurface& picture() const { return panel_.getFrame()->picture(); }

private:
    float shownValue(int32_t index) override { return core_.parameter(index); }
    void userChanged(int32_t, float) override {}
    void gestureBegan(int32_t) override {}
    void gestureEnded(int32_t) override {}
    SweepPlugin core_;
    std::atomic<bool> refreshed_{true};
    SweepPanel panel_;
};

class LiveWindowTest : public LiveWindowRig {
protected:
    static std::string titleOf(int32_t program) {
        SweepPlugin core;
        core.loadShippedPrograms();
        return LiveWindow::titleFor(core, program);
    }
    Window topLevel = 0;
};

// The rows whose sliders and read-outs the engine moves as the sweeps run.
bool inSweepRow(int32_t x, int32_t y) {
    for (int32_t row = kFilter1; row <= kFilter4; ++row)
        if (panel::sliderRect(row).contains({x, y}) || panel::displayRect(row).contains({x, y}))
            return true;
    return false;
}

TEST_F(LiveWindowTest, ShowsThePanelTitledWithTheProgramAndKeysChooseThePrograms) {
    if (unusable()) return;
    const fs::path file = dir / "w.state";
    startLive({"--program", "2", "--state", file.string()}, true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return (topLevel = findTopLevel()) != 0; }, 20)) << liveSaid();
    EXPECT_EQ(title(topLevel), titleOf(2));
    const Window panelWindow = onlyChild(topLevel);
    ASSERT_NE(panelWindow, 0u);

    // Painted: then every pixel but the moving sweeps' is the offscreen panel's.
    const OffscreenPanel expected(2);
    PixelSurface shown;
    ASSERT_TRUE(waitFor(
        [&] {
            shown = grabWindow(display, panelWindow, panel::kWidth, panel::kHeight);
            return shown.pixel(240, 39).sameRgb(panel::kLabelTabColor);
        },
        20));
    long differing = 0, compared = 0;
    for (int32_t y = 0; y < panel::kHeight; ++y)
        for (int32_t x = 0; x < panel::kWidth; ++x) {
            if (inSweepRow(x, y)) continue;
            ++compared;
            differing += !shown.pixel(x, y).sameRgb(expected.picture().pixel(x, y));
        }
    EXPECT_EQ(differing, 0) << "of " << compared;

    key(topLevel, XK_Page_Up);
    EXPECT_TRUE(waitFor([&] { return title(topLevel) == titleOf(3); }, 10)) << title(topLevel);
    key(topLevel, XK_Page_Up);
    EXPECT_TRUE(waitFor([&] { return title(topLevel) == titleOf(4); }, 10)) << title(topLevel);
    key(topLevel, XK_minus);
    EXPECT_TRUE(waitFor([&] { return title(topLevel) == titleOf(3); }, 10)) << title(topLevel);

    // The close box quits, saving the program it was on.
    pressCloseBox(topLevel);
    ASSERT_EQ(live->wait(20), 0) << liveSaid();
    SweepPlugin saved;
    const std::string bytes = rendertest::slurp(file);
    ASSERT_TRUE(saved.loadState(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(saved.currentProgram(), 3);
}

TEST_F(LiveWindowTest, OpensAtTheScreensScale) {
    if (unusable()) return;
    // A desktop's 200 % setting.
    setXftDpi(display, "192");
    startLive({"--state", (dir / "w.state").string()}, true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return (topLevel = findTopLevel()) != 0 && mapped(topLevel); }, 20))
        << liveSaid();
    for (Window w : {topLevel, onlyChild(topLevel)}) {
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(display, w, &a));
        EXPECT_EQ(a.width, 2 * panel::kWidth);
        EXPECT_EQ(a.height, 2 * panel::kHeight);
    }
    live->signal(SIGTERM);
    EXPECT_EQ(live->wait(20), 0);
}

} // namespace
