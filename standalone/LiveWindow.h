// The live program's window: the panel inside a top-level window of its own, titled with the
// current program's name, keys to step through the programs. Also the core's listener, with or
// without a window: what the audio thread changes (MIDI) is only marked, for the window's
// thread to show at its next idle.
#pragma once

#include "editor/SweepPanel.h"
#include "platform/gui/PlatformWindow.h"
#include "plugin/SweepPlugin.h"

#include <atomic>
#include <memory>
#include <string>

class LiveWindow final : public SweepListener, private PanelHost, private TopLevelListener {
public:
    explicit LiveWindow(SweepPlugin& core);
    ~LiveWindow() override;
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // Opens and shows the window on the screen of $DISPLAY; false with one line in error.
    bool open(std::string& error);
    void close();
    bool isOpen() const { return topLevel_ != nullptr; }
    // Shown or hidden on a session manager's word; hidden, it keeps its panel.
    void show(bool visible);
    bool visible() const { return visible_; }

    // The connections to watch for events, -1 where there is none.
    int eventFd() const;
    int panelEventFd() const;
    // On the window's thread: its events, the changes other threads marked, the title.
    void idle();
    // Once after the user closed the window.
    bool takeCloseRequest() { return closeRequested_.exchange(false); }

    // The title for a program: its name, then the product's.
    static std::string titleFor(const SweepPlugin& core, int32_t program);
    const std::string& title() const { return title_; }

    // SweepListener, on whatever thread changed the core.
    void parameterChanged(int32_t index, float value) override;
    void programWillChange(int32_t program) override;
    void programChanged(int32_t program) override;

private:
    float shownValue(int32_t index) override { return core_.parameter(index); }
    void userChanged(int32_t index, float value) override { core_.setParameter(index, value); }
    void gestureBegan(int32_t) override {}
    void gestureEnded(int32_t) override {}
    void screenScaleChanged(float factor) override;
    void topLevelKey(PlatformKey key) override;
    void topLevelCloseRequested() override { closeRequested_.store(true); }

    SweepPlugin& core_;
    std::atomic<bool> refreshed_{true};
    SweepPanel panel_;
    std::unique_ptr<TopLevelWindow> topLevel_;
    bool visible_ = false;
    std::string title_;
    // Set by a program change on any thread; the window's thread retitles.
    std::atomic<bool> programNews_{true};
    std::atomic<bool> closeRequested_{false};
};
