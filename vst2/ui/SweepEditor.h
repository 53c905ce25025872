// The plug-in's VST 2 editor: the panel (SweepPanel.h) in the host's window, kept in step with
// the effect's parameters in both directions.
#pragma once

#include "AEffGUIEditor.h"
#include "editor/SweepPanel.h"

#include <optional>

class SweepEffect;

class SweepEditor final : public AEffGUIEditor, public CControlListener, private PanelHost {
public:
    // Registers itself as effect's editor; the window opens only with open.
    explicit SweepEditor(SweepEffect* effect);
    ~SweepEditor() override;

    // The window's size: before the first open, at the factor the screen asks for (see
    // EditorScale.h), so that a host can size its window to it; after, the window's own.
    int32_t getRect(ERect** rectangle) override;
    // parentWindow: the host's window (null: offscreen, see OffscreenWindow.h). Always 1. The
    // window is the panel at the factor of parentWindow's screen.
    int32_t open(void* parentWindow) override;
    void close() override;
    void idle() override;
    // From the effect, after every change, on whatever thread made it. value is not shown:
    // the controls show what the effect reports.
    void setParameter(int32_t index, float value) override;
    // The panel's sliders report to the panel; this serves controls of the host's making.
    void valueChanged(CDrawContext* context, CControl* control) override;

    // Row index's controls while the window is open, else null.
    CHorizontalSlider* slider(int32_t index) const { return panel.slider(index); }
    CParamDisplay* display(int32_t index) const { return panel.display(index); }

private:
    float shownValue(int32_t index) override;
    void userChanged(int32_t index, float value) override;
    void gestureBegan(int32_t index) override;
    void gestureEnded(int32_t index) override;
    // The user rescaled the screen while the window is open: resize it and ask the host to.
    void screenScaleChanged(float factor) override;
    void takeScale(float factor);
    void askHostForSize();

    SweepPanel panel;
    // The factor getRect reported before open, read once from the screen until the next open.
    std::optional<float> scaleBeforeOpen;
};
