// Slider drags while audio runs. A host's user drags through the window system, which a loaded
// module keeps to itself; so this part builds the effect into the battery, drives it through its
// AEffect record like every other part, and moves the mouse through the offscreen backend.
#include "Background.h"
#include "Realtime.h"

#include "editor/PanelLayout.h"
#include "vst2/ui/SweepEditor.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/OffscreenWindow.h"
#include "vst2/SweepEffect.h"

#include <algorithm>
#include <cmath>

namespace battery {

namespace {

constexpr int32_t kHandleTravel = panel::kSliderMaxPos - panel::kSliderMinPos;

intptr_t dispatch(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0) {
    return e->dispatcher(e, opcode, index, value, nullptr, 0.0f);
}

// Where the handle of a row is drawn for a value, as the panel lays it out.
int32_t handleLeft(int32_t row, float value) {
    return panel::sliderRect(row).left +
           static_cast<int32_t>(std::clamp(value, 0.0f, 1.0f) * static_cast<float>(kHandleTravel));
}

} // namespace

void runDrags(Context& ctx, Tally& t, int cycles) {
    vsthost::Host host;
    auto* effect = new SweepEffect(&vsthost::Host::callback);
    AEffect* e = effect->getAeffect();
    e->user = &host;
    t.count("instances");
    auto& editor = *static_cast<SweepEditor*>(effect->getEditor());

    std::mt19937 g(ctx.seed + 5);
    std::uniform_int_distribution<std::size_t> row(0, kDraggedRows.size() - 1);
    std::uniform_int_distribution<int32_t> program(0, kPrograms - 1), steps(2, 8);
    // On the way the mouse may leave the slider at either end.
    std::uniform_int_distribution<int32_t> anywhere(panel::sliderRect(0).left - 10,
                                                    panel::sliderRect(0).right + 10);
    {
        const WindowThread window;
        Background bg(e, ctx.seed + 6, kAutomatedRows);
        for (int cycle = 0; cycle < cycles && bg.letAudioRun(1); ++cycle) {
            if (dispatch(e, effEditOpen) != 1) {
                t.fail("effEditOpen without a parent did not answer 1");
                break;
            }
            OffscreenWindow* screen = OffscreenWindow::of(editor.getFrame());
            if (!t.expect(screen != nullptr,
                          "an editor opened without a parent is not offscreen")) {
                dispatch(e, effEditClose);
                break;
            }
            dispatch(e, effEditIdle);

            const int32_t k = kDraggedRows[row(g)];
            const CRect slider = panel::sliderRect(k);
            const float before = e->getParameter(e, k);
            host.clearCalls();
            const int32_t grip = handleLeft(k, before) + panel::kHandlePointerWidth / 2;
            screen->press(CPoint(grip, slider.top + 5));
            const int32_t n = steps(g);
            for (int s = 0; s < n; ++s) {
                screen->drag(CPoint(anywhere(g), slider.top + 5));
                if (s % 2 == 0) bg.letAudioRun(1);
            }
            // Wherever the way went, it ends a good stretch of the track away from the start,
            // so the value has changed and the host must have heard of it.
            const int32_t middle = (slider.left + slider.left + kHandleTravel) / 2;
            const CPoint end(grip < middle ? grip + kHandleTravel / 3 : grip - kHandleTravel / 3,
                             slider.top + 5);
            screen->drag(end);
            screen->release(end);
            dispatch(e, effEditIdle);
            t.count("drags");

            const auto moves = host.automation();
            const bool reported =
                std::any_of(moves.begin(), moves.end(), [k](const vsthost::HostCall& c) {
                    return c.opcode == audioMasterAutomate && c.index == k;
                });
            const bool inRange =
                std::all_of(moves.begin(), moves.end(), [k](const vsthost::HostCall& c) {
                    return c.index == k && c.opt >= 0.0f && c.opt <= 1.0f;
                });
            if (!reported) t.fail(format("a drag of row %d reached the host as no automation", k));
            if (!inRange)
                t.fail(format("a drag of row %d automated another row or a value "
                              "outside 0..1",
                              k));
            t.count("automations seen", moves.size());

            dispatch(e, effSetProgram, 0, program(g));
            dispatch(e, effEditIdle);
            dispatch(e, effEditClose);
        }
        bg.finish(t, "dragging");
    }
    dispatch(e, effClose);
}

} // namespace battery
