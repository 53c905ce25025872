/*
 * Joins the core, the panel and a top-level window. User actions go straight into the core; the
 * core's callbacks, which can come from the audio thread, only mark the panel and programNews_,
 * and idle then updates the panel and the title on the window's thread. These callbacks do not
 * touch topLevel_, so they work while no window is open.
 */
#include "LiveWindow.h"

#include "platform/gui/CFrame.h"
#include "platform/gui/EditorScale.h"
#include "plugin/ParameterTable.h"

#include <algorithm>
#include <cstdlib>

LiveWindow::LiveWindow(SweepPlugin& core) : core_(core), panel_(*this, refreshed_) {}

LiveWindow::~LiveWindow() {
    close();
}

std::string LiveWindow::titleFor(const SweepPlugin& core, int32_t program) {
    char name[kProgramNameSize] = {};
    core.programName(program, name);
    std::string title = name;
    // A name of only spaces gives npos, and npos + 1 is 0, so all of it is erased.
    title.erase(title.find_last_not_of(' ') + 1);
    return title + " - KSW Swirlgate";
}

bool LiveWindow::open(std::string& error) {
    if (topLevel_) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        error = "no display (DISPLAY is not set): running without a window (--no-gui)";
        return false;
    }
    // The scale comes first, since the window is created at the panel's scaled size.
    panel_.setScale(editorScaleBeforeOpen(std::nullopt));
    title_ = titleFor(core_, core_.currentProgram());
    topLevel_ = createTopLevelWindow("swirlgate", title_.c_str(), panel_.scaledWidth(),
                                     panel_.scaledHeight(), *this);
    if (!topLevel_) {
        error = std::string("cannot open a window on display ") + display + ": running without one";
        return false;
    }
    if (!panel_.open(topLevel_->nativeHandle()) || !panel_.getFrame()) {
        topLevel_.reset();
        error = "cannot show the panel: running without a window";
        return false;
    }
    show(true);
    programNews_.store(false);
    return true;
}

void LiveWindow::close() {
    if (!topLevel_) return;
    // The panel sits inside the top-level window, so it goes first.
    panel_.close();
    topLevel_.reset();
    visible_ = false;
}

void LiveWindow::show(bool visible) {
    if (!topLevel_) return;
    topLevel_->show(visible);
    visible_ = visible;
}

int LiveWindow::eventFd() const {
    return topLevel_ ? topLevel_->eventFd() : -1;
}

int LiveWindow::panelEventFd() const {
    return topLevel_ && panel_.getFrame() ? panel_.getFrame()->eventFd() : -1;
}

void LiveWindow::idle() {
    if (!topLevel_) return;
    topLevel_->handleEvents();
    if (!topLevel_) return;
    panel_.idle();
    // The mark is taken before the program is read: a change that comes in between sets it again,
    // and the next idle catches it.
    if (programNews_.exchange(false)) {
        const std::string title = titleFor(core_, core_.currentProgram());
        if (title != title_) topLevel_->setTitle((title_ = title).c_str());
    }
}

void LiveWindow::topLevelKey(PlatformKey key) {
    const int32_t current = core_.currentProgram();
    const bool next = key == PlatformKey::pageUp || key == PlatformKey::plus;
    // Page up and plus step forward, any other key passed here steps back. At program 0 a step
    // back gives -1, clamped to 0, and nothing is selected.
    const int32_t wanted = std::clamp(current + (next ? 1 : -1), 0, kNumPrograms - 1);
    if (wanted != current) core_.selectProgram(wanted);
}

void LiveWindow::screenScaleChanged(float factor) {
    if (topLevel_ && panel_.setScale(editorScale(std::nullopt, factor)))
        topLevel_->resize(panel_.scaledWidth(), panel_.scaledHeight());
}

void LiveWindow::parameterChanged(int32_t index, float) {
    panel_.parameterChanged(index);
}

void LiveWindow::programWillChange(int32_t) {
    refreshed_.store(false);
}

void LiveWindow::programChanged(int32_t) {
    // A program can change many parameters at once, so the panel is told of each index in the
    // list.
    for (int32_t index : kProgramApplyOrder)
        panel_.parameterChanged(index);
    programNews_.store(true);
}
