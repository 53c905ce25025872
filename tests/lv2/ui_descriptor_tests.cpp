// The LV2 UI as an LV2 host meets it: through its descriptor, embedded in the host's window,
// moved by port events, writing ports from drags, and refusing hosts it cannot serve.
#include "UiRig.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

int32_t handleLeftFor(float shown) {
    return 21 + static_cast<int32_t>(double(shown) * 226);
}

TEST_F(UiRig, RefusesHostsItCannotServeAndNeverCrashes) {
    EXPECT_STREQ(descriptor->URI, kLv2UiUri);
    const auto entry =
        reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    // A host asks for descriptors by rising index until it gets null, so null at 1 is what ends
    // its search after the single UI.
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_EQ(descriptor->extension_data("urn:nothing"), nullptr);
    EXPECT_EQ(descriptor->extension_data(nullptr), nullptr);

    const struct {
        const char* what;
        std::vector<LV2_Feature> features;
        const char* plugin;
    } cases[] = {
        {"no features", {}, kLv2PluginUri},
        {"a parent of null", {{LV2_UI__parent, nullptr}}, kLv2PluginUri},
        {"a parent that is no window",
         {{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t{0x7ffffff0})}},
         kLv2PluginUri},
        {"another plug-in", allFeatures(), "urn:someone:else"},
        {"no plug-in", allFeatures(), nullptr},
    };
    // The refusal has to be a null handle with the widget untouched. The id in the third case
    // belongs to no window; X answers a request on it with an error, and Xlib's default handler
    // for that ends the process, so the UI has to deal with it rather than pass it on.
    for (const auto& c : cases) {
        EXPECT_EQ(instantiate(c.features, c.plugin), nullptr) << c.what;
        EXPECT_EQ(widget, nullptr) << c.what;
    }
    // Nowhere to put the widget, and a null feature list.
    EXPECT_EQ(descriptor->instantiate(descriptor, kLv2PluginUri, "/", &UiHostLog::write, &log,
                                      nullptr, nullptr),
              nullptr);
    EXPECT_EQ(descriptor->instantiate(descriptor, kLv2PluginUri, "/", &UiHostLog::write, &log,
                                      &widget, nullptr),
              nullptr);
    // Neither a write, a touch nor a resize may reach the host from a UI that was refused.
    EXPECT_TRUE(log.calls.empty());

    // Touch and resize offered without their functions are no features; the UI works without.
    LV2UI_Touch noTouch{&log, nullptr};
    LV2UI_Resize noResize{&log, nullptr};
    ASSERT_NE(instantiate({{LV2_UI__parent, asParent(hostWindow)},
                           {LV2_UI__touch, &noTouch},
                           {LV2_UI__resize, &noResize}}),
              nullptr);
    EXPECT_TRUE(idleUntil([&] { return painted(); }));
}

TEST_F(UiRig, EmbedsInTheParentAtItsSizeAndShowsWhatTheOffscreenPanelDraws) {
    const float setting[kNumParams] = {0.62f, 0.08f, 0.86f, 0.35f, 0.74f, 0.31f, 0.5f,
                                       0.0f,  0.25f, 0.75f, 1.0f,  0.7f,  0.68f, 0.29f};
    ASSERT_NE(instantiate(allFeatures()), nullptr);
    ASSERT_NE(widget, nullptr);
    // For an X11 UI the widget pointer is not an address but the window's id, so it is converted
    // back through an integer.
    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, window, &root, &parent, &children, &count));
    // Xlib allocates the list of children and leaves it to the caller to free; it is null when
    // there are none.
    if (children) XFree(children);
    EXPECT_EQ(parent, hostWindow);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, window, &a));
    EXPECT_EQ(a.width, 279);
    EXPECT_EQ(a.height, 588);
    // The size is checked twice: what the X server gives the window and what the UI told the host
    // through the resize feature. A host sizes its frame by the second, so the two must agree.
    EXPECT_EQ(log.resizedWidth, 279);
    EXPECT_EQ(log.resizedHeight, 588);

    // The host tells a new UI every control's value, as it does at instantiation.
    EditorRig reference;
    // The same values go to the UI as port events and to an offscreen editor as parameters, so
    // both panels should show the same state by two different routes.
    for (int32_t k = 0; k < kNumParams; ++k) {
        send(controlPortOf(k), setting[k]);
        reference.effect.setParameter(k, setting[k]);
    }
    const PixelSurface expected = reference.open().screen();
    ASSERT_TRUE(idleUntil([&] { return painted(); }));
    const PixelSurface shown = grab();
    // Counting the pixels instead of stopping at the first tells a small drawing difference from a
    // panel that is wrong altogether.
    int differing = 0;
    for (int32_t y = 0; y < panel::kHeight; ++y)
        for (int32_t x = 0; x < panel::kWidth; ++x)
            differing += !shown.pixel(x, y).sameRgb(expected.pixel(x, y));
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(handleLeftOnScreen(shown, kNumFilter), handleLeftFor(2.0f / 3.0f)); // snapped
    EXPECT_TRUE(log.calls.empty()); // showing values writes none back
}

TEST_F(UiRig, PortEventsMoveSlidersAndTheSweepPositionsMoveTheFilterRows) {
    ASSERT_NE(instantiate(allFeatures()), nullptr);
    ASSERT_TRUE(idleUntil([&] { return painted(); }));
    send(controlPortOf(kMix), 0.25f);
    send(positionPortOf(1), 0.5f); // Filter 2's sweep
    // Half way lies between two steps of this slider: floor(3 × 0.5) = 1, so the handle is
    // expected at 1/3, pixel 96, and not at 134.
    send(controlPortOf(kNumFilter), 0.5f);
    XSync(display, False);
    PixelSurface shown = grab();
    EXPECT_EQ(handleLeftOnScreen(shown, kMix), handleLeftFor(0.25f));
    EXPECT_EQ(handleLeftOnScreen(shown, kFilter2), handleLeftFor(0.5f));
    EXPECT_EQ(handleLeftOnScreen(shown, kNumFilter), handleLeftFor(1.0f / 3.0f));
    // A preset's Filter value moves the row too, and the sweep takes over from there.
    send(controlPortOf(kFilter2), 0.1f);
    // 0.1 of the 226 pixels is 22.6, cut to 22, which puts the handle at 43. The 0.9 sent by the
    // sweep next gives 203 and so 224.
    EXPECT_TRUE(idleUntil([&] { return handleLeftOnScreen(grab(), kFilter2) == 43; }));
    send(positionPortOf(1), 0.9f);
    EXPECT_TRUE(idleUntil([&] { return handleLeftOnScreen(grab(), kFilter2) == 224; }));

    // What no port of ours carries, or not as a plain float, changes nothing.
    const PixelSurface before = grab();
    const double wide = 0.1;
    const float value = 0.1f;
    // Each call is wrong in one respect: a port number past the last, an audio port, the size of a
    // double, a format other than 0 (which stands for a plain float), and no data. The value 0.1
    // differs from what Mix shows, so accepting one of the Mix events would move its handle.
    descriptor->port_event(handle, kNumPorts, sizeof value, 0, &value);
    descriptor->port_event(handle, kPortOutLeft, sizeof value, 0, &value);
    descriptor->port_event(handle, controlPortOf(kMix), sizeof wide, 0, &wide);
    descriptor->port_event(handle, controlPortOf(kMix), sizeof value, 7, &value);
    descriptor->port_event(handle, controlPortOf(kMix), sizeof value, 0, nullptr);
    idleUntil([] { return true; });
    EXPECT_TRUE(grab() == before);

    // Values beyond the range and not a number: the handle stays on its track.
    send(controlPortOf(kResonance), std::numeric_limits<float>::quiet_NaN());
    send(controlPortOf(kLfoFreq), 7.0f);
    send(controlPortOf(kMaxFreq), -std::numeric_limits<float>::infinity());
    idleUntil([] { return true; });
    shown = grab();
    // NaN and minus infinity end at the left stop and 7 at the right one. NaN needs care of its
    // own, since it compares false with both limits and would slip through a simple clamp.
    EXPECT_EQ(handleLeftOnScreen(shown, kResonance), 21);
    EXPECT_EQ(handleLeftOnScreen(shown, kLfoFreq), 247);
    EXPECT_EQ(handleLeftOnScreen(shown, kMaxFreq), 21);
    // Values coming from the host must not be written back, or the UI and the host could go on
    // answering each other.
    EXPECT_TRUE(log.calls.empty());
}

// Mix stands at 1: its handle taken by the tip and drawn to the middle of the track with the
// XTest extension, as a person's mouse does, each step waiting for the UI to write it.
class UiDrag : public UiRig {
protected:
    // Waits for a new write after the move, so each step yields its own write before the pointer
    // goes on, and quick motions cannot merge into one. False means that no write came in time.
    bool moveTo(int x, int y) {
        const std::size_t before = log.written.size();
        mouseTo(x, y);
        return idleUntil([&] { return log.written.size() > before; });
    }
    // Builds the log expected from one drag: touch on, the given number of writes, touch off.
    // Without the touch feature only the writes remain.
    static std::vector<std::string> gesture(uint32_t port, std::size_t writes, bool touched) {
        std::vector<std::string> calls;
        if (touched) calls.push_back("touch " + std::to_string(port) + " on");
        calls.insert(calls.end(), writes, "write " + std::to_string(port));
        if (touched) calls.push_back("touch " + std::to_string(port) + " off");
        return calls;
    }
};

TEST_F(UiDrag, WritesThePortInsideATouchGestureWhenTheHostOffersOne) {
    for (const bool offered : {true, false}) {
        // The UI of the first round has to go before instantiate replaces the handle. The log is
        // emptied after that, so nothing the cleanup reported counts in the second round.
        if (handle) descriptor->cleanup(handle);
        handle = nullptr;
        log = {};
        std::vector<LV2_Feature> features = allFeatures();
        // Relies on touch being the second entry of allFeatures(); a change of order there would
        // take away another feature.
        if (!offered) features.erase(features.begin() + 1);
        ASSERT_NE(instantiate(features), nullptr);
        send(controlPortOf(kMix), 1.0f);
        ASSERT_TRUE(idleUntil([&] { return painted(); }));

        const int y = panel::sliderRect(kMix).top + 6;
        // At a value of 1 the handle's left edge is at 247, so the pointer takes it 4 pixels in,
        // and that offset holds through the drag.
        mouseTo(251, y);
        button(true);
        idleUntil([] { return true; });
        // Steps of 15 from 236 down to 146, then one of 8 to 138: eight positions and so eight
        // writes. The end is chosen for its value: 138 less the 4 pixels of offset puts the handle
        // at 134, and (134 - 21) / 226 is exactly 0.5.
        for (int x = 236; x >= 138; x -= x > 146 ? 15 : 8)
            ASSERT_TRUE(moveTo(x, y)) << "at " << x;
        button(false);
        idleUntil([] { return true; });
        EXPECT_EQ(log.calls, gesture(controlPortOf(kMix), 8, offered)) << "touch " << offered;
        EXPECT_EQ(log.written.back(), 0.5f);
        EXPECT_EQ(handleLeftOnScreen(grab(), kMix), 134);
    }
}

TEST_F(UiDrag, ClosedMidDragItEndsTheGesture) {
    ASSERT_NE(instantiate(allFeatures()), nullptr);
    send(controlPortOf(kResonance), 0.0f);
    ASSERT_TRUE(idleUntil([&] { return painted(); }));
    const int y = panel::sliderRect(kResonance).top + 6;
    // With the value at 0 the handle is at the far left, so this press lands on the open track. It
    // writes a value at once, without a move, which is the single write expected below.
    mouseTo(120, y);
    button(true);
    ASSERT_TRUE(idleUntil([&] { return !log.written.empty(); }));
    // Closed while the button is still down. The touch off must come from the cleanup itself,
    // because the release below finds no UI to report it.
    descriptor->cleanup(handle);
    handle = nullptr;
    // The button state belongs to the X server and outlives the UI, so it is released to keep
    // later tests from starting with it held.
    button(false);
    EXPECT_EQ(log.calls, gesture(controlPortOf(kResonance), 1, true));
}

// A host's URID map: every URI its own number, from 1.
class UridMap {
public:
    // The feature points into this object, so the map must stay alive and in place for as long as
    // a UI may use it.
    LV2_URID_Map* feature() { return &map_; }
    LV2_URID operator()(const char* uri) { return map(this, uri); }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        // The host interface is a plain C function, so the object comes back through the handle. A
        // known URI gets its old number and a new one the next; numbering starts at 1 because 0
        // means no URID, which is also how an option list marks its end.
        auto& uris = static_cast<UridMap*>(handle)->uris_;
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    std::vector<std::string> uris_;
    LV2_URID_Map map_{this, &UridMap::map};
};

class UiScale : public UiRig {
protected:
    // The host's options: the scale factor (when given), then the list's end.
    std::vector<LV2_Options_Option> scaleOptions(const float* factor) {
        // The options store the address of the factor, not its value, so the caller's variable has
        // to outlive the use of the list.
        std::vector<LV2_Options_Option> options;
        if (factor)
            options.push_back({LV2_OPTIONS_INSTANCE, 0, urid(LV2_UI__scaleFactor), sizeof(float),
                               urid(LV2_ATOM__Float), factor});
        options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        return options;
    }
    // The features refer to the storage of the options vector, so it is taken by reference: a copy
    // would be gone by the time instantiate reads it. The caller must not let the vector grow in
    // between.
    std::vector<LV2_Feature> withOptions(Window parent, std::vector<LV2_Options_Option>& options) {
        return {{LV2_UI__parent, asParent(parent)},
                {LV2_UI__resize, &resize},
                {LV2_OPTIONS__options, options.data()},
                {LV2_URID__map, urid.feature()}};
    }
    // Asks the X server for the window's real size; {0, 0} stands for a failed query and matches
    // no expected size.
    std::pair<int, int> widgetSize() {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, static_cast<Window>(reinterpret_cast<uintptr_t>(widget)),
                                  &a))
            return {0, 0};
        return {a.width, a.height};
    }
    std::pair<int, int> toldSize() const { return {log.resizedWidth, log.resizedHeight}; }
    // The leading colons matter: the member's name hides the free function's, so without them this
    // call would find only the member.
    void setXftDpi(const char* dpi) { ::setXftDpi(display, dpi); }
    const LV2_Options_Interface* optionsInterface() {
        return static_cast<const LV2_Options_Interface*>(
            descriptor->extension_data(LV2_OPTIONS__interface));
    }

    UridMap urid;
};

TEST_F(UiScale, TheHostsScaleFactorGivesTheWindowItsSizeAndThePanelAtIt) {
    const float two = 2.0f;
    auto options = scaleOptions(&two);
    // Larger than the 558 by 1176 of the doubled panel, since X clips a child window to its parent
    // and the cut-off part could not be compared.
    const Window big = makeHostWindow(display, 600, 1190);
    ASSERT_NE(instantiate(withOptions(big, options)), nullptr);
    EXPECT_EQ(widgetSize(), std::make_pair(558, 1176));
    EXPECT_EQ(toldSize(), std::make_pair(558, 1176));

    const float setting[kNumParams] = {0.62f, 0.08f, 0.86f, 0.35f, 0.74f, 0.31f, 0.5f,
                                       0.0f,  0.25f, 0.75f, 1.0f,  0.7f,  0.68f, 0.29f};
    EditorRig reference; // offscreen, at the same factor
    for (int32_t k = 0; k < kNumParams; ++k) {
        send(controlPortOf(k), setting[k]);
        reference.effect.setParameter(k, setting[k]);
    }
    const PixelSurface expected = reference.open(2.0f).screen();
    const auto window = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
    // A label tab's colour at this point is the sign that the doubled panel has been painted;
    // grabbing the window earlier could compare a blank one.
    ASSERT_TRUE(idleUntil([&] {
        return grabWindow(display, window, 558, 1176).pixel(481, 79).sameRgb(panel::kLabelTabColor);
    }));
    EXPECT_EQ(differingPixels(grabWindow(display, window, 558, 1176), expected), 0);
}

TEST_F(UiScale, TheOptionComesBeforeTheDisplayAndBadFactorsAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {1.5f, 2.0f, nan, 0.25f, 9.0f};
    // 96 dpi counts as a factor of 1, so 144 means 1.5, and 279 × 1.5 = 418.5 is rounded to 419.
    // Factors are held between 1 and 4: 0.25 gives 279 and 9 gives 1116. NaN counts as 1 and still
    // outranks the display, or 192 dpi would have given 558.
    const struct {
        const float* option;
        const char* xftDpi; // null: the display says nothing
        std::pair<int, int> size;
    } cases[] = {
        {nullptr, nullptr, {279, 588}},      {nullptr, "144", {419, 882}},
        {&values[1], "144", {558, 1176}},    {&values[0], nullptr, {419, 882}},
        {&values[2], "192", {279, 588}},     {&values[3], nullptr, {279, 588}},
        {&values[4], nullptr, {1116, 2352}},
    };
    for (const auto& c : cases) {
        // Set before the UI is created, as the size is expected to be right from the start,
        // without an idle call in between.
        setXftDpi(c.xftDpi);
        auto options = scaleOptions(c.option);
        ASSERT_NE(instantiate(withOptions(hostWindow, options)), nullptr);
        const std::string what = (c.option ? std::to_string(*c.option) : "no option") + ", dpi " +
                                 (c.xftDpi ? c.xftDpi : "none");
        EXPECT_EQ(widgetSize(), c.size) << what;
        EXPECT_EQ(toldSize(), c.size) << what;
        descriptor->cleanup(handle);
        handle = nullptr;
    }
    // A host without a URID map cannot name the option: the display decides.
    setXftDpi("144");
    const float two = 2.0f;
    auto options = scaleOptions(&two);
    ASSERT_NE(instantiate({{LV2_UI__parent, asParent(hostWindow)},
                           {LV2_UI__resize, &resize},
                           {LV2_OPTIONS__options, options.data()}}),
              nullptr);
    // The option asks for 2, but without the map its key has no meaning to the UI, so the size
    // comes from the 1.5 of the display.
    EXPECT_EQ(widgetSize(), std::make_pair(419, 882));
}

TEST_F(UiScale, ANewFactorFromTheHostOrTheDisplayResizesTheOpenWindowAndTellsTheHost) {
    // The list holds only its end mark: the host supports options but names no factor, which
    // leaves the display in charge at first.
    auto options = scaleOptions(nullptr);
    ASSERT_NE(instantiate(withOptions(hostWindow, options)), nullptr);
    ASSERT_TRUE(idleUntil([&] { return painted(); }));
    // The user rescales the display: followed while the host has said nothing.
    setXftDpi("144");
    ASSERT_TRUE(idleUntil([&] { return widgetSize().first == 419; }));
    EXPECT_EQ(widgetSize(), std::make_pair(419, 882));
    EXPECT_EQ(toldSize(), std::make_pair(419, 882));

    const LV2_Options_Interface* interface = optionsInterface();
    ASSERT_NE(interface, nullptr);
    const float two = 2.0f;
    auto set = scaleOptions(&two);
    EXPECT_EQ(interface->set(handle, set.data()), uint32_t{LV2_OPTIONS_SUCCESS});
    // Checked without an idle call, so the new size has to be in force, and the host told of it,
    // when set returns.
    EXPECT_EQ(widgetSize(), std::make_pair(558, 1176));
    EXPECT_EQ(toldSize(), std::make_pair(558, 1176));
    // Now the host's word holds against the display's.
    setXftDpi("96");
    // There is no change to wait for, so the UI simply gets several turns in which it could
    // wrongly follow the display back to 279 by 588.
    for (int i = 0; i < 5; ++i)
        idleUi(handle);
    EXPECT_EQ(widgetSize(), std::make_pair(558, 1176));

    // What the UI cannot take changes nothing and says why.
    const int32_t whole = 3;
    // The first entry has the right key but an integer, of the same four bytes as a float, so only
    // its type gives it away. The second has a key the UI does not know. The result must carry
    // both error bits, so the first bad entry may not end the reading of the list.
    const std::vector<LV2_Options_Option> wrong = {
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_UI__scaleFactor), sizeof whole, urid(LV2_ATOM__Int),
         &whole},
        {LV2_OPTIONS_INSTANCE, 0, urid("urn:someone:else"), sizeof two, urid(LV2_ATOM__Float),
         &two},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    EXPECT_EQ(interface->set(handle, wrong.data()),
              uint32_t{LV2_OPTIONS_ERR_BAD_VALUE | LV2_OPTIONS_ERR_BAD_KEY});
    EXPECT_EQ(interface->set(handle, nullptr), uint32_t{LV2_OPTIONS_SUCCESS});
    EXPECT_EQ(widgetSize(), std::make_pair(558, 1176));
    EXPECT_EQ(toldSize(), std::make_pair(558, 1176));
}

} // namespace
