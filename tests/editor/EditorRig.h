// One effect with its editor, driven offscreen the way a host and a person drive it.
#pragma once

#include "editor/PanelLayout.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/EditorScale.h"
#include "platform/gui/OffscreenWindow.h"
#include "vst2/SweepEffect.h"
#include "vst2/ui/SweepEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct Automation {
    int32_t index;
    float value;
};

// What the host heard, kept apart from the rig so that a test can read what an effect said
// while it was being deleted.
struct HostLog {
    std::mutex mutex;
    std::vector<Automation> automated;
    // Automation and the edits around it in order: "begin 13", "automate 13", "end 13".
    std::vector<std::string> edits;
    // What the host answers to audioMasterBeginEdit and audioMasterEndEdit.
    intptr_t editAnswer = 1;
};

class EditorRig {
public:
    EditorRig() : effect(&EditorRig::hostCallback) { effect.getAeffect()->user = log.get(); }

    SweepEditor& editor() { return *static_cast<SweepEditor*>(effect.getEditor()); }
    // Opens without a window system and lets the first idle paint the exposed window, at factor
    // (through the user's override, the only source an editor without a screen has).
    OffscreenWindow& open(float factor = 1.0f) {
        std::optional<std::string> saved;
        if (const char* was = std::getenv(kScaleVariable)) saved = was;
        setenv(kScaleVariable, std::to_string(factor).c_str(), 1);
        editor().open(nullptr);
        if (saved)
            setenv(kScaleVariable, saved->c_str(), 1);
        else
            unsetenv(kScaleVariable);
        OffscreenWindow* window = OffscreenWindow::of(editor().getFrame());
        EXPECT_NE(window, nullptr);
        editor().idle();
        window->clearPresented();
        return *window;
    }
    OffscreenWindow& screen() { return *OffscreenWindow::of(editor().getFrame()); }

    void runAudio(int blocks) {
        std::vector<float> l(256, 0.1f), r(256, -0.1f), ol(256), orr(256);
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        for (int b = 0; b < blocks; ++b)
            effect.processReplacing(in, out, 256);
    }

    std::vector<Automation> automation() {
        std::lock_guard<std::mutex> lock(log->mutex);
        return log->automated;
    }
    std::vector<std::string> edits() {
        std::lock_guard<std::mutex> lock(log->mutex);
        return log->edits;
    }

    // Before the effect, which may still call the host while it is deleted.
    std::shared_ptr<HostLog> log = std::make_shared<HostLog>();
    SweepEffect effect;

private:
    static intptr_t VSTCALLBACK hostCallback(AEffect* e, int32_t opcode, int32_t index, intptr_t,
                                             void*, float opt) {
        if (opcode == audioMasterVersion) return 2400;
        auto* log = e ? static_cast<HostLog*>(e->user) : nullptr;
        if (!log) return 0;
        std::lock_guard<std::mutex> lock(log->mutex);
        switch (opcode) {
        case audioMasterAutomate:
            log->automated.push_back({index, opt});
            log->edits.push_back("automate " + std::to_string(index));
            return 0;
        case audioMasterBeginEdit:
            log->edits.push_back("begin " + std::to_string(index));
            return log->editAnswer;
        case audioMasterEndEdit:
            log->edits.push_back("end " + std::to_string(index));
            return log->editAnswer;
        default:
            return 0;
        }
    }
};

// The panel as the background bitmap has it.
inline const PixelSurface& panelPicture() {
    static CBitmap* background = new CBitmap(panel::kBackgroundResource);
    return background->pixels();
}

// The first column of the slider's top rows where the screen shows something other than the
// panel: the handle's left edge (its left column is lit from the top row down).
inline int32_t handleLeftOnScreen(const PixelSurface& screen, int32_t row) {
    const CRect s = panel::sliderRect(row);
    for (int32_t x = s.left; x < s.right; ++x)
        if (!screen.pixel(x, s.top + 1).sameRgb(panelPicture().pixel(x, s.top + 1))) return x;
    return -1;
}

// The smallest rectangle holding every pixel of area in colour ink.
inline CRect inkBox(const PixelSurface& screen, const CRect& area, CColor ink) {
    CRect box;
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x)
            if (screen.pixel(x, y).sameRgb(ink)) box = box.united(CRect(x, y, x + 1, y + 1));
    return box;
}

inline std::string readoutText(SweepEditor& editor, int32_t row) {
    char text[CParamDisplay::kTextSize];
    editor.display(row)->valueText(text);
    return text;
}
