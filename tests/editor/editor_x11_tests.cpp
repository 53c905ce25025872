// The built plug-in's editor in a real X11 window under a private Xvfb: a test host window, the
// editor opened inside it, a drag made with the XTest extension as a person's mouse makes it,
// and the host's recorded automation. The window's picture is compared with the offscreen
// rendering of the same values.
#include "EditorRig.h"
#include "VstHost.h"
#include "XDisplayTest.h"
#include "XEmbedEmbedder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class X11Editor : public XDisplayTest {
protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        if (unusable()) return;
        hostWindow = makeHostWindow();

        std::string why;
        module = vsthost::Module::open(SWIRLGATE_MODULE_PATH, why);
        ASSERT_TRUE(module) << why;
        plugin = vsthost::Plugin::create(*module, host, why);
        ASSERT_TRUE(plugin) << why;
    }
    void TearDown() override {
        plugin.reset();
        module.reset();
        XDisplayTest::TearDown();
    }

    Window makeHostWindow() { return ::makeHostWindow(display); }
    PixelSurface grab(Window w) { return grabWindow(display, w, panel::kWidth, panel::kHeight); }

    // Idles the editor as a host's timer does until the condition holds (at most 10 s).
    bool idleUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            plugin->dispatch(effEditIdle);
            XSync(display, False);
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return false;
    }
    bool painted(Window w) { return grab(w).pixel(240, 39).sameRgb(panel::kLabelTabColor); }
    void idleFor(int times) {
        for (int i = 0; i < times; ++i) {
            plugin->dispatch(effEditIdle);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }
    void* asParent(Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }
    // The automation and the edits around it, as the host heard them: "begin 13", "automate 13".
    std::vector<std::string> edits() {
        std::vector<std::string> out;
        for (const vsthost::HostCall& c : host.calls()) {
            const char* what = c.opcode == audioMasterAutomate    ? "automate "
                               : c.opcode == audioMasterBeginEdit ? "begin "
                               : c.opcode == audioMasterEndEdit   ? "end "
                                                                  : nullptr;
            if (what) out.push_back(what + std::to_string(c.index));
        }
        return out;
    }

    Window hostWindow = 0;
    vsthost::Host host;
    std::unique_ptr<vsthost::Module> module;
    std::unique_ptr<vsthost::Plugin> plugin;
};

TEST_F(X11Editor, DragWithTheMouseAutomatesTheHost) {
    ERect* r = nullptr;
    ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &r), 1);
    EXPECT_EQ(r->right - r->left, 279);
    EXPECT_EQ(r->bottom - r->top, 588);
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(hostWindow)), 1);
    ASSERT_TRUE(idleUntil([&] { return painted(hostWindow); }));
    ASSERT_EQ(handleLeftOnScreen(grab(hostWindow), kMix), 247);
    host.clearCalls();

    // Mix stands at 1; take its handle by the tip and draw it to the middle of the track. Each
    // step waits until the host has heard of it, however busy the machine is.
    const int y = panel::sliderRect(kMix).top + 6;
    mouseTo(251, y);
    button(true);
    idleFor(2);
    for (int x = 236; x >= 138; x -= x > 146 ? 15 : 8) {
        const std::size_t before = host.automation().size();
        mouseTo(x, y);
        ASSERT_TRUE(idleUntil([&] { return host.automation().size() > before; })) << "at " << x;
    }
    button(false);
    idleFor(3);

    const std::vector<vsthost::HostCall> sent = host.automation();
    ASSERT_EQ(sent.size(), 8u); // one for each step: 236, 221, ... 146, 138
    for (const vsthost::HostCall& c : sent)
        EXPECT_EQ(c.index, kMix);
    EXPECT_EQ(sent.back().opt, 0.5f);
    EXPECT_EQ(plugin->getParameter(kMix), 0.5f);
    EXPECT_EQ(handleLeftOnScreen(grab(hostWindow), kMix), 134);
    // One gesture around the drag, for touch automation.
    std::vector<std::string> expected{"begin 13"};
    expected.insert(expected.end(), 8, "automate 13");
    expected.push_back("end 13");
    EXPECT_EQ(edits(), expected);
    plugin->dispatch(effEditClose);
}

TEST_F(X11Editor, ClosingTheWindowMidDragEndsTheDrag) {
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(hostWindow)), 1);
    ASSERT_TRUE(idleUntil([&] { return painted(hostWindow); }));
    host.clearCalls();
    mouseTo(120, panel::sliderRect(kResonance).top + 6);
    button(true);
    ASSERT_TRUE(idleUntil([&] { return !host.automation().empty(); }));
    plugin->dispatch(effEditClose);
    const std::vector<std::string> expected{"begin 0", "automate 0", "end 0"};
    EXPECT_EQ(edits(), expected);

    // The button comes up over a window that is gone, then the editor opens again: nothing
    // more ends, and the next drag is a gesture of its own.
    button(false);
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(hostWindow)), 1);
    ASSERT_TRUE(idleUntil([&] { return painted(hostWindow); }));
    idleFor(2);
    EXPECT_EQ(edits(), expected);
    plugin->dispatch(effEditClose);
}

TEST_F(X11Editor, WindowShowsWhatTheOffscreenRendererDraws) {
    const float setting[kNumParams] = {0.62f, 0.08f, 0.86f, 0.35f, 0.74f, 0.31f, 0.5f,
                                       0.0f,  0.25f, 0.75f, 1.0f,  0.7f,  0.68f, 0.29f};
    EditorRig reference;
    for (int32_t k = 0; k < kNumParams; ++k) {
        plugin->setParameter(k, setting[k]);
        reference.effect.setParameter(k, setting[k]);
    }
    const PixelSurface expected = reference.open().screen();
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(hostWindow)), 1);
    ASSERT_TRUE(idleUntil([&] { return painted(hostWindow); }));
    idleFor(2);
    const PixelSurface shown = grab(hostWindow);

    for (int32_t k : {kResonance, kFilter1, kFilter4, kNumFilter, kMix})
        EXPECT_EQ(handleLeftOnScreen(shown, k), handleLeftOnScreen(expected, k)) << "row " << k;
    EXPECT_EQ(handleLeftOnScreen(shown, kFilter1), 21);
    EXPECT_EQ(handleLeftOnScreen(shown, kFilter4), 247);
    for (int32_t k = 0; k < kNumParams; ++k) {
        const CRect d = panel::displayRect(k);
        EXPECT_TRUE(shown.pixel(d.left - 1, d.top).sameRgb(panel::kLabelTabColor)) << "row " << k;
        EXPECT_EQ(inkBox(shown, d, kBlackCColor), inkBox(expected, d, kBlackCColor)) << "row " << k;
    }
    int differing = 0;
    for (int32_t y = 0; y < panel::kHeight; ++y)
        for (int32_t x = 0; x < panel::kWidth; ++x)
            differing += !shown.pixel(x, y).sameRgb(expected.pixel(x, y));
    EXPECT_EQ(differing, 0);
    plugin->dispatch(effEditClose);
}

// The window is the toolkit's, shared by every edition: here through VST 2's.
TEST_F(X11Editor, SpeaksXEmbedToItsEmbedder) {
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(hostWindow)), 1);
    ASSERT_TRUE(idleUntil([&] { return painted(hostWindow); }));
    expectAnXEmbedClient(display, hostWindow, [&](const auto& done) { return idleUntil(done); });
    EXPECT_TRUE(painted(hostWindow));
    plugin->dispatch(effEditClose);
}

TEST_F(X11Editor, BadOrVanishingParentWindowsDoNotEndTheHost) {
    // Not a window at all: the editor still opens (offscreen) and the host lives on.
    EXPECT_EQ(plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x7ffffff0})),
              1);
    idleFor(2);
    plugin->dispatch(effEditClose);

    // A host that destroys its window before it closes the editor.
    const Window doomed = makeHostWindow();
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(doomed)), 1);
    ASSERT_TRUE(idleUntil([&] { return painted(doomed); }));
    XDestroyWindow(display, doomed);
    XSync(display, False);
    plugin->setParameter(kMix, 0.3f); // paints into a window that is gone
    idleFor(3);
    plugin->dispatch(effEditClose);
    EXPECT_EQ(plugin->getParameter(kMix), 0.3f);
}

TEST_F(X11Editor, TheDisplaysXftDpiScalesTheEditorBeforeAndAfterItOpens) {
    setXftDpi(display, "192");
    ERect* rect = nullptr;
    ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 558);
    EXPECT_EQ(rect->bottom - rect->top, 1176);

    EditorRig reference; // offscreen, at the same factor
    const float setting[kNumParams] = {0.62f, 0.08f, 0.86f, 0.35f, 0.74f, 0.31f, 0.5f,
                                       0.0f,  0.25f, 0.75f, 1.0f,  0.7f,  0.68f, 0.29f};
    for (int32_t k = 0; k < kNumParams; ++k) {
        plugin->setParameter(k, setting[k]);
        reference.effect.setParameter(k, setting[k]);
    }
    const PixelSurface expected = reference.open(2.0f).screen();
    const Window big = ::makeHostWindow(display, 600, 1190);
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(big)), 1);
    EXPECT_EQ(editorWindowSize(display, big), std::make_pair(558, 1176));
    const auto paintedAtTwo = [&] {
        return grabWindow(display, big, 558, 1176).pixel(481, 79).sameRgb(panel::kLabelTabColor);
    };
    ASSERT_TRUE(idleUntil(paintedAtTwo));
    idleFor(2);
    // The panel composed from the 2x art and font, as the offscreen editor composes it.
    EXPECT_EQ(differingPixels(grabWindow(display, big, 558, 1176), expected), 0);
    // A host that asks again while the window is open hears the same, and one whose window
    // was sized right from the start is asked for no other.
    ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 558);
    for (const vsthost::HostCall& c : host.calls())
        EXPECT_NE(c.opcode, audioMasterSizeWindow);
    plugin->dispatch(effEditClose);
}

TEST_F(X11Editor, ARescaledScreenResizesTheOpenEditorAndTellsTheHost) {
    const Window big = ::makeHostWindow(display, 600, 1190);
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(big)), 1);
    ASSERT_TRUE(idleUntil([&] { return painted(big); }));
    EXPECT_EQ(editorWindowSize(display, big), std::make_pair(279, 588));
    const auto sizeRequests = [&] {
        std::vector<std::pair<int32_t, intptr_t>> out;
        for (const vsthost::HostCall& c : host.calls())
            if (c.opcode == audioMasterSizeWindow) out.emplace_back(c.index, c.value);
        return out;
    };
    EXPECT_TRUE(sizeRequests().empty());

    setXftDpi(display, "144");
    ASSERT_TRUE(idleUntil([&] { return editorWindowSize(display, big).first == 419; }));
    EXPECT_EQ(editorWindowSize(display, big), std::make_pair(419, 882));
    EXPECT_EQ(sizeRequests(), (std::vector<std::pair<int32_t, intptr_t>>{{419, 882}}));
    ERect* rect = nullptr;
    ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 419);
    EXPECT_EQ(rect->bottom - rect->top, 882);
    // Repainted whole at the new size: the last row's tab beside its read-out, at 1.5 times its
    // place (262, 523).
    ASSERT_TRUE(idleUntil([&] {
        return grabWindow(display, big, 419, 882).pixel(393, 785).sameRgb(panel::kLabelTabColor);
    }));
    // The same density again is no change, and the user's override wins over the screen's.
    setXftDpi(display, "144");
    idleFor(3);
    setenv("SWIRLGATE_SCALE", "1.5", 1);
    setXftDpi(display, "192");
    idleFor(3);
    unsetenv("SWIRLGATE_SCALE");
    EXPECT_EQ(sizeRequests().size(), 1u);
    EXPECT_EQ(editorWindowSize(display, big), std::make_pair(419, 882));
    plugin->dispatch(effEditClose);
}

TEST_F(X11Editor, AHostThatAskedTheSizeBeforeTheScreenChangedHearsTheNewOneAtOpen) {
    ERect* rect = nullptr;
    ASSERT_EQ(plugin->dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 279);
    setXftDpi(display, "192"); // between the host's question and its open
    const Window big = ::makeHostWindow(display, 600, 1190);
    ASSERT_EQ(plugin->dispatch(effEditOpen, 0, 0, asParent(big)), 1);
    EXPECT_EQ(editorWindowSize(display, big), std::make_pair(558, 1176));
    std::vector<std::pair<int32_t, intptr_t>> requests;
    for (const vsthost::HostCall& c : host.calls())
        if (c.opcode == audioMasterSizeWindow) requests.emplace_back(c.index, c.value);
    EXPECT_EQ(requests, (std::vector<std::pair<int32_t, intptr_t>>{{558, 1176}}));
    plugin->dispatch(effEditClose);
}

} // namespace
