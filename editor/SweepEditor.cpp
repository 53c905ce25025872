#include "SweepEditor.h"

#include "PanelLayout.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CFrame.h"
#include "plugin/SweepEffect.h"

namespace {
constexpr std::array<int32_t, 4> kSweptRows{kFilter1, kFilter2, kFilter3, kFilter4};
constexpr bool isSweptRow(int32_t index) {
    return index >= kFilter1 && index <= kFilter4;
}
} // namespace

SweepEditor::SweepEditor(SweepEffect* owner) : AEffGUIEditor(owner) {
    backgroundBitmap = new CBitmap(panel::kBackgroundResource);
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<int16_t>(backgroundBitmap->getHeight());
    rect.right = static_cast<int16_t>(backgroundBitmap->getWidth());
}

SweepEditor::~SweepEditor() {
    // A host that closes the effect with the window still open must not leave the window, its
    // controls and its display connection behind.
    if (frame) close();
    if (backgroundBitmap) backgroundBitmap->forget();
    backgroundBitmap = nullptr;
}

SweepEffect& SweepEditor::sweep() const {
    return *static_cast<SweepEffect*>(effect);
}

bool SweepEditor::onWindowThread() const {
    return std::this_thread::get_id() == windowThread.load(std::memory_order_acquire);
}

int32_t SweepEditor::open(void* parentWindow) {
    if (frame) close(); // a second open without a close would leak the first window
    AEffGUIEditor::open(parentWindow);

    // Open for marks before the controls read their values, so that a change made meanwhile on
    // another thread is shown at the first idle rather than lost.
    for (auto& pending : pendingRows)
        pending.store(false, std::memory_order_relaxed);
    windowThread.store(std::this_thread::get_id(), std::memory_order_release);
    windowOpen.store(true, std::memory_order_release);

    if (!handleBitmap) handleBitmap = new CBitmap(panel::kHandleResource);
    frame = new CFrame(CRect(0, 0, backgroundBitmap->getWidth(), backgroundBitmap->getHeight()),
                       parentWindow, this);
    frame->setBackground(backgroundBitmap);

    for (int32_t k = 0; k < kNumParams; ++k) {
        auto* s = new CHorizontalSlider(panel::sliderRect(k), this, k, panel::kSliderMinPos,
                                        panel::kSliderMaxPos, handleBitmap, backgroundBitmap,
                                        panel::sliderBackgroundOffset(k), CHorizontalSlider::kLeft);
        s->setOffsetHandle(CPoint(0, 0));
        s->setValue(effect->getParameter(k));
        frame->addView(s);
        sliders[static_cast<std::size_t>(k)] = s;
    }
    for (int32_t k = 0; k < kNumParams; ++k) {
        auto* d = new CParamDisplay(panel::displayRect(k), nullptr, CParamDisplay::kFramed);
        d->setFont(panel::kReadoutFont);
        d->setFontColor(panel::kReadoutTextColor);
        d->setBackColor(panel::kLabelTabColor);
        d->setFrameColor(panel::kLabelTabColor);
        d->setValue(effect->getParameter(k));
        d->setStringConvert(panel::kRows[static_cast<std::size_t>(k)].convert);
        frame->addView(d);
        displays[static_cast<std::size_t>(k)] = d;
    }
    return 1;
}

void SweepEditor::close() {
    windowOpen.store(false, std::memory_order_release);
    CFrame* closing = frame;
    frame = nullptr;
    delete closing; // and with it the 28 controls
    sliders.fill(nullptr);
    displays.fill(nullptr);
    if (handleBitmap) handleBitmap->forget();
    handleBitmap = nullptr;
    AEffGUIEditor::close();
}

CHorizontalSlider* SweepEditor::slider(int32_t index) const {
    return frame && isParameterIndex(index) ? sliders[static_cast<std::size_t>(index)] : nullptr;
}

CParamDisplay* SweepEditor::display(int32_t index) const {
    return frame && isParameterIndex(index) ? displays[static_cast<std::size_t>(index)] : nullptr;
}

void SweepEditor::showRow(int32_t index) {
    // One reading for both, so that slider and read-out never disagree.
    const float value = effect->getParameter(index);
    sliders[static_cast<std::size_t>(index)]->setValue(value);
    displays[static_cast<std::size_t>(index)]->setValue(value);
}

void SweepEditor::paintRow(int32_t index) {
    sliders[static_cast<std::size_t>(index)]->redraw();
    displays[static_cast<std::size_t>(index)]->redraw();
}

void SweepEditor::setParameter(int32_t index, float /*value*/) {
    if (!windowOpen.load(std::memory_order_acquire)) return;
    if (!isParameterIndex(index)) return;
    if (!onWindowThread()) {
        pendingRows[static_cast<std::size_t>(index)].store(true, std::memory_order_release);
        return;
    }
    if (!frame) return;
    showRow(index);
    if (sweep().editorRefreshed.load()) paintRow(index);
}

void SweepEditor::valueChanged(CDrawContext* context, CControl* control) {
    if (!control) return;
    const int32_t tag = control->getTag();
    if (!isParameterIndex(tag)) return;
    effect->setParameterAutomated(tag, control->getValue());
    // Already painted by setParameter when the editor is refreshed; then this paints nothing.
    control->update(context);
}

void SweepEditor::idle() {
    if (!frame) return;
    AEffGUIEditor::idle(); // the window's events: repaints, drags
    if (!frame) return;

    const bool refreshed = sweep().editorRefreshed.exchange(true);
    for (int32_t k = 0; k < kNumParams; ++k)
        if (pendingRows[static_cast<std::size_t>(k)].exchange(false, std::memory_order_acquire)) {
            showRow(k);
            if (refreshed && !isSweptRow(k)) paintRow(k);
        }
    if (!refreshed) {
        // After a program change: everything once.
        for (int32_t k = 0; k < kNumParams; ++k)
            paintRow(k);
        return;
    }
    // The engine moves the sweep positions by itself; nothing tells us, so poll them.
    for (int32_t k : kSweptRows)
        showRow(k);
    for (int32_t k : kSweptRows)
        paintRow(k);
}
