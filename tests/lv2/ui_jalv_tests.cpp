// The LV2 UI in Debian's own host: jalv (its GTK 3 edition) under a private X server, running
// on a JACK server of the test's own with the dummy driver. The panel shows in jalv's window,
// a drag made with the XTest extension changes the port jalv reports, and a preset chosen in
// jalv's menu moves the sliders.
#include "EditorRig.h"
#include "Lv2Defaults.h"
#include "XDisplayTest.h"
#include "lv2/Lv2Ports.h"
#include "platform/gui/PngFile.h"
#include "plugin/ParameterTable.h"
#include "tests/ProgramOnPath.h"
#include "tools/bank/BankFile.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A program of the test's own, its output in a file, ended (and waited for) with the test.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const fs::path& output) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> environment(env);
        for (char** e = environ; *e; ++e)
            environment.emplace_back(*e); // the test's own come first, so they win
        std::vector<char*> envp;
        for (const std::string& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        return false;
    }
    void stop() {
        if (!running()) return;
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool waitFor(const std::function<bool()>& condition, int seconds = 20) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return condition();
}

class Jalv : public XDisplayTest {
protected:
    // Starts the JACK server and jalv with the plug-in and its UI on the test's X server;
    // controls: jalv's -c settings.
    void start(const std::vector<std::string>& controls) {
        for (const char* tool : {"jackd", "jalv.gtk3", "stdbuf"})
            if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/bootstrap)";
        dir = fs::temp_directory_path() / ("swirlgate-jalv-" + std::to_string(getpid()) + "-" +
                                           std::to_string(Clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
        // A server name of our own: other tests and people may run JACK servers at the same time.
        const std::string name = "swirlgate-ui-" + std::to_string(getpid());
        const std::vector<std::string> env{
            "JACK_DEFAULT_SERVER=" + name, "JACK_NO_START_SERVER=1", "DISPLAY=" + server->display(),
            "LV2_PATH=" + fs::path(SWIRLGATE_LV2_BUNDLE).parent_path().string()};
        jackd = std::make_unique<Child>(std::vector<std::string>{"jackd", "--no-realtime", "-n",
                                                                 name, "-d", "dummy", "-r", "48000",
                                                                 "-p", "256"},
                                        env, dir / "jackd.log");
        // jalv gives up without a server, and a server that is still starting does not answer:
        // jalv is started again whenever it has given up, until its window shows the panel. A
        // loaded machine takes a while for both.
        ASSERT_TRUE(waitFor(
            [&] {
                if (!jackd->running()) return false;
                if (!jalv || !jalv->running()) {
                    // Line by line into the file, as on a terminal, so each report is seen in
                    // time.
                    std::vector<std::string> args{"stdbuf", "-oL", "jalv.gtk3", "--print-controls"};
                    for (const std::string& c : controls)
                        args.insert(args.end(), {"-c", c});
                    args.push_back(kLv2PluginUri);
                    jalv.reset();
                    jalv = std::make_unique<Child>(args, env, dir / "jalv.log");
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                return (panelWindow = findPanel()) != 0;
            },
            60))
            << "no panel in jalv's window\njackd: " << slurp(dir / "jackd.log")
            << "\njalv: " << slurp(dir / "jalv.log");
        ASSERT_TRUE(waitFor([&] { return grab().pixel(240, 39).sameRgb(panel::kLabelTabColor); }))
            << "the panel was not painted";
    }
    void TearDown() override {
        if (HasFailure() && display && panelWindow) {
            std::string why;
            savePng(grab(), (dir / "panel.png").string(), why);
            std::cerr << "jalv said:\n" << slurp(dir / "jalv.log") << "picture in " << dir << "\n";
        }
        jalv.reset();
        jackd.reset();
        XDisplayTest::TearDown();
        if (!HasFailure() && !dir.empty()) fs::remove_all(dir);
    }

    // The panel: the window of its size that has no window inside it.
    Window findPanel() {
        std::function<Window(Window)> search = [&](Window w) -> Window {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, w, &root, &parent, &children, &count)) return 0;
            Window found = 0;
            for (unsigned i = 0; i < count && !found; ++i)
                found = search(children[i]);
            if (children) XFree(children);
            if (found || count > 0) return found;
            XWindowAttributes a{};
            return XGetWindowAttributes(display, w, &a) && a.width == panel::kWidth &&
                           a.height == panel::kHeight && a.map_state == IsViewable
                       ? w
                       : 0;
        };
        return search(DefaultRootWindow(display));
    }
    PixelSurface grab() { return grabWindow(display, panelWindow, panel::kWidth, panel::kHeight); }
    // Where a point of the panel is on the screen.
    CPoint onScreen(CPoint p) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, panelWindow, DefaultRootWindow(display), p.x, p.y, &x, &y,
                              &child);
        return {x, y};
    }
    void moveMouse(CPoint panelPoint) {
        const CPoint s = onScreen(panelPoint);
        mouseTo(s.x, s.y);
    }
    void key(KeySym symbol) {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    // The last value jalv printed for the port symbol, or -1.
    float reported(const std::string& symbol) {
        std::istringstream lines(slurp(dir / "jalv.log"));
        float last = -1.0f;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(symbol + " = ", 0) == 0)
                last = std::stof(line.substr(symbol.size() + 3));
        return last;
    }

    fs::path dir;
    std::unique_ptr<Child> jackd;
    std::unique_ptr<Child> jalv;
    Window panelWindow = 0;
};

// The panel as the offscreen renderer draws the same values: the plug-in's defaults, with the
// sweeps held still so that the picture holds still too.
PixelSurface offscreenPanel(const std::map<int32_t, float>& changed) {
    EditorRig reference;
    for (int32_t k = 0; k < kNumParams; ++k)
        reference.effect.setParameter(k, changed.count(k) ? changed.at(k) : kLv2PortDefaults[k]);
    return reference.open().screen();
}

// The sweeps stand still when the LFO speed is 0.
const std::vector<std::string> kStill{"lfo_freq=0"};

TEST_F(Jalv, ThePanelShowsInJalvsWindowAsTheOffscreenRendererDrawsIt) {
    start(kStill);
    if (IsSkipped() || HasFatalFailure()) return;
    // Inside jalv's own window, not beside it.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, panelWindow, &root, &parent, &children, &count));
    if (children) XFree(children);
    EXPECT_NE(parent, root);
    const PixelSurface expected = offscreenPanel({{kLfoFreq, 0.0f}});
    // The host's update of every value arrives over a few idles; the picture settles.
    int differing = -1;
    waitFor(
        [&] {
            const PixelSurface shown = grab();
            differing = 0;
            for (int32_t y = 0; y < panel::kHeight; ++y)
                for (int32_t x = 0; x < panel::kWidth; ++x)
                    differing += !shown.pixel(x, y).sameRgb(expected.pixel(x, y));
            return differing == 0;
        },
        10);
    EXPECT_EQ(differing, 0);
}

TEST_F(Jalv, ADragOnASliderChangesThePortJalvReports) {
    start(kStill);
    if (IsSkipped() || HasFatalFailure()) return;
    // Filter 1, since jalv reports the plug-in's outputs: its sweep position is the value the
    // slider wrote, and with the sweeps still it stays there. Pressed beside the handle, which
    // then hangs from the pointer by its middle.
    ASSERT_TRUE(waitFor([&] {
        return reported("filter_1_position") == kLv2PortDefaults[kFilter1];
    })) << reported("filter_1_position");
    const int32_t y = panel::sliderRect(kFilter1).top + 6;
    moveMouse({200, y});
    button(true);
    for (int32_t x = 180; x >= 90; x -= 15) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        moveMouse({x, y});
    }
    button(false);
    const float dragged = float(double(90 - 10 - 21) / 226); // within Min-Freq .. Max-Freq
    EXPECT_TRUE(
        waitFor([&] { return std::abs(reported("filter_1_position") - dragged) < 1e-5f; }, 10))
        << "jalv reports " << reported("filter_1_position") << ", the drag wrote " << dragged;
    EXPECT_EQ(reported("filter_2_position"), kLv2PortDefaults[kFilter2]); // only that port
}

TEST_F(Jalv, ChoosingAPresetInJalvsMenuMovesTheSliders) {
    start(kStill);
    if (IsSkipped() || HasFatalFailure()) return;
    bankfile::Bank bank;
    std::string error;
    ASSERT_TRUE(bankfile::readPresetList(SWIRLGATE_PRESET_LIST, bank, error)) << error;
    // Which program the panel shows, judged by the rows that do not sweep; -1 for none. (The
    // start is none: program 0 with the LFO stopped.)
    auto shownProgram = [&](const PixelSurface& shown) {
        for (std::size_t p = 0; p < bank.programs.size(); ++p) {
            bool all = true;
            for (int32_t k = 0; k < kNumParams && all; ++k)
                if (k < kFilter1 || k > kFilter4)
                    all = handleLeftOnScreen(shown, k) ==
                          21 + static_cast<int32_t>(
                                   double(reportedValue(k, bank.programs[p].loadedValue(k))) * 226);
            if (all) return int(p);
        }
        return -1;
    };
    const PixelSurface before = grab();
    // The keyboard, as a person without a mouse would: the menu bar, its Presets menu, past
    // "Save Preset..." and "Delete Current Preset..." to the first preset, and take it.
    moveMouse({100, 100});
    for (KeySym k : {XK_F10, XK_Right, XK_Down, XK_Down, XK_Down, XK_Return})
        key(k);
    int program = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            const PixelSurface now = grab();
            program = now == before ? -1 : shownProgram(now);
            return program >= 0;
        },
        10))
        << "the panel shows program " << program;
}
} // namespace
