// The plug-in's panel as an LV2 X11 UI: the same panel as the VST 2 editor, embedded in the
// host's window and driven by the host's idle calls, talking to the plug-in through its ports.
// It draws at the host's ui:scaleFactor when the host passes that option (and again when the
// host sets it anew through the options interface), else at the display's.
#include "Lv2Defaults.h"
#include "Lv2Ports.h"
#include "editor/SweepPanel.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/EditorScale.h"
#include "plugin/ParameterTable.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>

namespace {

// What one instance of the UI needs of its host's features.
struct HostFeatures {
    void* parent = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2_Options_Option* options = nullptr;
    const LV2_URID_Map* map = nullptr;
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
        else if (std::strcmp(feature.URI, LV2_OPTIONS__options) == 0)
            found.options = static_cast<const LV2_Options_Option*>(feature.data);
        else if (std::strcmp(feature.URI, LV2_URID__map) == 0)
            found.map = static_cast<const LV2_URID_Map*>(feature.data);
    }
    // A feature offered without its functions is no feature.
    if (found.touch && !found.touch->touch) found.touch = nullptr;
    if (found.resize && !found.resize->ui_resize) found.resize = nullptr;
    if (found.map && !found.map->map) found.map = nullptr;
    return found;
}

// The option keys and types this UI reads, as the host's map numbers them.
struct OptionUrids {
    LV2_URID scaleFactor = 0;
    LV2_URID atomFloat = 0;
    LV2_URID atomDouble = 0;
};

OptionUrids optionUrids(const LV2_URID_Map* map) {
    if (!map) return {};
    return {map->map(map->handle, LV2_UI__scaleFactor), map->map(map->handle, LV2_ATOM__Float),
            map->map(map->handle, LV2_ATOM__Double)};
}

// What one option says of the scale: not ours (another option), ours with its factor, or ours
// but unreadable (a type or size other than a float's or a double's).
struct ScaleOption {
    bool ours = false;
    bool readable = false;
    float factor = 1.0f;
};

ScaleOption scaleOption(const LV2_Options_Option& option, const OptionUrids& urids) {
    ScaleOption found;
    if (urids.scaleFactor == 0 || option.key != urids.scaleFactor ||
        option.context != LV2_OPTIONS_INSTANCE)
        return found;
    found.ours = true;
    if (!option.value) return found;
    if (option.type == urids.atomFloat && option.size == sizeof(float)) {
        std::memcpy(&found.factor, option.value, sizeof(float));
        found.readable = true;
    } else if (option.type == urids.atomDouble && option.size == sizeof(double)) {
        double wide = 0.0;
        std::memcpy(&wide, option.value, sizeof wide);
        found.factor = static_cast<float>(wide);
        found.readable = true;
    }
    return found;
}

// The list ends with an option whose key and value are both zero.
std::optional<float> hostScale(const LV2_Options_Option* options, const OptionUrids& urids) {
    std::optional<float> factor;
    for (const LV2_Options_Option* o = options; o && (o->key != 0 || o->value); ++o)
        if (const ScaleOption s = scaleOption(*o, urids); s.ours && s.readable) factor = s.factor;
    return factor;
}

class SweepLv2Ui final : private PanelHost {
public:
    SweepLv2Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const HostFeatures& host)
        : write_(write), controller_(controller), touch_(host.touch), resize_(host.resize),
          urids_(optionUrids(host.map)), hostScale_(hostScale(host.options, urids_)) {
        for (int32_t k = 0; k < kNumParams; ++k)
            values_[static_cast<std::size_t>(k)] = kLv2PortDefaults[k];
    }

    // The window inside parent, or null when there is none: a UI that the host cannot embed is
    // no UI, whereas an offscreen one would leave the host a widget that is not a window.
    void* open(void* parent) {
        if (!parent) return nullptr;
        parent_ = parent;
        panel_.setScale(editorScale(hostScale_, parent));
        CFrame* frame = panel_.open(parent);
        return frame ? frame->platformWindow().nativeHandle() : nullptr;
    }
    // The window's size, which a host that offers ui:resize is told of whenever it changes.
    void tellSize() {
        if (resize_)
            resize_->ui_resize(resize_->handle, panel_.scaledWidth(), panel_.scaledHeight());
    }

    // The options interface's set: the host's new scale, if it is among the options.
    uint32_t setOptions(const LV2_Options_Option* options) {
        uint32_t result = LV2_OPTIONS_SUCCESS;
        for (const LV2_Options_Option* o = options; o && (o->key != 0 || o->value); ++o) {
            const ScaleOption s = scaleOption(*o, urids_);
            if (!s.ours) {
                result |= LV2_OPTIONS_ERR_BAD_KEY;
            } else if (!s.readable) {
                result |= LV2_OPTIONS_ERR_BAD_VALUE;
            } else {
                hostScale_ = s.factor;
                rescale(editorScale(hostScale_, parent_));
            }
        }
        return result;
    }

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
    void rescale(float factor) {
        if (panel_.setScale(factor)) tellSize();
    }
    // Only while the host has not said: its word comes before the display's.
    void screenScaleChanged(float factor) override { rescale(editorScale(hostScale_, factor)); }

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
    const LV2UI_Resize* resize_;
    OptionUrids urids_;
    std::optional<float> hostScale_;
    void* parent_ = nullptr;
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
    // The panel has one size at each scale; a host that can be told it sizes its window to it.
    ui->tellSize();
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

// The host asks what options the UI has: none it could report.
uint32_t getOptions(LV2_Handle /*handle*/, LV2_Options_Option* /*options*/) {
    return LV2_OPTIONS_ERR_UNKNOWN;
}

uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options) {
    if (!handle) return LV2_OPTIONS_ERR_UNKNOWN;
    return static_cast<SweepLv2Ui*>(handle)->setOptions(options);
}

const void* extensionData(const char* uri) {
    static const LV2UI_Idle_Interface idleInterface{idle};
    static const LV2_Options_Interface optionsInterface{getOptions, setOptions};
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
    if (uri && std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &optionsInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor{kLv2UiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
