// The plug-in's panel, whichever plug-in format shows it: the bitmap background with one slider
// and one read-out per parameter, kept in step with the parameters in both directions. Each
// format's editor is a thin adapter that speaks to its host through PanelHost.
#pragma once

#include "dsp/ParameterIndex.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/Views.h"

#include <array>
#include <atomic>
#include <thread>

class CBitmap;

// What the panel needs of the format that shows it. Called on the window's thread only.
class PanelHost {
public:
    virtual ~PanelHost() = default;
    // The value row index (0..13) shows: what the effect reports, not what was last sent.
    virtual float shownValue(int32_t index) = 0;
    // The user moved row index's slider to value. The host stores it, hands it on, and tells the
    // panel through parameterChanged as it would of any other change.
    virtual void userChanged(int32_t index, float value) = 0;
    // Around one drag of row index's slider: begin before its first change, end after its last,
    // also when the window closes in the middle of it.
    virtual void gestureBegan(int32_t index) = 0;
    virtual void gestureEnded(int32_t index) = 0;
    // The user changed the screen's density while the window is open (factor: the window
    // system's new answer). A host that follows it picks the panel's factor again (see
    // EditorScale.h), sets it and tells its host of the new size.
    virtual void screenScaleChanged(float /*factor*/) {}
};

class SweepPanel final : public CControlListener, public CFrameIdle {
public:
    // refreshed: cleared by whoever changes every value at once (a program change), set by the
    // idle that then repaints everything. It outlives the window, so it is the caller's.
    SweepPanel(PanelHost& host, std::atomic<bool>& refreshed);
    ~SweepPanel() override;
    SweepPanel(const SweepPanel&) = delete;
    SweepPanel& operator=(const SweepPanel&) = delete;

    // The background's size: the panel's own, in the pixels views and layouts speak of.
    int32_t width() const;
    int32_t height() const;
    // The factor the window shows the panel at (1 to 4), and the window's size at it.
    float scale() const { return scaleFactor; }
    int32_t scaledWidth() const;
    int32_t scaledHeight() const;
    // From now on, and at once if the window is open: it then takes the new size. The factor is
    // clamped (see scaling::clampFactor). True when the window's size changed, which its host
    // then needs to hear of; an open window the system refused to resize keeps its factor.
    bool setScale(float factor);

    // Builds the window as a child of parentWindow (null, or a window the system refuses:
    // offscreen, see OffscreenWindow.h) with every row showing the host's value, and returns its
    // frame. The thread that opens it is the window's thread until close.
    CFrame* open(void* parentWindow);
    // Ends a drag still under way, then removes the window.
    void close();
    CFrame* getFrame() const { return frame; }

    // On the window's thread: the window's events, the changes other threads marked, a full
    // repaint after a program change, else the sweep rows, which the engine moves by itself.
    void idle() override;
    void screenScaleChanged(float factor) override { host.screenScaleChanged(factor); }
    // Parameter index changed, on whatever thread changed it: shown (and painted once refreshed)
    // at once on the window's thread, else at that thread's next idle.
    void parameterChanged(int32_t index);

    void valueChanged(CDrawContext* context, CControl* control) override;
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;

    // Row index's controls while the window is open, else null.
    CHorizontalSlider* slider(int32_t index) const;
    CParamDisplay* display(int32_t index) const;

private:
    bool onWindowThread() const;
    // Sets both controls of the row to the host's value; paints nothing.
    void showRow(int32_t index);
    void paintRow(int32_t index);

    PanelHost& host;
    std::atomic<bool>& refreshed;
    CFrame* frame = nullptr;
    float scaleFactor = 1.0f;
    std::array<CHorizontalSlider*, kNumParams> sliders{};
    std::array<CParamDisplay*, kNumParams> displays{};
    CBitmap* backgroundBitmap = nullptr;
    CBitmap* handleBitmap = nullptr;
    // The row whose drag has begun and not yet ended, or -1.
    int32_t gestureRow = -1;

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
