/*
 * Hands out the editor's rectangle and passes pending events to the frame, which it deletes only
 * on destruction: close leaves an open frame to the derived class.
 */
#include "AEffGUIEditor.h"

#include "platform/gui/CFrame.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* owner) : AEffEditor(owner) {
    if (owner) owner->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
    delete frame;
}

int32_t AEffGUIEditor::getRect(ERect** rectangle) {
    if (!rectangle) return 0;
    *rectangle = &rect;
    return 1;
}

int32_t AEffGUIEditor::open(void* parentWindow) {
    AEffEditor::open(parentWindow);
    return 1;
}

void AEffGUIEditor::close() {
    AEffEditor::close();
}

void AEffGUIEditor::idle() {
    if (frame) frame->handleEvents();
}
