/*
 * Paints views clipped to their own area and turns mouse drags on a slider into value changes. A
 * pointer event goes through track, which stores the value and, if it differs from the one last
 * painted, tells the listener or, without one, calls update. update leads to paint, which calls
 * draw and then drawn, where a control records the painted value that isDirty compares against.
 */
#include "Views.h"

#include "CBitmap.h"
#include "CFrame.h"

#include <bit>
#include <cmath>
#include <cstdio>

void CView::redraw() {
    if (frame_) frame_->drawView(*this);
}

// The clip is narrowed, not replaced, so a caller's tighter clip still holds, and it is put back
// afterwards.
void CView::paint(CDrawContext& context) {
    const CRect saved = context.clip();
    context.setClip(saved.intersected(size_));
    draw(&context);
    context.setClip(saved);
    drawn();
}

bool CControl::isDirty() const {
    // Bit for bit, so that a value that is not a number is painted once, not forever.
    return !painted_ || std::bit_cast<uint32_t>(value_) != std::bit_cast<uint32_t>(paintedValue_);
}

void CControl::update(CDrawContext* context) {
    if (!context || !isDirty()) return;
    paint(*context);
    context->show(size_);
}

void CControl::beginEdit() {
    if (listener_) listener_->controlBeginEdit(this);
}

void CControl::endEdit() {
    if (listener_) listener_->controlEndEdit(this);
}

void CControl::drawn() {
    paintedValue_ = value_;
    painted_ = true;
}

CHorizontalSlider::CHorizontalSlider(const CRect& size, CControlListener* listener, int32_t tag,
                                     int32_t minPos, int32_t maxPos, CBitmap* handle,
                                     CBitmap* background, const CPoint& offset, int32_t style)
    : CControl(size, listener, tag), minPos_(minPos), maxPos_(maxPos), handle_(handle),
      background_(background), offset_(offset), style_(style) {
    // Each remember here is paired with a forget in the destructor; CView forbids copying, so a
    // pair cannot come apart.
    if (handle_) handle_->remember();
    if (background_) background_->remember();
}

CHorizontalSlider::~CHorizontalSlider() {
    if (handle_) handle_->forget();
    if (background_) background_->forget();
}

int32_t CHorizontalSlider::handleWidth() const {
    return handle_ ? handle_->getWidth() : 0;
}

int32_t CHorizontalSlider::handleLeft() const {
    // Host values are stored unclamped; the handle must still stay on its track.
    double v = std::isnan(value_) ? 0.0 : std::clamp(static_cast<double>(value_), 0.0, 1.0);
    if (style_ & kRight) v = 1.0 - v;
    // With a travel of 100, a left edge of 10, no handle offset and value 0.25 the result is 35,
    // or 85 with kRight. The cast drops fractions.
    return size_.left + offsetHandle_.x + static_cast<int32_t>(v * travel());
}

float CHorizontalSlider::valueAtHandleLeft(int32_t x) const {
    // Without travel there is nothing to divide by, and 0 is returned whatever the style.
    if (travel() == 0) return 0.0f;
    const double along = static_cast<double>(x - size_.left - offsetHandle_.x) / travel();
    const double v = std::clamp(along, 0.0, 1.0);
    return static_cast<float>(style_ & kRight ? 1.0 - v : v);
}

void CHorizontalSlider::draw(CDrawContext* context) {
    if (background_) context->drawBitmap(*background_, size_, offset_, false);
    if (handle_) {
        const CRect at(handleLeft(), size_.top + offsetHandle_.y,
                       handleLeft() + handle_->getWidth(),
                       size_.top + offsetHandle_.y + handle_->getHeight());
        context->drawBitmap(*handle_, at, {0, 0}, true);
    }
}

// Pressing 5 pixels into the handle sets grab_ to 5; pressing beside one 20 wide sets it to 10.
// beginEdit comes before track so that the first valueChanged already lies inside the gesture.
void CHorizontalSlider::mouseDown(CDrawContext& context, CPoint where) {
    const int32_t left = handleLeft();
    // Held where it was taken; a press beside the handle brings the handle's middle there.
    grab_ = where.x >= left && where.x < left + handleWidth() ? where.x - left : handleWidth() / 2;
    // A second press without a release (a window system that lost it) goes on with the same
    // gesture rather than beginning one that would never end.
    if (!tracking_) beginEdit();
    tracking_ = true;
    if (frame_) frame_->beginTracking();
    track(context, where);
}

void CHorizontalSlider::mouseMoved(CDrawContext& context, CPoint where) {
    if (tracking_) track(context, where);
}

void CHorizontalSlider::mouseUp(CDrawContext& context, CPoint where) {
    if (!tracking_) return;
    // The release position still counts, and its valueChanged has to come before endEdit.
    // isTracking is already false when the listener hears of the end.
    track(context, where);
    tracking_ = false;
    endEdit();
}

void CHorizontalSlider::track(CDrawContext& context, CPoint where) {
    // Stored before the listener is called, so that getValue there returns the new value. With a
    // listener, painting is left to it.
    setValue(valueAtHandleLeft(where.x - grab_));
    if (isDirty()) {
        if (listener_)
            listener_->valueChanged(&context, this);
        else
            update(&context);
    }
    if (frame_) frame_->idleWhileTracking();
}

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, int32_t style)
    : CControl(size, nullptr, -1), background_(background), style_(style) {
    if (background_) background_->remember();
}

CParamDisplay::~CParamDisplay() {
    if (background_) background_->forget();
}

void CParamDisplay::valueText(char (&text)[kTextSize]) const {
    // An empty string stands if the converter writes nothing, and the last byte is closed off
    // below in case it fills the array.
    text[0] = 0;
    if (convert_)
        convert_(value_, text);
    else
        std::snprintf(text, kTextSize, "%.2f", static_cast<double>(value_));
    text[kTextSize - 1] = 0;
}

void CParamDisplay::draw(CDrawContext* context) {
    if (background_)
        context->drawBitmap(*background_, size_, {0, 0}, false);
    else
        context->fillRect(size_, backColour_);
    if (style_ & kFramed) context->frameRect(size_, frameColour_);
    char text[kTextSize];
    valueText(text);
    const CRect inside =
        style_ & kFramed ? CRect(size_.left + 1, size_.top + 1, size_.right - 1, size_.bottom - 1)
                         : size_;
    context->drawText(text, inside, standardFont(font_), fontColour_, TextAlign::center);
}
