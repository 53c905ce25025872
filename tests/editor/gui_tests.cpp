// The widget toolkit on its own, offscreen: bitmaps, painting rules, the slider's arithmetic and
// drags, the read-out, and the BMP reader.
#include "platform/gui/BmpFile.h"
#include "platform/gui/CBitmap.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/OffscreenWindow.h"
#include "platform/gui/Views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace {

// Three colours that differ from one another and from black, so the read-out test can tell fill,
// frame, text and untouched frame apart by colour alone.
constexpr CColor kRed{200, 0, 0, 0}, kGreen{0, 180, 0, 0}, kBlue{0, 0, 220, 0};

// A picture in which every pixel differs from its neighbours.
PixelSurface pattern(int32_t w, int32_t h) {
    // Red grows by 7 a column and green by 13 a row, both wrapping at 256, so a pixel copied from
    // one place to the left or one row too high shows up as a mismatch. Column 40, for instance,
    // has red 281, stored as 25.
    PixelSurface p(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            p.setPixel(x, y, CColor{uint8_t(x * 7 + 1), uint8_t(y * 13 + 2), uint8_t(x + y), 0});
    return p;
}

// A handle 6 x 4: grey with a white (transparent) notch in its second column.
PixelSurface handlePicture() {
    // The notch sits in rows 1 and 2 only, so the top row is solid grey and leftOnScreen() can
    // find the handle's true left edge there.
    PixelSurface h(6, 4, CColor{120, 120, 120, 0});
    h.setPixel(1, 1, kWhiteCColor);
    h.setPixel(1, 2, kWhiteCColor);
    return h;
}

// Handed to the frame as its idle target; the count tells how often a drag let the editor idle.
class CountingIdle : public CFrameIdle {
public:
    void idle() override { ++idles; }
    int idles = 0;
};

// Records what a control reports. The events list keeps the order of begins, values and ends,
// while the values list keeps the numbers, so a test can check either without the other.
class Listener : public CControlListener {
public:
    void valueChanged(CDrawContext* context, CControl* control) override {
        values.push_back(control->getValue());
        events.push_back("value");
        // Setting a value paints nothing by itself, so the listener asks for the repaint here,
        // with the context it was handed. The tests that look for the handle on the screen after a
        // drag count on the picture following the value.
        control->update(context);
    }
    void controlBeginEdit(CControl* control) override {
        events.push_back("begin " + std::to_string(control->getTag()));
    }
    void controlEndEdit(CControl* control) override {
        events.push_back("end " + std::to_string(control->getTag()));
    }
    std::vector<float> values;
    std::vector<std::string> events;
};

// A 100 x 20 frame with a patterned background and one slider (10, 5, 90, 9) travelling 50.
struct SliderRig {
    // The idle target and the listener are declared ahead of the frame because the frame and
    // slider keep pointers to them; members are destroyed in reverse order, so both outlive the
    // frame.
    CountingIdle editor;
    Listener listener;
    CBitmap* background = new CBitmap(pattern(100, 20));
    CBitmap* handle = new CBitmap(handlePicture());
    std::unique_ptr<CFrame> frame =
        std::make_unique<CFrame>(CRect(0, 0, 100, 20), nullptr, &editor);
    CHorizontalSlider* slider;
    // Must stay below the frame in this list: members are initialised in order of declaration, and
    // this one is looked up from the finished frame.
    OffscreenWindow& window = *OffscreenWindow::of(frame.get());

    explicit SliderRig(int32_t style = CHorizontalSlider::kLeft) {
        frame->setBackground(background);
        // The tag is 3, which is the number in the recorded "begin 3" and "end 3". The limits 20
        // and 70 give the 50 pixels of travel: the handle's left edge runs from 10 to 60 in the
        // frame, so one pixel is worth 0.02.
        slider = new CHorizontalSlider(CRect(10, 5, 90, 9), &listener, 3, 20, 70, handle,
                                       background, CPoint(10, 5), style);
        frame->addView(slider);
        // The first paint of the whole frame happens here. Its record is then cleared, so a test
        // starts with a painted screen and an empty list of presented boxes.
        frame->handleEvents();
        window.clearPresented();
    }
    ~SliderRig() {
        // The frame goes first and its views give up their references with it; the two calls after
        // it drop the references the rig got by creating the bitmaps.
        frame.reset();
        background->forget();
        handle->forget();
    }
    // Looks along row 5, the handle's solid top row. The background's green there is 5 * 13 + 2 =
    // 67 against the handle's 120, so no column can match by chance. Gives -1 when no handle is
    // visible.
    int32_t leftOnScreen() const {
        for (int32_t x = 10; x < 90; ++x)
            if (!window.screen().pixel(x, 5).sameRgb(background->pixels().pixel(x, 5))) return x;
        return -1;
    }
};

TEST(BmpFile, RoundTripsWholeFilesAndResourcePictures) {
    const PixelSurface original = pattern(5, 3); // 15 bytes a row: padded to 16
    const std::vector<uint8_t> file = encodeBmp(original);
    EXPECT_TRUE(decodeBmp(file) == original);
    // Windows keeps bitmap resources without the 14-byte file header.
    EXPECT_TRUE(decodeBmp(std::span(file).subspan(14)) == original);
    // A negative height stores the top row first.
    std::vector<uint8_t> topDown = file;
    const int32_t negative = -3;
    // Byte 22 is the height field: 14 bytes of file header, then 8 into the info header. Only the
    // sign changes and the rows stay as they were, so the bottom row, stored first, is now read as
    // the top one: row 0 must equal the original's row 2.
    std::memcpy(&topDown[22], &negative, 4);
    const PixelSurface flipped = decodeBmp(topDown);
    ASSERT_EQ(flipped.height(), 3);
    EXPECT_TRUE(flipped.pixel(2, 0).sameRgb(original.pixel(2, 2)));
}

TEST(BmpFile, DamagedPicturesGiveAnEmptyPicture) {
    // Four pixels make a row of 12 bytes, which needs no padding, so cutting the last byte off the
    // file really cuts into a pixel.
    const std::vector<uint8_t> good = encodeBmp(pattern(4, 4));
    // Copies the good file and overwrites a few bytes at one offset, so each case has a single
    // fault. Numbers are little-endian: {0, 0, 0, 0x10} at the width is 0x10000000, and {0, 0, 0,
    // 0x80} at the height is INT32_MIN, which has no positive counterpart in 32 bits.
    auto with = [&](std::size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"only the magic", {'B', 'M'}},
        {"pixels cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"32 bits per pixel", with(28, {32, 0})},
        {"compressed", with(30, {1, 0, 0, 0})},
        {"no width", with(18, {0, 0, 0, 0})},
        {"negative width", with(18, {0xff, 0xff, 0xff, 0xff})},
        {"too wide", with(18, {0, 0, 0, 0x10})},
        {"height of INT32_MIN", with(22, {0, 0, 0, 0x80})},
        {"old small header", with(14, {12, 0, 0, 0})},
        {"header past the end", with(14, {0, 0, 0, 1})},
        {"pixels past the end", with(10, {0, 0, 0, 1})},
        {"two planes", with(26, {2, 0})},
    };
    for (const auto& c : cases) {
        const PixelSurface p = decodeBmp(c.bytes);
        EXPECT_EQ(p.width(), 0) << c.what;
        EXPECT_EQ(p.height(), 0) << c.what;
    }
}

TEST(CBitmap, ModuleResourcesAndMissingOnes) {
    CBitmap* background = new CBitmap(128);
    CBitmap* handle = new CBitmap(130);
    // A number with no resource behind it still gives a usable object, 0 by 0 in size, which is
    // released like the others.
    CBitmap* missing = new CBitmap(129);
    EXPECT_EQ(background->getWidth(), 279);
    EXPECT_EQ(background->getHeight(), 588);
    EXPECT_EQ(handle->getWidth(), 20);
    EXPECT_EQ(handle->getHeight(), 15);
    EXPECT_EQ(missing->getWidth(), 0);
    EXPECT_EQ(missing->getHeight(), 0);
    for (CBitmap* b : {background, handle, missing})
        b->forget();
}

TEST(CBitmap, ViewsAndFramesHoldReferencesUntilTheyGo) {
    CBitmap* shared = new CBitmap(pattern(30, 10));
    {
        CFrame frame(CRect(0, 0, 30, 10), nullptr, nullptr);
        frame.setBackground(shared);
        frame.addView(new CHorizontalSlider(CRect(0, 0, 30, 10), nullptr, 0, 0, 10, shared, shared,
                                            CPoint(0, 0)));
        frame.addView(new CParamDisplay(CRect(0, 0, 10, 5), shared));
        // One reference for the creator, one for the frame's background, two for the slider, which
        // takes the bitmap as both handle and background, and one for the display.
        EXPECT_EQ(shared->referenceCount(), 5);
        frame.setBackground(shared); // the same one again: still one reference for the frame
        EXPECT_EQ(shared->referenceCount(), 5);
    }
    EXPECT_EQ(shared->referenceCount(), 1);
    shared->forget(); // the last one deletes it; the sanitizer build sees a leak otherwise
}

TEST(Slider, HandleLeftEdgeFollowsTheValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t style;
        float value;
        int32_t left;
    } cases[] = {
        {CHorizontalSlider::kLeft, 0.0f, 10},  {CHorizontalSlider::kLeft, 1.0f, 60},
        {CHorizontalSlider::kLeft, 0.5f, 35},  {CHorizontalSlider::kLeft, 0.299f, 24},
        {CHorizontalSlider::kLeft, -2.0f, 10}, {CHorizontalSlider::kLeft, 7.0f, 60},
        {CHorizontalSlider::kLeft, nan, 10},   {CHorizontalSlider::kRight, 0.0f, 60},
        {CHorizontalSlider::kRight, 1.0f, 10}, {CHorizontalSlider::kRight, 0.25f, 47},
    };
    // The position is cut down to a whole pixel, not rounded: 0.299 * 50 = 14.95 gives 10 + 14 =
    // 24. With kRight the travel is mirrored, so 0.25 gives 10 + 37.5, cut to 47. Values outside 0
    // to 1 stop at the ends, and NaN counts as 0.
    for (const auto& c : cases) {
        SliderRig rig(c.style);
        rig.slider->setValue(c.value);
        rig.slider->redraw();
        EXPECT_EQ(rig.slider->handleLeft(), c.left) << c.value;
        EXPECT_EQ(rig.leftOnScreen(), c.left) << c.value;
        // White is transparent: the background shows through the notch.
        const CColor notch = rig.window.screen().pixel(c.left + 1, 6);
        EXPECT_TRUE(notch.sameRgb(rig.background->pixels().pixel(c.left + 1, 6)));
        EXPECT_FALSE(rig.window.screen().pixel(c.left, 6).sameRgb(kWhiteCColor));
    }
    SliderRig offset;
    offset.slider->setOffsetHandle(CPoint(3, 1));
    offset.slider->setValue(0.5f);
    offset.slider->redraw();
    // The middle position 35 plus the offset's 3. The offset's 1 moves the handle down a row, so
    // row 5 shows background and row 6 the handle's top row.
    EXPECT_EQ(offset.slider->handleLeft(), 38);
    EXPECT_TRUE(
        offset.window.screen().pixel(38, 5).sameRgb(offset.background->pixels().pixel(38, 5)));
    EXPECT_FALSE(
        offset.window.screen().pixel(38, 6).sameRgb(offset.background->pixels().pixel(38, 6)));
}

TEST(Control, PaintsOnlyWhenAskedAndOnlyWhenChanged) {
    SliderRig rig;
    const PixelSurface before = rig.window.screen();
    rig.slider->setValue(0.8f);
    EXPECT_TRUE(rig.window.presented().empty());
    EXPECT_TRUE(rig.window.screen() == before);

    // A context of the test's own over the frame's picture and window, since update() takes one
    // and no mouse event is there to supply it. The cast is needed because picture() gives
    // read-only access.
    CDrawContext context(const_cast<PixelSurface&>(rig.frame->picture()), &rig.window,
                         rig.frame->picture().bounds());
    rig.slider->update(&context);
    // The slider's whole box is presented, not just the strip the handle crossed.
    EXPECT_EQ(rig.window.presented(), std::vector<CRect>{CRect(10, 5, 90, 9)});
    EXPECT_EQ(rig.leftOnScreen(), 50);
    rig.slider->update(&context);
    EXPECT_EQ(rig.window.presented().size(), 1u); // unchanged: not painted again
    rig.slider->redraw();
    EXPECT_EQ(rig.window.presented().size(), 2u); // redraw always paints
}

TEST(Slider, DragsFromWhereTheHandleIsHeld) {
    SliderRig rig;
    rig.slider->setValue(0.2f); // handle 20 .. 26
    rig.slider->redraw();
    rig.window.press({23, 6}); // three pixels into the handle
    rig.window.drag({33, 6});
    rig.window.drag({200, 6}); // far past the end
    rig.window.release({200, 6});
    rig.window.drag({40, 6}); // button up: no longer followed
    // The press reports nothing, as a handle taken at its third pixel does not have to move. The
    // drag to 33 puts the left edge at 33 - 3 = 30, so 20 / 50 = 0.4; the one to 200 stops at the
    // end.
    ASSERT_EQ(rig.listener.values.size(), 2u);
    EXPECT_FLOAT_EQ(rig.listener.values[0], 0.4f); // handle left edge at 30
    EXPECT_FLOAT_EQ(rig.listener.values[1], 1.0f);
    EXPECT_EQ(rig.leftOnScreen(), 60);

    rig.window.press({15, 6}); // beside the handle: its middle comes to the pointer
    // Half of the 6-pixel handle is 3, so the left edge lands on 12 and the value is 2 / 50.
    EXPECT_FLOAT_EQ(rig.listener.values.back(), 0.04f);
    rig.window.release({15, 6});
}

TEST(Slider, EachDragIsOneGestureAroundItsChanges) {
    SliderRig rig;
    // The handle still stands at 10 to 16, so this press is beside it and moves it at once. That
    // is the first "value" of the expected list; the two drags give the others.
    rig.window.press({23, 6});
    rig.window.drag({33, 6});
    rig.window.drag({34, 6});
    rig.window.release({34, 6});
    rig.window.drag({50, 6}); // button up: no gesture, no change
    // A window system that lost a release: the second press goes on with the same gesture.
    rig.window.press({60, 6});
    // The first of these presses leaves the handle at 57 to 63, so the second is again beside it
    // and reports a value, but no second "begin".
    rig.window.press({40, 6});
    rig.window.release({40, 6});
    rig.window.release({44, 6}); // a stray release ends nothing more
    const std::vector<std::string> expected{"begin 3", "value", "value", "value", "end 3",
                                            "begin 3", "value", "value", "end 3"};
    EXPECT_EQ(rig.listener.events, expected);
}

TEST(Slider, DragRunsTheEditorsIdleAtMostEvery50ms) {
    SliderRig rig;
    rig.window.setClock(1000);
    // Pixel 12 lies inside the handle, and the time of the press, 1000, is where the first 50 ms
    // start. The loop then drags one pixel every 10 ms, twenty times in all.
    rig.window.press({12, 6});
    for (uint64_t t = 1010; t <= 1200; t += 10) {
        rig.window.setClock(t);
        rig.window.drag({12 + static_cast<int32_t>(t - 1000) / 10, 6});
    }
    rig.window.release({40, 6});
    EXPECT_EQ(rig.editor.idles, 4); // at 1050, 1100, 1150 and 1200
}

TEST(ParamDisplay, FillsFramesAndCentresItsText) {
    CFrame frame(CRect(0, 0, 60, 20), nullptr, nullptr);
    OffscreenWindow& window = *OffscreenWindow::of(&frame);
    // Seven rows high: one for the frame above and below, and five between them for the five-row
    // font.
    auto* framed = new CParamDisplay(CRect(5, 5, 37, 12), nullptr, CParamDisplay::kFramed);
    auto* plain = new CParamDisplay(CRect(40, 5, 50, 12), nullptr, 0);
    for (CParamDisplay* d : {framed, plain}) {
        d->setBackColor(kRed);
        d->setFrameColor(kGreen);
        d->setFontColor(kBlue);
        d->setFont(5);
        frame.addView(d);
    }
    framed->setStringConvert([](float, char* text) { std::strcpy(text, "12"); });
    plain->setStringConvert([](float, char* text) { std::strcpy(text, "-2147483648%"); });
    framed->redraw();
    plain->redraw();
    const PixelSurface& s = window.screen();
    for (int32_t x = 5; x < 37; ++x) {
        EXPECT_TRUE(s.pixel(x, 5).sameRgb(kGreen));
        EXPECT_TRUE(s.pixel(x, 11).sameRgb(kGreen));
    }
    CRect ink;
    for (int32_t y = 6; y < 11; ++y)
        for (int32_t x = 6; x < 36; ++x) {
            const CColor c = s.pixel(x, y);
            EXPECT_TRUE(c.sameRgb(kRed) || c.sameRgb(kBlue));
            if (c.sameRgb(kBlue)) ink = ink.united(CRect(x, y, x + 1, y + 1));
        }
    // The 23 spare pixels are halved and cut to 11, so the text starts at 6 + 11 = 17 and the odd
    // pixel is left on the right.
    EXPECT_EQ(ink, CRect(17, 6, 24, 11)); // "12" is 7 wide: centred in the 30 inside the frame
    // No frame without the style, and a text too long for its box stays inside it.
    EXPECT_TRUE(s.pixel(40, 5).sameRgb(kRed) || s.pixel(40, 5).sameRgb(kBlue));
    // Columns 39 and 50 are the ones just outside the plain display. The frame has no background
    // bitmap, so they stay black unless text spills over.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x : {39, 50})
            EXPECT_TRUE(frame.picture().pixel(x, y).sameRgb(kBlackCColor)) << x << "," << y;

    // Displays take no mouse input.
    window.press({20, 8});
    window.release({20, 8});
}

TEST(Frame, PaintsWhatTheWindowSystemLost) {
    CBitmap* background = new CBitmap(pattern(40, 30));
    CFrame frame(CRect(0, 0, 40, 30), nullptr, nullptr);
    frame.setBackground(background);
    // The frame took its own reference above, so the creator's can go now and the bitmap lives as
    // long as the frame.
    background->forget();
    OffscreenWindow& window = *OffscreenWindow::of(&frame);
    EXPECT_TRUE(window.screen() == PixelSurface(40, 30)); // shown, but not yet painted
    frame.handleEvents();
    EXPECT_EQ(window.presented(), std::vector<CRect>{CRect(0, 0, 40, 30)});
    EXPECT_TRUE(window.screen() == pattern(40, 30));
    window.clearPresented();
    window.expose(CRect(30, 20, 90, 90)); // clipped to the window
    frame.handleEvents();
    frame.handleEvents();
    // One box after two rounds of events: the first round uses up the lost area, and the second
    // finds nothing to paint.
    EXPECT_EQ(window.presented(), std::vector<CRect>{CRect(30, 20, 40, 30)});
}

TEST(BitmapFont, SmallFaceFitsTheReadouts) {
    const BitmapFont& font = smallFont();
    EXPECT_EQ(font.height(), 5);
    EXPECT_EQ(font.textWidth("0"), 3);
    // Digits are 3 wide and the percent sign 5, with a blank column between glyphs and none after
    // the last: 17 in all.
    EXPECT_EQ(font.textWidth("100%"), 3 + 1 + 3 + 1 + 3 + 1 + 5);
    EXPECT_EQ(font.textWidth("a"), font.textWidth("A")); // capitals stand in for lower case
    // A character without a glyph is measured as a question mark.
    EXPECT_EQ(font.textWidth("\x7f"), font.textWidth("?"));
    EXPECT_EQ(font.textWidth(""), 0);
    for (char c : std::string_view("0123456789%-Hz ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        EXPECT_TRUE(font.hasGlyph(c)) << c;
    // The widest read-out fits inside a read-out's frame.
    EXPECT_LE(font.textWidth("100%"), 30);
    // The limit of 30 is a 32-pixel box, like the framed one tested above, less a frame pixel on
    // each side.
    EXPECT_LE(font.textWidth("-50%"), 30);
    EXPECT_LE(font.textWidth("10Hz"), 30);
}

} // namespace
