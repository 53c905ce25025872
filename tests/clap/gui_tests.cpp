// swirlgate.clap's editor in a real X11 window under a private Xvfb, hosted as a CLAP host hosts
// it: created, given the host's window, idled by the host's timer and its watch on the display
// connection, and destroyed. A drag made with XTest reaches the host as a gesture and values
// through the params extension; the window shows what the offscreen panel draws, at the factor
// the host, the screen or the user sets.
#include "ClapRig.h"
#include "EditorRig.h"
#include "XDisplayTest.h"
#include "XEmbedEmbedder.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

namespace {

class ClapGui : public XDisplayTest {
protected:
    void SetUp() override {
        // The user's override would decide every size here.
        unsetenv("SWIRLGATE_SCALE");
        XDisplayTest::SetUp();
        if (unusable()) return;
        hostWindow = makeHostWindow(display);
    }
    void TearDown() override {
        rig.reset();
        unsetenv("SWIRLGATE_SCALE");
        XDisplayTest::TearDown();
    }
    // After DISPLAY points at the private server, and with the host as the test wants it.
    void makePlugin(bool timer = true, bool fd = true) {
        rig = std::make_unique<ClapRig>();
        rig->host.offerTimer = timer;
        rig->host.offerPosixFd = fd;
        std::string error;
        rig->plugin = claphost::Instance::create(*rig->module, rig->host, kClapId, error);
        ASSERT_TRUE(rig->plugin) << error;
        gui = (*rig)->gui();
        ASSERT_NE(gui, nullptr);
    }
    const clap::Plugin* p() { return (*rig)->plugin(); }
    bool embed(Window parent) {
        clap::Window w{};
        w.api = clap::kWindowApiX11;
        w.x11 = parent;
        return gui->create(p(), clap::kWindowApiX11, false) && gui->setParent(p(), &w) &&
               gui->show(p());
    }

    // The host's main loop: timers, the watched descriptors, and a flush whenever the plug-in
    // asks for one, its events kept. Until the condition holds, at most 10 s.
    bool runUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            (*rig)->runLoopOnce(15);
            if (rig->host.flushRequests.exchange(0) > 0) (*rig)->flush(nullptr, &out);
            XSync(display, False);
            if (condition()) return true;
            if (!rig->host.offerPosixFd) std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return false;
    }
    void runFor(int times) {
        int n = 0;
        runUntil([&] { return ++n >= times; });
    }
    PixelSurface grab(Window w) { return grabWindow(display, w, panel::kWidth, panel::kHeight); }
    bool painted(Window w) { return grab(w).pixel(240, 39).sameRgb(panel::kLabelTabColor); }
    // Whether (tabX, tabY) of the window's width x height shows a label tab: a tab's 1x place
    // times the factor says where the window is painted at that factor.
    bool paintedAt(Window w, int width, int height, int tabX, int tabY) {
        return grabWindow(display, w, width, height)
            .pixel(tabX, tabY)
            .sameRgb(panel::kLabelTabColor);
    }
    std::pair<uint32_t, uint32_t> size() {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->getSize(p(), &w, &h));
        return {w, h};
    }
    // Values that move every row, as events into values (row k's at at(k), Num Filter as
    // numFilter stages), and the offscreen panel's picture of them at factor.
    PixelSurface valuesAndPicture(claphost::InputEventList& values,
                                  const std::function<uint32_t(int32_t)>& at, double numFilter,
                                  float factor = 1.0f) {
        const float setting[kNumParams] = {0.62f, 0.08f, 0.86f, 0.35f, 0.74f,    0.31f, 0.5f,
                                           0.0f,  0.25f, 0.75f, 1.0f,  2 / 3.0f, 0.68f, 0.29f};
        EditorRig reference;
        for (int32_t k = 0; k < kNumParams; ++k) {
            reference.effect.setParameter(k, setting[k]);
            values.addValue(at(k), static_cast<clap::Id>(k),
                            k == kNumFilter ? numFilter : setting[k]);
        }
        return reference.open(factor).screen();
    }
    // Sets the plug-in to those values, and answers the panel's picture of them.
    PixelSurface setValues(float factor = 1.0f) {
        claphost::InputEventList values;
        const PixelSurface expected = valuesAndPicture(
            values, [](int32_t) { return 0u; }, 3.0, factor);
        (*rig)->flush(&values, nullptr);
        return expected;
    }
    std::vector<std::string> edits() const {
        std::vector<std::string> seen;
        for (const claphost::OutEvent& e : out.events()) {
            const char* what = e.type == clap::kEventParamGestureBegin ? "begin "
                               : e.type == clap::kEventParamGestureEnd ? "end "
                               : e.type == clap::kEventParamValue      ? "value "
                                                                       : "other ";
            seen.push_back(what + std::to_string(e.paramId));
        }
        return seen;
    }

    Window hostWindow = 0;
    std::unique_ptr<ClapRig> rig;
    const clap::PluginGui* gui = nullptr;
    claphost::OutputEventList out{100000};
};

TEST_F(ClapGui, CreateSetParentShowAndDestroy) {
    makePlugin();
    EXPECT_TRUE(gui->isApiSupported(p(), "x11", false));
    EXPECT_FALSE(gui->isApiSupported(p(), "x11", true));
    EXPECT_FALSE(gui->isApiSupported(p(), "win32", false));
    EXPECT_FALSE(gui->isApiSupported(p(), nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->getPreferredApi(p(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->getSize(p(), &w, &h));
    EXPECT_EQ(w, 279u);
    EXPECT_EQ(h, 588u);
    EXPECT_FALSE(gui->canResize(p()));
    EXPECT_TRUE(gui->setSize(p(), 279, 588));
    EXPECT_FALSE(gui->setSize(p(), 300, 600));

    clap::Window window{};
    window.api = "x11";
    window.x11 = hostWindow;
    EXPECT_FALSE(gui->setParent(p(), &window)); // not created yet
    EXPECT_FALSE(gui->create(p(), "win32", false));
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(embed(hostWindow)) << round;
        ASSERT_EQ(rig->host.timers().size(), 1u);
        EXPECT_EQ(rig->host.timers()[0].periodMs, 30u);
        ASSERT_EQ(rig->host.fds().size(), 1u);
        EXPECT_TRUE(rig->host.fds()[0].flags & clap::kPosixFdRead);
        ASSERT_TRUE(runUntil([&] { return painted(hostWindow); }));
        EXPECT_TRUE(gui->hide(p()));
        gui->destroy(p());
        EXPECT_TRUE(rig->host.timers().empty());
        EXPECT_TRUE(rig->host.fds().empty());
    }
    gui->destroy(p()); // twice: nothing more happens
    window.api = "win32";
    ASSERT_TRUE(gui->create(p(), "x11", false));
    EXPECT_FALSE(gui->setParent(p(), &window));
    EXPECT_FALSE(gui->setParent(p(), nullptr));
    // The plug-in goes with its window open, as a host closing a project may do it.
    window.api = "x11";
    ASSERT_TRUE(gui->setParent(p(), &window));
    rig.reset();
    EXPECT_TRUE(rig == nullptr);
}

TEST_F(ClapGui, TheWindowShowsWhatTheOffscreenPanelDraws) {
    makePlugin();
    const PixelSurface expected = setValues();
    ASSERT_TRUE(embed(hostWindow));
    ASSERT_TRUE(runUntil([&] { return painted(hostWindow); }));
    runFor(3);
    const PixelSurface shown = grab(hostWindow);
    int differing = 0;
    for (int32_t y = 0; y < panel::kHeight; ++y)
        for (int32_t x = 0; x < panel::kWidth; ++x)
            differing += !shown.pixel(x, y).sameRgb(expected.pixel(x, y));
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(handleLeftOnScreen(shown, kMix), handleLeftOnScreen(expected, kMix));
    gui->destroy(p());
}

// Values a host automates inside a block, on its audio thread, reach the open window: every
// row it moved, not only the sweeps the panel polls by itself.
TEST_F(ClapGui, TheWindowShowsTheValuesABlockBrought) {
    makePlugin();
    ASSERT_TRUE(embed(hostWindow));
    ASSERT_TRUE(runUntil([&] { return painted(hostWindow); }));
    claphost::InputEventList values;
    // Half at the block's first sample, half inside it; Num Filter between two steps.
    const PixelSurface expected = valuesAndPicture(
        values, [](int32_t k) { return k < kNumParams / 2 ? 0u : static_cast<uint32_t>(9 * k); },
        2.6);
    ASSERT_TRUE((*rig)->activate(48000, 1, 256));
    ASSERT_TRUE((*rig)->startProcessing());
    std::thread audio([&] {
        claphost::Host::AudioThread as(rig->host);
        std::vector<float> in(256), l(256), r(256);
        rig->run(in.data(), in.data(), l.data(), r.data(), 256, &values);
    });
    audio.join();
    auto rowsMatch = [&] {
        const PixelSurface shown = grab(hostWindow);
        for (int32_t k = 0; k < kNumParams; ++k)
            if ((k < kFilter1 || k > kFilter4) &&
                handleLeftOnScreen(shown, k) != handleLeftOnScreen(expected, k))
                return false;
        return true;
    };
    EXPECT_TRUE(runUntil(rowsMatch));
    EXPECT_TRUE(rig->host.violations().empty());
    gui->destroy(p());
}

TEST_F(ClapGui, SpeaksXEmbedToItsEmbedder) {
    makePlugin();
    ASSERT_TRUE(embed(hostWindow));
    ASSERT_TRUE(runUntil([&] { return painted(hostWindow); }));
    expectAnXEmbedClient(display, hostWindow, [&](const auto& done) { return runUntil(done); });
    EXPECT_TRUE(painted(hostWindow));
    gui->destroy(p());
}

// The same drag with the host's timer and watch, with its timer alone and with its watch alone.
TEST_F(ClapGui, ADragGivesGestureBeginValuesAndEnd) {
    const struct { bool timer, fd; } hosts[] = {{true, true}, {true, false}, {false, true}};
    for (const auto& h : hosts) {
        makePlugin(h.timer, h.fd);
        out.clear();
        ASSERT_TRUE(embed(hostWindow));
        ASSERT_TRUE(runUntil([&] { return painted(hostWindow); }));
        ASSERT_EQ(handleLeftOnScreen(grab(hostWindow), kMix), 247);

        // Mix stands at 1; take its handle by the tip and draw it to the middle of the track.
        const int y = panel::sliderRect(kMix).top + 6;
        mouseTo(251, y);
        button(true);
        runFor(2);
        for (int x = 236; x >= 138; x -= x > 146 ? 15 : 8) {
            const std::size_t before = out.events().size();
            mouseTo(x, y);
            ASSERT_TRUE(runUntil([&] { return out.events().size() > before; })) << "at " << x;
        }
        button(false);
        ASSERT_TRUE(runUntil([&] {
            return !out.events().empty() && out.events().back().type == clap::kEventParamGestureEnd;
        }));

        std::vector<std::string> expected{"begin 13"};
        expected.insert(expected.end(), 8, "value 13");
        expected.push_back("end 13");
        EXPECT_EQ(edits(), expected) << h.timer << h.fd;
        EXPECT_EQ(out.ofType(clap::kEventParamValue).back().value, 0.5);
        EXPECT_EQ(rig->value(kMix), 0.5);
        EXPECT_EQ(handleLeftOnScreen(grab(hostWindow), kMix), 134);
        gui->destroy(p());
        EXPECT_TRUE(rig->host.violations().empty());
    }
}

// The host's factor sizes the editor before it has a window and after, and the window shows the
// panel composed at that factor, as offscreen; the size it said is the size it took, so the host
// is asked for no other.
TEST_F(ClapGui, TheHostsFactorGivesTheWindowItsSizeAndThePanelAtIt) {
    makePlugin();
    const PixelSurface expected = setValues(2.0f);
    ASSERT_TRUE(gui->setScale(p(), 2.0));
    EXPECT_EQ(size(), std::make_pair(558u, 1176u));
    const Window big = makeHostWindow(display, 600, 1190);
    ASSERT_TRUE(embed(big));
    EXPECT_EQ(editorWindowSize(display, big), std::make_pair(558, 1176));
    ASSERT_TRUE(runUntil([&] { return paintedAt(big, 558, 1176, 481, 79); }));
    runFor(3);
    EXPECT_EQ(differingPixels(grabWindow(display, big, 558, 1176), expected), 0);

    EXPECT_EQ(size(), std::make_pair(558u, 1176u));
    EXPECT_TRUE(gui->setSize(p(), 558, 1176));
    EXPECT_FALSE(gui->setSize(p(), 279, 588));
    uint32_t w = 558, h = 1176;
    EXPECT_TRUE(gui->adjustSize(p(), &w, &h));
    w = 300, h = 600;
    EXPECT_FALSE(gui->adjustSize(p(), &w, &h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(558u, 1176u));
    EXPECT_FALSE(gui->canResize(p()));
    EXPECT_TRUE(rig->host.resizeRequests().empty());
    gui->destroy(p());
}

// A new factor while the window is open, from the host or from the screen, resizes it at once,
// repaints it whole and asks the host once for the new size; what is no change asks nothing.
TEST_F(ClapGui, AFactorChangedWhileOpenResizesTheWindowAndAsksTheHostOnce) {
    const struct {
        const char* source;
        std::function<void()> change;
        // Whatever must leave the window as the change left it.
        std::function<void()> noChange;
    } cases[] = {
        {"host", [&] { EXPECT_TRUE(gui->setScale(p(), 1.5)); },
         [&] {
             EXPECT_TRUE(gui->setScale(p(), 1.5));
             setXftDpi(display, "192"); // the host's word comes before the screen's
         }},
        {"screen", [&] { setXftDpi(display, "144"); }, [&] { setXftDpi(display, "144"); }},
    };
    for (const auto& c : cases) {
        setXftDpi(display, nullptr);
        makePlugin();
        const Window big = makeHostWindow(display, 600, 1190);
        ASSERT_TRUE(embed(big)) << c.source;
        ASSERT_TRUE(runUntil([&] { return painted(big); })) << c.source;
        EXPECT_EQ(editorWindowSize(display, big), std::make_pair(279, 588)) << c.source;

        c.change();
        ASSERT_TRUE(runUntil([&] { return editorWindowSize(display, big).first == 419; }))
            << c.source;
        EXPECT_EQ(editorWindowSize(display, big), std::make_pair(419, 882)) << c.source;
        EXPECT_EQ(rig->host.resizeRequests(), (std::vector<claphost::SizeRequest>{{419, 882}}))
            << c.source;
        EXPECT_EQ(size(), std::make_pair(419u, 882u)) << c.source;
        EXPECT_TRUE(gui->setSize(p(), 419, 882)) << c.source;
        // Repainted whole: the last row's tab, at 1.5 times its place (262, 523).
        ASSERT_TRUE(runUntil([&] { return paintedAt(big, 419, 882, 393, 785); })) << c.source;

        c.noChange();
        runFor(4);
        EXPECT_EQ(rig->host.resizeRequests().size(), 1u) << c.source;
        EXPECT_EQ(editorWindowSize(display, big), std::make_pair(419, 882)) << c.source;
        gui->destroy(p());
        EXPECT_TRUE(rig->host.violations().empty()) << c.source;
    }
}

// A host that sized its window from get_size, before the screen changed, hears the size the
// window opened at.
TEST_F(ClapGui, AHostThatAskedTheSizeBeforeTheScreenChangedHearsTheNewOne) {
    makePlugin();
    EXPECT_EQ(size(), std::make_pair(279u, 588u));
    setXftDpi(display, "192");
    const Window big = makeHostWindow(display, 600, 1190);
    ASSERT_TRUE(embed(big));
    EXPECT_EQ(editorWindowSize(display, big), std::make_pair(558, 1176));
    EXPECT_EQ(rig->host.resizeRequests(), (std::vector<claphost::SizeRequest>{{558, 1176}}));
    gui->destroy(p());
}

// Which source decides, and what any factor a host may send comes to: every one is taken and
// clamped to what the panel can draw.
TEST_F(ClapGui, TheUserOverridesTheHostWhichOverridesTheScreenAndBadFactorsAreClamped) {
    const struct {
        const char* user;           // SWIRLGATE_SCALE, or null
        std::optional<double> host; // set_scale, if the host calls it
        const char* dpi;            // Xft.dpi, or null
        uint32_t width, height;
    } cases[] = {
        {nullptr, std::nullopt, "192", 558, 1176},
        {nullptr, 1.5, "192", 419, 882},
        {"1.5", 2.0, "192", 419, 882},
        {"1.25", std::nullopt, "192", 349, 735},
        {nullptr, std::nan(""), "192", 279, 588},
        {nullptr, 0.5, nullptr, 279, 588},
        {nullptr, 9.0, nullptr, 1116, 2352},
        {nullptr, 1e300, nullptr, 1116, 2352}, // beyond any float
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.user ? c.user : "-") + " " +
                                  (c.host ? std::to_string(*c.host) : "-") + " " +
                                  (c.dpi ? c.dpi : "-");
        if (c.user)
            setenv("SWIRLGATE_SCALE", c.user, 1);
        else
            unsetenv("SWIRLGATE_SCALE");
        setXftDpi(display, c.dpi);
        makePlugin();
        if (c.host) {
            EXPECT_TRUE(gui->setScale(p(), *c.host)) << label;
        }
        EXPECT_EQ(size(), std::make_pair(c.width, c.height)) << label;
    }
}

} // namespace
