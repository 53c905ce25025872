#include "SweepPanel.h"

#include "PanelLayout.h"
#include "platform/gui/CBitmap.h"

#include <utility>

namespace {
constexpr std::array<int32_t, 4> kSweptRows{kFilter1, kFilter2, kFilter3, kFilter4};
constexpr bool isSweptRow(int32_t index) {
    return index >= kFilter1 && index <= kFilter4;
}
} // namespace

SweepPanel::SweepPanel(PanelHost& owner, std::atomic<bool>& refreshedFlag)
    : host(owner), refreshed(refreshedFlag),
      backgroundBitmap(new CBitmap(panel::kBackgroundResource)) {}

SweepPanel::~SweepPanel() {
    // Closed with the window still open, nothing of it may be left behind.
    if (frame) close();
    if (backgroundBitmap) backgroundBitmap->forget();
    backgroundBitmap = nullptr;
}

int32_t SweepPanel::width() const {
    return backgroundBitmap->getWidth();
}

int32_t SweepPanel::height() const {
    return backgroundBitmap->getHeight();
}

int32_t SweepPanel::scaledWidth() const {
    return scaling::screenLength(width(), scaleFactor);
}

int32_t SweepPanel::scaledHeight() const {
    return scaling::screenLength(height(), scaleFactor);
}

bool SweepPanel::setScale(float factor) {
    const float clamped = scaling::clampFactor(factor);
    if (clamped == scaleFactor) return false;
    if (frame && !frame->setScale(clamped)) return false;
    const int32_t oldWidth = scaledWidth(), oldHeight = scaledHeight();
    scaleFactor = clamped;
    return scaledWidth() != oldWidth || scaledHeight() != oldHeight;
}

bool SweepPanel::onWindowThread() const {
    return std::this_thread::get_id() == windowThread.load(std::memory_order_acquire);
}

CFrame* SweepPanel::open(void* parentWindow) {
    if (frame) close(); // a second open without a close would leak the first window

    // Open for marks before the controls read their values, so that a change made meanwhile on
    // another thread is shown at the first idle rather than lost.
    for (auto& pending : pendingRows)
        pending.store(false, std::memory_order_relaxed);
    windowThread.store(std::this_thread::get_id(), std::memory_order_release);
    windowOpen.store(true, std::memory_order_release);

    if (!handleBitmap) handleBitmap = new CBitmap(panel::kHandleResource);
    frame = new CFrame(CRect(0, 0, width(), height()), parentWindow, this, scaleFactor);
    frame->setBackground(backgroundBitmap);

    for (int32_t k = 0; k < kNumParams; ++k) {
        auto* s = new CHorizontalSlider(panel::sliderRect(k), this, k, panel::kSliderMinPos,
                                        panel::kSliderMaxPos, handleBitmap, backgroundBitmap,
                                        panel::sliderBackgroundOffset(k), CHorizontalSlider::kLeft);
        s->setOffsetHandle(CPoint(0, 0));
        s->setValue(host.shownValue(k));
        frame->addView(s);
        sliders[static_cast<std::size_t>(k)] = s;
    }
    for (int32_t k = 0; k < kNumParams; ++k) {
        auto* d = new CParamDisplay(panel::displayRect(k), nullptr, CParamDisplay::kFramed);
        d->setFont(panel::kReadoutFont);
        d->setFontColor(panel::kReadoutTextColor);
        d->setBackColor(panel::kLabelTabColor);
        d->setFrameColor(panel::kLabelTabColor);
        d->setValue(host.shownValue(k));
        d->setStringConvert(panel::kRows[static_cast<std::size_t>(k)].convert);
        frame->addView(d);
        displays[static_cast<std::size_t>(k)] = d;
    }
    return frame;
}

void SweepPanel::close() {
    // A host records touch automation until the end: one that never comes would leave it
    // recording, or its undo step open.
    if (gestureRow >= 0) host.gestureEnded(std::exchange(gestureRow, -1));
    windowOpen.store(false, std::memory_order_release);
    CFrame* closing = frame;
    frame = nullptr;
    delete closing; // and with it the 28 controls
    sliders.fill(nullptr);
    displays.fill(nullptr);
    if (handleBitmap) handleBitmap->forget();
    handleBitmap = nullptr;
    // The background stays for the instance's life; its finer pictures only while a window
    // shows them.
    if (backgroundBitmap) backgroundBitmap->releaseVariants();
}

CHorizontalSlider* SweepPanel::slider(int32_t index) const {
    return frame && isParameterIndex(index) ? sliders[static_cast<std::size_t>(index)] : nullptr;
}

CParamDisplay* SweepPanel::display(int32_t index) const {
    return frame && isParameterIndex(index) ? displays[static_cast<std::size_t>(index)] : nullptr;
}

void SweepPanel::showRow(int32_t index) {
    // One reading for both, so that slider and read-out never disagree.
    const float value = host.shownValue(index);
    sliders[static_cast<std::size_t>(index)]->setValue(value);
    displays[static_cast<std::size_t>(index)]->setValue(value);
}

void SweepPanel::paintRow(int32_t index) {
    sliders[static_cast<std::size_t>(index)]->redraw();
    displays[static_cast<std::size_t>(index)]->redraw();
}

void SweepPanel::parameterChanged(int32_t index) {
    if (!windowOpen.load(std::memory_order_acquire)) return;
    if (!isParameterIndex(index)) return;
    if (!onWindowThread()) {
        pendingRows[static_cast<std::size_t>(index)].store(true, std::memory_order_release);
        return;
    }
    if (!frame) return;
    showRow(index);
    if (refreshed.load()) paintRow(index);
}

void SweepPanel::valueChanged(CDrawContext* context, CControl* control) {
    if (!control) return;
    const int32_t tag = control->getTag();
    if (!isParameterIndex(tag)) return;
    host.userChanged(tag, control->getValue());
    // Already painted through parameterChanged when refreshed; then this paints nothing.
    control->update(context);
}

void SweepPanel::controlBeginEdit(CControl* control) {
    if (!control || !isParameterIndex(control->getTag())) return;
    // One pointer drags one slider; should a window system lose a release, the host still hears
    // the end of the first drag before the next begins.
    if (gestureRow >= 0) host.gestureEnded(std::exchange(gestureRow, -1));
    gestureRow = control->getTag();
    host.gestureBegan(gestureRow);
}

void SweepPanel::controlEndEdit(CControl* control) {
    if (!control || control->getTag() != gestureRow || gestureRow < 0) return;
    gestureRow = -1;
    host.gestureEnded(control->getTag());
}

void SweepPanel::idle() {
    if (!frame) return;
    frame->handleEvents(); // the window's events: repaints, drags
    if (!frame) return;

    const bool wasRefreshed = refreshed.exchange(true);
    for (int32_t k = 0; k < kNumParams; ++k)
        if (pendingRows[static_cast<std::size_t>(k)].exchange(false, std::memory_order_acquire)) {
            showRow(k);
            if (wasRefreshed && !isSweptRow(k)) paintRow(k);
        }
    if (!wasRefreshed) {
        // After a program change: everything once.
        for (int32_t k = 0; k < kNumParams; ++k)
            paintRow(k);
        return;
    }
    // Nothing tells the panel when the engine moves the sweeps, so it polls them.
    for (int32_t k : kSweptRows)
        showRow(k);
    for (int32_t k : kSweptRows)
        paintRow(k);
}
