#include "SweepEditor.h"

#include "vst2/SweepEffect.h"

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

int32_t SweepEditor::open(void* parentWindow) {
    if (frame) close(); // a second open without a close would leak the first window
    AEffGUIEditor::open(parentWindow);
    frame = panel.open(parentWindow);
    return 1;
}

void SweepEditor::close() {
    frame = nullptr; // the panel's to delete
    panel.close();
    AEffGUIEditor::close();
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
