// The plug-in's VST 3 editor: the panel (SweepPanel.h) as a plug-in view in the host's window,
// kept in step with the controller in both directions. Its size is the panel's, 279 x 588 times
// the factor EditorScale.h picks; the user cannot resize it. On Linux the host's run loop drives
// it, a timer for the sweeps and the X connection's descriptor for the window's events, all on the
// host's UI thread; on Windows the window's own timer does.
#pragma once

#include "editor/SweepPanel.h"
#include "platform/vst3/Unknown.h"
#include "platform/vst3/View.h"
#include "vst3/SweepController.h"

#include <atomic>
#include <optional>

namespace swirlvst3 {

class SweepView final : public vst3::Object<vst3::IPlugView, vst3::IPlugViewContentScaleSupport,
                                            vst3::ITimerHandler, vst3::IEventHandler>,
                        public ControllerView,
                        private PanelHost {
public:
    explicit SweepView(SweepController& controller);
    ~SweepView() override;

    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;

    vst3::tresult VST3_API isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult VST3_API attached(void* parent, vst3::FIDString type) override;
    vst3::tresult VST3_API removed() override;
    vst3::tresult VST3_API onWheel(float) override { return vst3::kResultFalse; }
    vst3::tresult VST3_API onKeyDown(vst3::char16, vst3::int16, vst3::int16) override {
        return vst3::kResultFalse;
    }
    vst3::tresult VST3_API onKeyUp(vst3::char16, vst3::int16, vst3::int16) override {
        return vst3::kResultFalse;
    }
    vst3::tresult VST3_API getSize(vst3::ViewRect* size) override;
    vst3::tresult VST3_API onSize(vst3::ViewRect* newSize) override;
    vst3::tresult VST3_API onFocus(vst3::TBool) override { return vst3::kResultOk; }
    vst3::tresult VST3_API setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult VST3_API canResize() override { return vst3::kResultFalse; }
    vst3::tresult VST3_API checkSizeConstraint(vst3::ViewRect* rect) override;

    // The host's word on the scale, which comes before the screen's (see EditorScale.h).
    vst3::tresult VST3_API setContentScaleFactor(float factor) override;

    void VST3_API onTimer() override;
    void VST3_API onFDIsSet(vst3::FileDescriptor fd) override;

    void rowChanged(int32_t index) override;
    void allChanged() override;
    bool delivers() const override { return timerRegistered; }

    // While attached, the panel's frame; else null.
    CFrame* frame() const { return panel.getFrame(); }
    // How often the sweep rows are repainted, as VST 2 hosts idle their editors.
    static constexpr vst3::TimerInterval kIdleMs = 30;

private:
    float shownValue(int32_t index) override;
    void userChanged(int32_t index, float value) override;
    void gestureBegan(int32_t index) override;
    void gestureEnded(int32_t index) override;
    void screenScaleChanged(float factor) override;

    // Takes the factor; when the window is open and its size changed, asks the host's frame for
    // the new size.
    void rescale(float factor);
    void startIdle();
    void stopIdle();

    SweepController& controller;
    std::atomic<bool> refreshed{false};
    SweepPanel panel;
    vst3::Ptr<vst3::IPlugFrame> plugFrame;
    vst3::Ptr<vst3::IRunLoop> runLoop;
    void* parentWindow = nullptr;
    std::optional<float> hostScale;
    // The factor getSize answered with before there was a window: the screen asked once.
    std::optional<float> scaleBeforeOpen;
    bool timerRegistered = false;
    bool handlerRegistered = false;
};

} // namespace swirlvst3
