// The plug-in's panel as an LV2 X11 UI: the same panel as the VST 2 editor, embedded in the
// host's window and driven by the host's idle calls, talking to the plug-in through its ports.
#include "Lv2Defaults.h"
#include "Lv2Ports.h"
#include "editor/SweepPanel.h"
#include "platform/gui/CFrame.h"
#include "plugin/ParameterTable.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <array>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// What one instance of the UI needs of its host's features.
struct HostFeatures {
    void* parent = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2UI_Resize* resize = nullptr;
};

HostFeatures featuresOf(const LV2_Feature* const* features) {
    HostFeatures found;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        const LV2_Feature& feature = **f;
        if (!feature.URI) continue;
        if (std::strcmp(feature.URI, LV2_UI__parent) == 0)
            found.parent = feature.data;
        else if (std::strcmp(feature.URI, LV2_UI__touch) == 0)
            found.touch = static_cast<const LV2UI_Touch*>(feature.data);
        else if (std::strcmp(feature.URI, LV2_UI__resize) == 0)
            found.resize = static_cast<const LV2UI_Resize*>(feature.data);
    }
    // A feature offered without its functions is no feature.
    if (found.touch && !found.touch->touch) found.touch = nullptr;
    if (found.resize && !found.resize->ui_resize) found.resize = nullptr;
    return found;
}

class SweepLv2Ui final : private PanelHost {
public:
    SweepLv2Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const HostFeatures& host)
        : write_(write), controller_(controller), touch_(host.touch) {
        for (int32_t k = 0; k < kNumParams; ++k)
            values_[static_cast<std::size_t>(k)] = kLv2PortDefaults[k];
    }

    // The window inside parent, or null when there is none: a UI that the host cannot embed is
    // no UI, whereas an offscreen one would leave the host a widget that is not a window.
    void* open(void* parent) {
        if (!parent) return nullptr;
        CFrame* frame = panel_.open(parent);
        return frame ? frame->platformWindow().nativeHandle() : nullptr;
    }
    int32_t width() const { return panel_.width(); }
    int32_t height() const { return panel_.height(); }

    void portEvent(uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
        // Control values only, as plain floats: the protocol this UI declares.
        if (protocol != 0 || size != sizeof(float) || !buffer) return;
        int32_t row;
        if (port >= kPortFirstControl && port < kPortFirstPosition)
            row = static_cast<int32_t>(port - kPortFirstControl);
        else if (port >= kPortFirstPosition && port < kNumPorts)
            // The sweeps' positions: the Filter sliders follow them, as in the VST 2 editor.
            row = kFilter1 + static_cast<int32_t>(port - kPortFirstPosition);
        else
            return;
        std::memcpy(&values_[static_cast<std::size_t>(row)], buffer, sizeof(float));
        panel_.parameterChanged(row);
    }

    void idle() { panel_.idle(); }

private:
    float shownValue(int32_t index) override {
        return reportedValue(index, values_[static_cast<std::size_t>(index)]);
    }
    void userChanged(int32_t index, float value) override {
        values_[static_cast<std::size_t>(index)] = value;
        panel_.parameterChanged(index);
        if (write_) write_(controller_, controlPortOf(index), sizeof value, 0, &value);
    }
    void gestureBegan(int32_t index) override {
        if (touch_) touch_->touch(touch_->handle, controlPortOf(index), true);
    }
    void gestureEnded(int32_t index) override {
        if (touch_) touch_->touch(touch_->handle, controlPortOf(index), false);
    }

    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    const LV2UI_Touch* touch_;
    // The last value of each control the host reported or the user set; for the Filter rows
    // also the sweep's position, whichever came last.
    std::array<float, kNumParams> values_{};
    // All the host's values arrive one port at a time, so only the first idle paints everything.
    std::atomic<bool> refreshed_{false};
    SweepPanel panel_{*this, refreshed_};
};

LV2UI_Handle instantiate(const LV2UI_Descriptor* /*descriptor*/, const char* pluginUri,
                         const char* /*bundlePath*/, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    if (!pluginUri || std::strcmp(pluginUri, kLv2PluginUri) != 0 || !widget) return nullptr;
    const HostFeatures host = featuresOf(features);
    auto* ui = new (std::nothrow) SweepLv2Ui(write, controller, host);
    if (!ui) return nullptr;
    void* window = ui->open(host.parent);
    if (!window) {
        delete ui;
        return nullptr;
    }
    // The panel has one size; a host that can be told it sizes its window to it.
    if (host.resize) host.resize->ui_resize(host.resize->handle, ui->width(), ui->height());
    *widget = window;
    return ui;
}

void cleanup(LV2UI_Handle handle) {
    delete static_cast<SweepLv2Ui*>(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t protocol,
               const void* buffer) {
    if (handle) static_cast<SweepLv2Ui*>(handle)->portEvent(port, size, protocol, buffer);
}

int idle(LV2UI_Handle handle) {
    if (handle) static_cast<SweepLv2Ui*>(handle)->idle();
    return 0; // the window stays until the host closes it
}

const void* extensionData(const char* uri) {
    static const LV2UI_Idle_Interface idleInterface{idle};
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor{kLv2UiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
