// The toolkit's editor base over the effect's editor hook: it owns the window's frame while the
// window is open and reports the editor's size.
#pragma once

#include "platform/vst2/audioeffect.h"

class CFrame;

class AEffGUIEditor : public AEffEditor {
public:
    // Registers itself as the effect's editor.
    explicit AEffGUIEditor(AudioEffect* effect);
    // A frame still open is deleted with the editor, so that neither it nor its window outlive it.
    ~AEffGUIEditor() override;

    int32_t getRect(ERect** rectangle) override;
    // Records the host's window.
    int32_t open(void* parentWindow) override;
    void close() override;
    // Handles the window's pending events; an editor that replaces it calls it itself.
    void idle() override;

    CFrame* getFrame() const { return frame; }

protected:
    CFrame* frame = nullptr;
    ERect rect{};
};
