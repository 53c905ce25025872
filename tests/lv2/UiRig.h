// The LV2 UI binary loaded through its descriptor by a small host of ours, under a private X
// server: the host's window, the features it offers, and everything the UI tells it.
#pragma once

#include "EditorRig.h"
#include "XDisplayTest.h"
#include "lv2/Lv2Ports.h"

#include <X11/Xlib.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// What the UI said to the host, in order: "write 17 0.5", "touch 17 on", "touch 17 off".
struct UiHostLog {
    // Touches and writes share this list, which keeps their relative order. A write's entry names
    // only the port; its value goes to written, where the nth value belongs to the nth write
    // entry.
    std::vector<std::string> calls;
    std::vector<float> written;
    // Holds the last size asked for and stays 0 until the UI asks; resizes do not appear in calls.
    int resizedWidth = 0;
    int resizedHeight = 0;

    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer) {
        auto* log = static_cast<UiHostLog*>(controller);
        float v = 0.0f;
        // Protocol 0 means a plain float. Anything else is logged as malformed with the value 0,
        // so written still gains one entry per write.
        if (size == sizeof v && protocol == 0) std::memcpy(&v, buffer, sizeof v);
        log->calls.push_back("write " + std::to_string(port) +
                             (size == sizeof v && protocol == 0 ? "" : " malformed"));
        log->written.push_back(v);
    }
    static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
        static_cast<UiHostLog*>(handle)->calls.push_back("touch " + std::to_string(port) +
                                                         (grabbed ? " on" : " off"));
    }
    static int resize(LV2UI_Feature_Handle handle, int width, int height) {
        auto* log = static_cast<UiHostLog*>(handle);
        log->resizedWidth = width;
        log->resizedHeight = height;
        return 0;
    }
};

class UiRig : public XDisplayTest {
protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        // Returning here leaves the pointers null, which TearDown allows for.
        if (unusable()) return;
        hostWindow = makeHostWindow(display);
        library = dlopen(SWIRLGATE_LV2_UI_BINARY, RTLD_NOW | RTLD_LOCAL);
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so tests
        // can count on a loaded descriptor and idleUi.
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        auto* idle = static_cast<const LV2UI_Idle_Interface*>(
            descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);
        idleUi = idle->idle;
    }
    void TearDown() override {
        // Cleanup runs code from the library, so it must come before dlclose; the base class, set
        // up first, is torn down last.
        if (handle) descriptor->cleanup(handle);
        if (library) dlclose(library);
        XDisplayTest::TearDown();
    }

    // The window id itself travels in the pointer value; it is not the address of a Window. grab()
    // undoes the same conversion on the widget.
    void* asParent(Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

    // Instantiates with the given features; the rig cleans it up.
    LV2UI_Handle instantiate(std::vector<LV2_Feature> features,
                             const char* plugin = kLv2PluginUri) {
        // LV2 wants a null-terminated array of pointers. Both the array and the features it points
        // to last only for this call, while the touch and resize data belong to the rig and live
        // on.
        std::vector<const LV2_Feature*> list;
        for (const LV2_Feature& f : features)
            list.push_back(&f);
        list.push_back(nullptr);
        widget = nullptr;
        // The rig holds one handle, and TearDown cleans up only the last, so a test that
        // instantiates again must first clean up the earlier one.
        handle = descriptor->instantiate(descriptor, plugin, "/nowhere/", &UiHostLog::write, &log,
                                         &widget, list.data());
        return handle;
    }
    // A host that offers everything: the window, touch and resize.
    std::vector<LV2_Feature> allFeatures() {
        return {{LV2_UI__parent, asParent(hostWindow)},
                {LV2_UI__touch, &touch},
                {LV2_UI__resize, &resize}};
    }

    void send(uint32_t port, float value) {
        descriptor->port_event(handle, port, sizeof value, 0, &value);
    }
    PixelSurface grab() {
        return grabWindow(display, static_cast<Window>(reinterpret_cast<uintptr_t>(widget)),
                          panel::kWidth, panel::kHeight);
    }
    // Idles the UI as a host does until the condition holds (at most 10 s).
    bool idleUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // A nonzero answer would mean that the UI has closed. Idling comes before the
            // condition, so the UI gets a turn even if the condition already holds.
            EXPECT_EQ(idleUi(handle), 0);
            // Waits until the server has handled this connection's requests, and keeps queued
            // events.
            XSync(display, False);
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return false;
    }
    // One pixel of the label tab's colour stands for a drawn panel; meant as a condition for
    // idleUntil, since painting happens while idling.
    bool painted() { return grab().pixel(240, 39).sameRgb(panel::kLabelTabColor); }

    Window hostWindow = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    int (*idleUi)(LV2UI_Handle) = nullptr;
    UiHostLog log;
    LV2UI_Touch touch{&log, &UiHostLog::touch};
    LV2UI_Resize resize{&log, &UiHostLog::resize};
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
};
