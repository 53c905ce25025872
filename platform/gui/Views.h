// The views of the toolkit: the base view, controls with a value, the horizontal slider and the
// value read-out.
#pragma once

#include "CDrawContext.h"
#include "Geometry.h"

#include <cstddef>
#include <cstdint>

class CBitmap;
class CControl;
class CFrame;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // The user changed the control's value; context draws into the window.
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    // Around one gesture of the user's on the control (a drag, from press to release): every
    // valueChanged of the gesture comes between the two, and each begin gets its end.
    virtual void controlBeginEdit(CControl* /*control*/) {}
    virtual void controlEndEdit(CControl* /*control*/) {}
};

class CView {
public:
    explicit CView(const CRect& size) : size_(size) {}
    virtual ~CView() = default;
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    const CRect& getViewSize() const { return size_; }
    CFrame* getFrame() const { return frame_; }
    void setFrame(CFrame* frame) { frame_ = frame; }

    // Paints the view into the window at once; does nothing outside a frame.
    void redraw();
    // Draws into context (within the view) and remembers what was drawn; shows nothing.
    void paint(CDrawContext& context);

    virtual bool wantsMouse() const { return false; }
    virtual void mouseDown(CDrawContext& /*context*/, CPoint /*where*/) {}
    virtual void mouseMoved(CDrawContext& /*context*/, CPoint /*where*/) {}
    virtual void mouseUp(CDrawContext& /*context*/, CPoint /*where*/) {}

protected:
    virtual void draw(CDrawContext* context) = 0;
    virtual void drawn() {}

    CRect size_;
    CFrame* frame_ = nullptr;
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener, int32_t tag)
        : CView(size), listener_(listener), tag_(tag) {}

    // Stores the value; paints nothing.
    void setValue(float value) { value_ = value; }
    float getValue() const { return value_; }
    int32_t getTag() const { return tag_; }

    // True until the stored value has been painted.
    bool isDirty() const;
    // Paints the control in context and shows it, if its value differs from the one last painted.
    void update(CDrawContext* context);
    // Tell the listener that a gesture starts or ends.
    void beginEdit();
    void endEdit();

protected:
    void drawn() override;

    CControlListener* listener_;
    int32_t tag_;
    float value_ = 0.0f;

private:
    float paintedValue_ = 0.0f;
    bool painted_ = false;
};

class CHorizontalSlider : public CControl {
public:
    // Styles: where value 0 sits.
    static constexpr int32_t kLeft = 8;
    static constexpr int32_t kRight = 16;

    // minPos and maxPos: the handle's travel is maxPos - minPos pixels. The background is drawn
    // from offset onward, so a slider can show the piece of a panel it covers. Both bitmaps are
    // remembered (either may be null).
    CHorizontalSlider(const CRect& size, CControlListener* listener, int32_t tag, int32_t minPos,
                      int32_t maxPos, CBitmap* handle, CBitmap* background, const CPoint& offset,
                      int32_t style = kLeft);
    // A slider deleted in the middle of a drag does not end the gesture: its listener may be
    // going too. Whoever deletes it ends what it began (isTracking tells).
    ~CHorizontalSlider() override;

    void setOffsetHandle(const CPoint& offset) { offsetHandle_ = offset; }
    // Where the handle's left edge goes for the stored value (clamped to 0..1; not a number is 0).
    int32_t handleLeft() const;
    // The value a handle with its left edge at x stands for, 0..1.
    float valueAtHandleLeft(int32_t x) const;

    bool wantsMouse() const override { return true; }
    void mouseDown(CDrawContext& context, CPoint where) override;
    void mouseMoved(CDrawContext& context, CPoint where) override;
    void mouseUp(CDrawContext& context, CPoint where) override;
    bool isTracking() const { return tracking_; }

protected:
    void draw(CDrawContext* context) override;

private:
    int32_t travel() const { return maxPos_ > minPos_ ? maxPos_ - minPos_ : 0; }
    int32_t handleWidth() const;
    void track(CDrawContext& context, CPoint where);

    int32_t minPos_;
    int32_t maxPos_;
    CBitmap* handle_;
    CBitmap* background_;
    CPoint offset_;
    int32_t style_;
    CPoint offsetHandle_;
    bool tracking_ = false;
    int32_t grab_ = 0; // where in the handle the pointer holds it
};

class CParamDisplay : public CControl {
public:
    // Styles.
    static constexpr int32_t kFramed = 1; // outline in the frame colour
    // A converter writes at most this many bytes, the terminating zero included.
    static constexpr std::size_t kTextSize = 64;
    using StringConvert = void (*)(float value, char* text);

    // Displays take no mouse input and report to no listener.
    explicit CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32_t style = 0);
    ~CParamDisplay() override;

    void setFont(int32_t number) { font_ = number; }
    void setFontColor(CColor colour) { fontColour_ = colour; }
    void setBackColor(CColor colour) { backColour_ = colour; }
    void setFrameColor(CColor colour) { frameColour_ = colour; }
    void setStringConvert(StringConvert convert) { convert_ = convert; }

    // The text shown for the stored value.
    void valueText(char (&text)[kTextSize]) const;

protected:
    void draw(CDrawContext* context) override;

private:
    CBitmap* background_;
    int32_t style_;
    int32_t font_ = 0;
    CColor fontColour_ = kBlackCColor;
    CColor backColour_ = kWhiteCColor;
    CColor frameColour_ = kBlackCColor;
    StringConvert convert_ = nullptr;
};
