// The VST 3 editor in a real X11 window under a private Xvfb, driven only by our host's run
// loop as a Linux host drives it: the picture is the offscreen panel's for the same values, a
// drag with the mouse is one gesture of edits, and closing the view mid-drag ends the gesture.
#include "EditorRig.h"
#include "Vst3Rig.h"
#include "XDisplayTest.h"
#include "XEmbedEmbedder.h"
#include "vst3/Vst3Parameters.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vst3;

class Vst3Editor : public XDisplayTest {
protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        // With no usable display the members below stay null, so TearDown has to check view and
        // frame before it touches them.
        if (unusable()) return;
        hostWindow = makeHostWindow(display);
        rig = std::make_unique<Vst3Rig>(false);
        ASSERT_TRUE(rig->ok());
        frame = new vst3host::HostFrame;
    }
    void TearDown() override {
        // The view was given the frame and came from the rig's controller, so it is detached and
        // released before either of them goes.
        if (view) {
            view->removed();
            view->release();
        }
        if (frame) frame->release();
        rig.reset();
        XDisplayTest::TearDown();
    }

    void openView() {
        view = (*rig)->controller()->createView(kEditorViewName);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
        ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
        ASSERT_EQ(view->setFrame(frame), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow)),
                                 kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        // The view asks the host's run loop for its timer and its window's events.
        EXPECT_EQ(frame->timers(), 1u);
        EXPECT_EQ(frame->handlers(), 1u);
    }
    bool runUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            frame->runFor(20);
            XSync(display, False);
            if (condition()) return true;
        }
        return false;
    }
    // Sets values all over the rows and returns the panel showing them offscreen at factor.
    PixelSurface setValues(float factor = 1.0f) {
        const float setting[kNumParams] = {0.62f, 0.08f, 0.86f, 0.35f, 0.74f, 0.31f, 0.5f,
                                           0.0f,  0.25f, 0.75f, 1.0f,  0.7f,  0.68f, 0.29f};
        EditorRig reference;
        for (int32_t k = 0; k < kNumParams; ++k) {
            (*rig)->controller()->setParamNormalized(static_cast<ParamID>(k), setting[k]);
            reference.effect.setParameter(k, setting[k]);
        }
        return reference.open(factor).screen();
    }
    PixelSurface grab() { return grabWindow(display, hostWindow, panel::kWidth, panel::kHeight); }
    bool painted() { return grab().pixel(240, 39).sameRgb(panel::kLabelTabColor); }
    // What the view asked of the host: "begin 13", "perform 13", "end 13".
    std::vector<std::string> edits() {
        std::vector<std::string> out;
        for (const vst3host::EditCall& c : (*rig)->editCalls()) {
            const char* what = c.kind == vst3host::EditCall::begin     ? "begin "
                               : c.kind == vst3host::EditCall::perform ? "perform "
                               : c.kind == vst3host::EditCall::end     ? "end "
                                                                       : nullptr;
            if (what) out.push_back(what + std::to_string(c.id));
        }
        return out;
    }
    std::size_t performs() {
        std::size_t n = 0;
        for (const vst3host::EditCall& c : (*rig)->editCalls())
            n += c.kind == vst3host::EditCall::perform;
        return n;
    }

    Window hostWindow = 0;
    std::unique_ptr<Vst3Rig> rig;
    vst3host::HostFrame* frame = nullptr;
    IPlugView* view = nullptr;
};

TEST_F(Vst3Editor, HasTheFixedSizeOfThePanel) {
    openView();
    ViewRect r{};
    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.right - r.left, 279);
    EXPECT_EQ(r.bottom - r.top, 588);
    EXPECT_EQ(view->canResize(), kResultFalse);
    ViewRect bigger{0, 0, 500, 700};
    EXPECT_EQ(view->onSize(&bigger), kResultFalse);
    // The constraint call rewrites the rectangle in place: 500 by 700 goes in and the panel's own
    // size comes out.
    ASSERT_EQ(view->checkSizeConstraint(&bigger), kResultTrue);
    EXPECT_EQ(bigger.right, 279);
    EXPECT_EQ(bigger.bottom, 588);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
}

// The host's word on the scale sizes the view before and after it has a window; a change with
// the window open asks the host for the new size.
TEST_F(Vst3Editor, TakesTheScaleTheHostGives) {
    // A scale left in the environment must not mix with the factors the test sets.
    unsetenv("SWIRLGATE_SCALE");
    // openView is not used here because the first factor has to be set between creating the view
    // and attaching it.
    view = (*rig)->controller()->createView(kEditorViewName);
    ASSERT_NE(view, nullptr);
    Ptr<IPlugViewContentScaleSupport> scale = query<IPlugViewContentScaleSupport>(view);
    ASSERT_TRUE(scale);
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
    ViewRect r{};
    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.right - r.left, 558);
    EXPECT_EQ(r.bottom - r.top, 1176);
    ASSERT_EQ(view->setFrame(frame), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow)),
                             kPlatformTypeX11EmbedWindowID),
              kResultOk);
    EXPECT_EQ(frame->resizeRequests, 0); // the size it said is the size it took
    ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_EQ(frame->resizeRequests, 1);
    ASSERT_EQ(view->getSize(&r), kResultOk);
    // 279 * 1.5 is 418.5, which the view rounds up to 419; 588 * 1.5 is exactly 882.
    EXPECT_EQ(r.right - r.left, 419);
    EXPECT_EQ(r.bottom - r.top, 882);
    EXPECT_EQ(view->onSize(&r), kResultOk);
    ViewRect unscaled{0, 0, 279, 588};
    EXPECT_EQ(view->onSize(&unscaled), kResultFalse);
    ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_EQ(frame->resizeRequests, 1); // no change, nothing to ask
}

// At the host's factor the view shows the panel composed at it, from the 2x art and font, as
// the offscreen panel composes it.
TEST_F(Vst3Editor, AtTheHostsFactorShowsThePanelComposedAtIt) {
    unsetenv("SWIRLGATE_SCALE");
    const PixelSurface expected = setValues(2.0f);
    view = (*rig)->controller()->createView(kEditorViewName);
    ASSERT_NE(view, nullptr);
    Ptr<IPlugViewContentScaleSupport> scale = query<IPlugViewContentScaleSupport>(view);
    ASSERT_TRUE(scale);
    ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
    ASSERT_EQ(view->setFrame(frame), kResultOk);
    const Window big = makeHostWindow(display, 600, 1190);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(big)),
                             kPlatformTypeX11EmbedWindowID),
              kResultOk);
    const auto shown = [&] { return grabWindow(display, big, 558, 1176); };
    ASSERT_TRUE(runUntil([&] { return shown().pixel(481, 79).sameRgb(panel::kLabelTabColor); }));
    frame->runFor(100);
    EXPECT_EQ(differingPixels(shown(), expected), 0);
}

TEST_F(Vst3Editor, WindowShowsWhatTheOffscreenPanelDraws) {
    const PixelSurface expected = setValues();
    openView();
    ASSERT_TRUE(runUntil([&] { return painted(); }));
    frame->runFor(100);
    const PixelSurface shown = grab();
    EXPECT_EQ(handleLeftOnScreen(shown, kFilter4), 247);
    int differing = 0;
    for (int32_t y = 0; y < panel::kHeight; ++y)
        for (int32_t x = 0; x < panel::kWidth; ++x)
            differing += !shown.pixel(x, y).sameRgb(expected.pixel(x, y));
    EXPECT_EQ(differing, 0);

    // The sweeps the processor reports move the Filter rows, as in the VST 2 editor.
    (*rig)->controller()->setParamNormalized(swirlvst3::kFirstSweepId, 1.0);
    ASSERT_TRUE(runUntil([&] { return handleLeftOnScreen(grab(), kFilter1) == 247; }));
}

TEST_F(Vst3Editor, DragIsOneGestureOfEdits) {
    openView();
    ASSERT_TRUE(runUntil([&] { return painted(); }));
    // Mix has to start at the right end, because the pixel steps and the final value below are
    // counted from there.
    ASSERT_EQ(handleLeftOnScreen(grab(), kMix), 247);
    (*rig)->clearEditCalls();
    const int y = panel::sliderRect(kMix).top + 6;
    mouseTo(251, y);
    button(true);
    frame->runFor(40);
    // The stops are 236, 221, 206, 191, 176, 161, 146 and 138: steps of 15 down to 146, then one
    // of 8. That makes the eight performs expected below.
    for (int x = 236; x >= 138; x -= x > 146 ? 15 : 8) {
        const std::size_t before = performs();
        mouseTo(x, y);
        // Waiting for this step's edit before the next motion is sent keeps the number of performs
        // independent of timing.
        ASSERT_TRUE(runUntil([&] { return performs() > before; })) << "at " << x;
    }
    button(false);
    frame->runFor(60);
    std::vector<std::string> expected{"begin 13"};
    expected.insert(expected.end(), 8, "perform 13");
    expected.push_back("end 13");
    EXPECT_EQ(edits(), expected);
    const auto calls = (*rig)->editCalls();
    // The last call is the end of the gesture, so the one before it is the final perform.
    EXPECT_EQ(calls[calls.size() - 2].value, 0.5);
    EXPECT_EQ((*rig)->normalized(kMix), 0.5);
    // The mouse went from 251 to 138, which is 113 pixels, and the handle moved as far, from 247
    // to 134. That is half its travel, hence 0.5.
    EXPECT_EQ(handleLeftOnScreen(grab(), kMix), 134);
}

// With the editor open, the host hears of a program change from the editor's timer in its run
// loop, after its own call has returned, and never from its later calls.
TEST_F(Vst3Editor, ItsTimerTellsTheHostOfAProgramChange) {
    openView();
    ASSERT_TRUE(runUntil([&] { return painted(); }));
    auto restarts = [&] {
        int n = 0;
        for (const vst3host::EditCall& c : (*rig)->editCalls())
            n += c.kind == vst3host::EditCall::restart && (c.flags & kParamValuesChanged);
        return n;
    };
    (*rig)->clearEditCalls();
    ASSERT_TRUE((*rig)->selectProgram(9));
    (*rig)->normalized(swirlvst3::kProgramId);
    EXPECT_EQ(restarts(), 0);
    ASSERT_TRUE(runUntil([&] { return restarts() > 0; }));
    frame->runFor(100);
    EXPECT_EQ(restarts(), 1);
}

// Hosts built on the SDK's own hosting code look the XEmbed names up (and give up without them)
// after asking the size and before making the window the editor goes in, and read the child's
// _XEMBED_INFO the moment it appears. On a server no XEmbed client has used yet.
TEST_F(Vst3Editor, SpeaksXEmbedToItsEmbedderFromAFreshServerOn) {
    unsetenv("SWIRLGATE_SCALE");
    ASSERT_EQ(XInternAtom(display, "_XEMBED_INFO", True), Atom{None}) << "not a fresh server";
    view = (*rig)->controller()->createView(kEditorViewName);
    ASSERT_NE(view, nullptr);
    ViewRect r{};
    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_NE(XInternAtom(display, "_XEMBED_INFO", True), Atom{None});
    EXPECT_NE(XInternAtom(display, "_XEMBED", True), Atom{None});

    ASSERT_EQ(view->setFrame(frame), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow)),
                             kPlatformTypeX11EmbedWindowID),
              kResultOk);
    ASSERT_TRUE(runUntil([&] { return painted(); }));
    expectAnXEmbedClient(display, hostWindow, [&](const auto& done) { return runUntil(done); });
    EXPECT_TRUE(painted());
}

TEST_F(Vst3Editor, ClosingMidDragEndsTheGesture) {
    openView();
    ASSERT_TRUE(runUntil([&] { return painted(); }));
    (*rig)->clearEditCalls();
    // This press alone brings an edit, without any motion, whereas the press on the Mix handle in
    // the drag test brings only a begin.
    mouseTo(120, panel::sliderRect(kResonance).top + 6);
    button(true);
    ASSERT_TRUE(runUntil([&] { return performs() > 0; }));
    // The button is still down here, so removed() itself has to send the end and give back the
    // timer and the handler.
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(frame->timers(), 0u);
    EXPECT_EQ(frame->handlers(), 0u);
    const std::vector<std::string> expected{"begin 0", "perform 0", "end 0"};
    EXPECT_EQ(edits(), expected);
    button(false);
    // The pointer is cleared so that TearDown does not remove and release the view a second time;
    // the edits are read again to show that neither the late button release nor the view's
    // destruction adds another end.
    view->release();
    view = nullptr;
    EXPECT_EQ(edits(), expected);
}

} // namespace
