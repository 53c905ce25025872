// The plug-in's window: the bitmap panel with one slider and one read-out per parameter, kept
// in step with the effect's parameters in both directions.
#pragma once

#include "dsp/ParameterIndex.h"
#include "platform/gui/AEffGUIEditor.h"
#include "platform/gui/Views.h"

#include <array>
#include <atomic>
#include <thread>

class CBitmap;
class SweepEffect;

class SweepEditor final : public AEffGUIEditor, public CControlListener {
public:
    // Registers itself as effect's editor; the window opens only with open.
    explicit SweepEditor(SweepEffect* effect);
    ~SweepEditor() override;

    // parentWindow: the host's window (null: offscreen, see OffscreenWindow.h). Always 1.
    int32_t open(void* parentWindow) override;
    void close() override;
    void idle() override;
    // From the effect, after every change, on whatever thread made it. value is not shown:
    // the controls show what the effect reports.
    void setParameter(int32_t index, float value) override;
    void valueChanged(CDrawContext* context, CControl* control) override;

    // Row index's controls while the window is open, else null.
    CHorizontalSlider* slider(int32_t index) const;
    CParamDisplay* display(int32_t index) const;

private:
    SweepEffect& sweep() const;
    bool onWindowThread() const;
    // Sets both controls of the row to the effect's value; paints nothing.
    void showRow(int32_t index);
    void paintRow(int32_t index);

    std::array<CHorizontalSlider*, kNumParams> sliders{};
    std::array<CParamDisplay*, kNumParams> displays{};
    CBitmap* backgroundBitmap = nullptr;
    CBitmap* handleBitmap = nullptr;

    // Hosts change parameters from their audio or automation threads as well as from the
    // window's. Only the window's thread touches the controls: a change from any other thread
    // just marks its row here, and the window's thread shows the marked rows at its next idle.
    // So that thread never paints, never calls the window system, takes no lock and cannot
    // reach a control that close is deleting; close marks the window shut before it deletes
    // the frame.
    std::array<std::atomic<bool>, kNumParams> pendingRows{};
    std::atomic<bool> windowOpen{false};
    std::atomic<std::thread::id> windowThread{};
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
};
