// The plug-in's CLAP editor: the panel (SweepPanel.h) embedded in the host's window, idled by the
// host's timer and, on X11, woken by the host's watch on the display connection. No thread of
// its own: every call arrives on the host's main thread, which is the window's. Its size is the
// panel's times the factor EditorScale.h picks, where set_scale is the host's word; the user
// cannot resize it.
#pragma once

#include "editor/SweepPanel.h"
#include "platform/clap/ClapExtensions.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>

class SweepClapPlugin;

class SweepClapEditor final : private PanelHost {
public:
    SweepClapEditor(SweepClapPlugin& effect, std::atomic<bool>& refreshed);
    ~SweepClapEditor() override;
    SweepClapEditor(const SweepClapEditor&) = delete;
    SweepClapEditor& operator=(const SweepClapEditor&) = delete;

    // The gui, timer-support and posix-fd-support extensions, or null for any other id.
    const void* extension(const char* id) const;
    // From the effect, on whatever thread changed the value.
    void parameterChanged(int32_t index) { panel_.parameterChanged(index); }
    // From the effect's audio thread, once a block: the rows the host moved in it, a bit each.
    // A closed window has nothing to mark, and the rows of the next one read the values anew.
    void rowsChanged(uint32_t rows) {
        if (!windowOpen_.load(std::memory_order_acquire)) return;
        for (; rows != 0; rows &= rows - 1)
            panel_.parameterChanged(std::countr_zero(rows));
    }

    SweepPanel& panel() { return panel_; }

    bool apiSupported(const char* api, bool floating) const;
    bool create(const char* api, bool floating);
    void destroy();
    bool setParent(const clap::Window* window);
    // The host's factor, which comes before the screen's; any number is taken, and clamped.
    bool setScale(double factor);
    // The window's size at the factor: before a window, the one it would open at now.
    void size(uint32_t& width, uint32_t& height);
    bool show();
    bool hide();
    void onTimer(clap::Id id);
    void onFd(int fd);

    // The window's api, as the host names it on this platform.
    static const char* windowApi();
    // How often the host's timer idles the panel.
    static constexpr uint32_t kIdleMilliseconds = 30;

private:
    float shownValue(int32_t index) override;
    void userChanged(int32_t index, float value) override;
    void gestureBegan(int32_t index) override;
    void gestureEnded(int32_t index) override;
    void screenScaleChanged(float factor) override;

    // Takes the factor; when the open window's size changed, asks the host for the new size.
    void rescale(float factor);
    void requestResize();
    void closeWindow();

    SweepClapPlugin& effect_;
    SweepPanel panel_;
    bool created_ = false;
    void* parent_ = nullptr;
    std::optional<float> hostScale_;
    // The factor the size was answered at before there was a window: the screen asked once, as
    // hosts ask again and again.
    std::optional<float> scaleBeforeOpen_;
    clap::Id timer_ = clap::kInvalidId;
    int fd_ = -1;
    // Set before the panel opens and cleared after it closes, so that it is set whenever the
    // panel takes marks; the audio thread reads it.
    std::atomic<bool> windowOpen_{false};
};
