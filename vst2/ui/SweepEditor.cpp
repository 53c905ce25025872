#include "SweepEditor.h"

#include "vst2/SweepEffect.h"

#include "platform/gui/EditorScale.h"

SweepEditor::SweepEditor(SweepEffect* owner)
    : AEffGUIEditor(owner), panel(*this, owner->editorRefreshed) {
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<int16_t>(panel.height());
    rect.right = static_cast<int16_t>(panel.width());
}

SweepEditor::~SweepEditor() {
    // A host that closes the effect with the window still open must not leave the window, its
    // controls and its display connection behind.
    if (frame) close();
}

void SweepEditor::takeScale(float factor) {
    panel.setScale(factor);
    rect.bottom = static_cast<int16_t>(panel.scaledHeight());
    rect.right = static_cast<int16_t>(panel.scaledWidth());
}

int32_t SweepEditor::getRect(ERect** rectangle) {
    // Hosts ask for the size before they make the window that open gets, some of them again
    // and again: the screen is asked once, not at every call.
    if (!frame && !scaleBeforeOpen) {
        scaleBeforeOpen = editorScaleBeforeOpen(std::nullopt);
        takeScale(*scaleBeforeOpen);
    }
    return AEffGUIEditor::getRect(rectangle);
}

int32_t SweepEditor::open(void* parentWindow) {
    if (frame) close(); // a second open without a close would leak the first window
    AEffGUIEditor::open(parentWindow);
    // VST 2 has no word for the scale: the environment or the screen of the host's window.
    // That screen may not be the one getRect asked of (a monitor of another DPI on Windows): a
    // host that sized its window from getRect then hears the size it should have.
    const bool sizeWasReported = scaleBeforeOpen.has_value() && parentWindow;
    const int32_t reportedWidth = rect.right, reportedHeight = rect.bottom;
    takeScale(editorScale(std::nullopt, parentWindow));
    scaleBeforeOpen.reset();
    frame = panel.open(parentWindow);
    if (sizeWasReported && (rect.right != reportedWidth || rect.bottom != reportedHeight))
        askHostForSize();
    return 1;
}

void SweepEditor::close() {
    frame = nullptr; // the panel's to delete
    panel.close();
    AEffGUIEditor::close();
}

void SweepEditor::screenScaleChanged(float factor) {
    const int32_t width = rect.right, height = rect.bottom;
    takeScale(editorScale(std::nullopt, factor));
    if (rect.right != width || rect.bottom != height) askHostForSize();
}

void SweepEditor::askHostForSize() {
    // The effect that made this editor is a SweepEffect, so an AudioEffectX.
    static_cast<AudioEffectX*>(effect)->sizeWindow(rect.right, rect.bottom);
}

void SweepEditor::idle() {
    panel.idle();
}

void SweepEditor::setParameter(int32_t index, float /*value*/) {
    panel.parameterChanged(index);
}

void SweepEditor::valueChanged(CDrawContext* context, CControl* control) {
    panel.valueChanged(context, control);
}

float SweepEditor::shownValue(int32_t index) {
    return effect->getParameter(index);
}

void SweepEditor::userChanged(int32_t index, float value) {
    effect->setParameterAutomated(index, value);
}

void SweepEditor::gestureBegan(int32_t index) {
    effect->beginEdit(index);
}

void SweepEditor::gestureEnded(int32_t index) {
    effect->endEdit(index);
}
