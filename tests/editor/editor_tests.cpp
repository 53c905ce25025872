// The editor offscreen: the picture where the panel fixes it, and the two-way synchronisation
// of controls and parameters.
#include "EditorRig.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <tuple>

namespace {

using panel::displayRect;
using panel::sliderRect;

// Column of the handle's left edge for a value as shown, from 21 at 0 to 247 at 1, with the
// fraction dropped: 0.29 * 226 is 65.54, so the edge stands at 21 + 65 = 86. Pass the value the
// effect reports, not the stored one; they differ for kNumFilter. Nothing is clamped here.
int32_t handleLeftFor(float shown) {
    return 21 + static_cast<int32_t>(double(shown) * 226);
}

// Two rectangles per row, slider before read-out, in the order the rows are given. Tests compare
// this directly with what the window presented, so the order matters as well as the contents.
std::vector<CRect> controlRects(std::initializer_list<int32_t> rows) {
    std::vector<CRect> rects;
    for (int32_t k : rows) {
        rects.push_back(sliderRect(k));
        rects.push_back(displayRect(k));
    }
    return rects;
}

// Pixels of a that differ from b outside the given rectangles.
int changedOutside(const PixelSurface& a, const PixelSurface& b,
                   const std::vector<CRect>& allowed) {
    // Both pictures must have the same size, since b is read at a's coordinates.
    int changed = 0;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x) {
            const bool inside = std::any_of(allowed.begin(), allowed.end(), [&](const CRect& r) {
                return r.contains({x, y});
            });
            if (!inside && !a.pixel(x, y).sameRgb(b.pixel(x, y))) ++changed;
        }
    return changed;
}

TEST(EditorWindow, ReportsItsSizeBeforeAnyOpen) {
    EditorRig rig;
    EXPECT_EQ(rig.effect.getAeffect()->flags, 25);
    ERect* r = nullptr;
    // The call hands back a pointer through r rather than filling in a rectangle, and it must do
    // so without creating a frame, as the last check confirms.
    ASSERT_EQ(rig.effect.dispatcher(effEditGetRect, 0, 0, &r, 0.0f), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->top, 0);
    EXPECT_EQ(r->left, 0);
    EXPECT_EQ(r->bottom, 588);
    EXPECT_EQ(r->right, 279);
    EXPECT_EQ(rig.editor().getFrame(), nullptr);
}

TEST(EditorWindow, HandleSitsAtItsValue) {
    EditorRig rig;
    OffscreenWindow& window = rig.open();
    // One third of 226 is 75.33, which puts the filter count's handle at 21 + 75 = 96, although
    // 0.5 was stored. Values past either end are drawn at that end: 1.7 at 247 and -3 at 21.
    struct Case {
        int32_t row;
        float value;
        int32_t left;
    } cases[] = {
        {kResonance, 0.0f, 21},   {kResonance, 1.0f, 247},
        {kLfoAdd2, 0.0f, 21},     {kLfoAdd2, 1.0f, 247},
        {kMix, 0.0f, 21},         {kMix, 1.0f, 247},
        {kMinFreq, 0.29f, 86},    {kLfoFreq, 0.5f, 134},
        {kNumFilter, 0.5f, 96},   // shown at one third, as the effect reports it
        {kStereoPhaz, 1.7f, 247}, // hosts may store values beyond the ends
        {kMaxFreq, -3.0f, 21},
    };
    for (const Case& c : cases) {
        // Set on the window's own thread, so the handle has to move at once; no idle comes before
        // the screen is read.
        rig.effect.setParameter(c.row, c.value);
        EXPECT_EQ(handleLeftOnScreen(window.screen(), c.row), c.left)
            << "row " << c.row << " at " << c.value;
        // The tip, four pixels in along the bottom row, points at the tick marks.
        const CColor tip =
            window.screen().pixel(c.left + panel::kHandleTipColumn, sliderRect(c.row).bottom - 1);
        EXPECT_FALSE(tip.sameRgb(panelPicture().pixel(c.left + 4, sliderRect(c.row).bottom - 1)))
            << "row " << c.row;
    }
}

TEST(EditorWindow, ReadoutIsTextCentredOnTheTab) {
    EditorRig rig;
    // These are set before opening, so the read-outs must pick them up at open. kNumFilter is left
    // alone and shows its initial 4.
    rig.effect.setParameter(kMix, 1.0f);
    rig.effect.setParameter(kLfoAdd1, 0.0f);
    rig.effect.setParameter(kLfoFreq, 0.55f);
    OffscreenWindow& window = rig.open();
    const struct {
        int32_t row;
        const char* text;
    } cases[] = {{kMix, "100%"}, {kLfoAdd1, "-50%"}, {kLfoFreq, "5Hz"}, {kNumFilter, "4"}};
    for (const auto& c : cases) {
        EXPECT_EQ(readoutText(rig.editor(), c.row), c.text);
        const CRect d = displayRect(c.row);
        // The tab's grey all round: the read-out's frame and the tab just outside it.
        for (int32_t x = d.left - 1; x <= d.right; ++x)
            for (int32_t y : {d.top - 1, d.top, d.bottom - 1, d.bottom})
                EXPECT_TRUE(window.screen().pixel(x, y).sameRgb(panel::kLabelTabColor))
                    << "row " << c.row << " at " << x << "," << y;
        const CRect ink = inkBox(window.screen(), d, panel::kReadoutTextColor);
        EXPECT_EQ(ink.width(), smallFont().textWidth(c.text)) << c.text;
        EXPECT_EQ(ink.height(), smallFont().height()) << c.text;
        // Leftover columns may be odd in number and then cannot be split evenly, for instance 7
        // into 3 and 4, so one pixel of difference is allowed. The rows above and below the text
        // must match exactly.
        EXPECT_LE(std::abs((ink.left - d.left) - (d.right - ink.right)), 1) << c.text;
        EXPECT_EQ(ink.top - d.top, d.bottom - ink.bottom) << c.text;
    }
}

TEST(EditorWindow, SliderRepaintLeavesThePanelAroundIt) {
    EditorRig rig;
    OffscreenWindow& window = rig.open();
    const PixelSurface before = window.screen();
    rig.effect.setParameter(kLfoFreq, 0.9f);
    // Exactly one slider and one read-out, in that order. The paint done by opening is not in the
    // list, and a repaint of a neighbouring row would fail the comparison.
    EXPECT_EQ(window.presented(), controlRects({kLfoFreq}));
    EXPECT_EQ(changedOutside(window.screen(), before, controlRects({kLfoFreq})), 0);
    // Within the slider, only the handle's pointer covers the panel; white is transparent.
    const CRect s = sliderRect(kLfoFreq);
    // 0.9 * 226 is 203.4, so the pointer starts at column 224. The columns it covers are left out
    // below, and all the others must show the bare panel, including the place the handle has just
    // left.
    const int32_t left = handleLeftFor(0.9f);
    for (int32_t y = s.top; y < s.bottom; ++y)
        for (int32_t x = s.left; x < s.right; ++x)
            if (x < left || x >= left + panel::kHandlePointerWidth) {
                ASSERT_TRUE(window.screen().pixel(x, y).sameRgb(panelPicture().pixel(x, y)))
                    << x << "," << y;
            }
}

TEST(EditorWindow, OpeningAgainShowsTheValuesOfTheSecondOpen) {
    const float second[kNumParams] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f,
                                      0.8f, 0.9f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
    EditorRig rig;
    const PixelSurface first = rig.open().screen();
    rig.editor().close();
    for (int32_t k = 0; k < kNumParams; ++k)
        rig.effect.setParameter(k, second[k]);
    // The reopened window must equal that of an editor opened for the first time with the same
    // values. The comparison with the first picture makes sure that the values really changed what
    // is drawn.
    const PixelSurface reopened = rig.open().screen();

    EditorRig fresh;
    for (int32_t k = 0; k < kNumParams; ++k)
        fresh.effect.setParameter(k, second[k]);
    EXPECT_TRUE(reopened == fresh.open().screen());
    EXPECT_FALSE(reopened == first);
    // A slider and a read-out for each of 14 rows; views kept from the first opening would raise
    // the count.
    EXPECT_EQ(rig.editor().getFrame()->viewCount(), 28u);
}

TEST(EditorSync, ProgramChangeWaitsForIdleThenPaintsAll28Once) {
    EditorRig rig;
    // Prepares program 1 while closed, then returns to program 0, so that the window opens on
    // values different from those the later change brings.
    rig.effect.setProgram(1);
    rig.effect.setParameter(kMix, 0.1f);
    rig.effect.setParameter(kResonance, 0.9f);
    rig.effect.setProgram(0);
    OffscreenWindow& window = rig.open();
    const PixelSurface before = window.screen();

    rig.effect.setProgram(1);
    EXPECT_TRUE(window.presented().empty());
    EXPECT_TRUE(window.screen() == before);
    // The control already holds the new value while the screen still shows the old one, so
    // comparing control values alone would not reveal that a paint is pending.
    EXPECT_FLOAT_EQ(rig.editor().slider(kMix)->getValue(), 0.1f); // stored, not yet shown

    rig.editor().idle();
    std::vector<CRect> painted = window.presented();
    std::vector<CRect> all;
    for (int32_t k = 0; k < kNumParams; ++k) {
        all.push_back(sliderRect(k));
        all.push_back(displayRect(k));
    }
    // The rows may be painted in any order, so both lists are sorted by position before comparing.
    // A control painted twice would still show, as an extra entry.
    auto order = [](const CRect& a, const CRect& b) {
        return std::tie(a.top, a.left) < std::tie(b.top, b.left);
    };
    std::sort(painted.begin(), painted.end(), order);
    std::sort(all.begin(), all.end(), order);
    EXPECT_EQ(painted, all);
    EXPECT_EQ(handleLeftOnScreen(window.screen(), kMix), handleLeftFor(0.1f));
    EXPECT_EQ(handleLeftOnScreen(window.screen(), kResonance), handleLeftFor(0.9f));
    // The program change clears this flag; idle sets it again once the open window has caught up.
    EXPECT_TRUE(rig.effect.editorRefreshed.load());
}

TEST(EditorSync, IdleFollowsTheSweepsOnlyWhileAudioRuns) {
    EditorRig rig;
    // The fastest sweep, so that the audio run below moves all four filters away from where they
    // stood at open.
    rig.effect.setParameter(kLfoFreq, 1.0f);
    OffscreenWindow& window = rig.open();
    // Filled for the four filter rows alone; the other elements stay uninitialised and must not be
    // read.
    float before[kNumParams];
    for (int32_t k = kFilter1; k <= kFilter4; ++k)
        before[k] = rig.editor().slider(k)->getValue();

    rig.runAudio(40);
    rig.editor().idle();
    // Idle repaints the four swept rows, in row order, and no others.
    EXPECT_EQ(window.presented(), controlRects({kFilter1, kFilter2, kFilter3, kFilter4}));
    for (int32_t k = kFilter1; k <= kFilter4; ++k) {
        // Audio has stopped by now, so this reading equals the one idle took, and slider, read-out
        // and handle can be compared with it exactly.
        const float now = rig.effect.getParameter(k);
        EXPECT_NE(now, before[k]) << "filter " << k - kFilter1 + 1;
        EXPECT_EQ(rig.editor().slider(k)->getValue(), now);
        EXPECT_EQ(rig.editor().display(k)->getValue(), now);
        EXPECT_EQ(handleLeftOnScreen(window.screen(), k), handleLeftFor(now));
    }

    const PixelSurface still = window.screen();
    // With no audio processed since the last idle, further idles must leave the picture as it is.
    rig.editor().idle();
    rig.editor().idle();
    EXPECT_TRUE(window.screen() == still);
}

TEST(EditorSync, DraggingNumFilterToTheMiddle) {
    EditorRig rig;
    OffscreenWindow& window = rig.open();
    const int32_t y = sliderRect(kNumFilter).top + 6;
    ASSERT_EQ(handleLeftOnScreen(window.screen(), kNumFilter), 247);
    window.press({251, y}); // on the tip, four pixels into the handle
    // The pointer holds the handle four pixels in, so its left edge would be at 200, a value of
    // 179 / 226 or about 0.79. The effect reports that as two thirds, and the handle is drawn at
    // 171 rather than under the pointer.
    window.drag({204, y});
    // Two thirds already, as the effect reports it, while the button is still down.
    EXPECT_EQ(handleLeftOnScreen(window.screen(), kNumFilter), handleLeftFor(0.6666667f));
    EXPECT_EQ(readoutText(rig.editor(), kNumFilter), "3");
    window.drag({138, y});
    window.release({138, y});

    const std::vector<Automation> sent = rig.automation();
    ASSERT_FALSE(sent.empty());
    for (const Automation& a : sent)
        EXPECT_EQ(a.index, kNumFilter);
    // 138 - 4 - 21 is 113, half of 226. The host and the program receive this raw 0.5, while the
    // controls show the third that the effect reports back; storing the shown value instead would
    // alter what the user set.
    EXPECT_EQ(sent.back().value, 0.5f);
    EXPECT_EQ(rig.effect.core().program(0).value(kNumFilter), 0.5f);
    EXPECT_EQ(rig.editor().slider(kNumFilter)->getValue(), 0.33333334f);
    EXPECT_EQ(handleLeftOnScreen(window.screen(), kNumFilter), handleLeftFor(0.33333334f));
    EXPECT_EQ(readoutText(rig.editor(), kNumFilter), "2");
    EXPECT_EQ(inkBox(window.screen(), displayRect(kNumFilter), kBlackCColor).width(),
              smallFont().textWidth("2"));
}

TEST(EditorSync, EveryDragStepReachesTheHost) {
    EditorRig rig;
    OffscreenWindow& window = rig.open();
    const int32_t y = sliderRect(kMix).top + 3;
    window.press({250, y}); // three pixels into the handle at 247
    // What the host should receive, one value per drag step. The press takes hold of the handle
    // without moving it and so adds nothing.
    std::vector<float> expected;
    for (int32_t x = 240; x >= 30; x -= 30) {
        window.drag({x, y});
        // The three pixels between the handle's edge and the pointer are taken off first, then the
        // track's start at 21: x = 240 gives 216 / 226, about 0.956.
        expected.push_back(float(double(x - 3 - 21) / 226));
    }
    window.drag({-40, y}); // past the end of the track
    expected.push_back(0.0f);
    window.drag({-60, y}); // no change: nothing sent
    window.release({-60, y});

    const std::vector<Automation> sent = rig.automation();
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].index, kMix);
        EXPECT_FLOAT_EQ(sent[i].value, expected[i]) << "step " << i;
    }
    EXPECT_EQ(rig.effect.getParameter(kMix), 0.0f);
    EXPECT_EQ(handleLeftOnScreen(window.screen(), kMix), 21);
    EXPECT_EQ(readoutText(rig.editor(), kMix), "0%");
}

TEST(EditorSync, PressesOutsideTheSlidersChangeNothing) {
    EditorRig rig;
    OffscreenWindow& window = rig.open();
    const PixelSurface before = window.screen();
    // Each press is followed by a drag 50 pixels to the left, so a drag that began outside the
    // sliders must not take hold of one on its way. The last point lies outside the panel
    // altogether.
    for (CPoint p : {CPoint{240, 43}, CPoint{100, 20}, CPoint{10, 57}, CPoint{-5, 600}}) {
        window.press(p);
        window.drag({p.x - 50, p.y});
        window.release({p.x - 50, p.y});
    }
    EXPECT_TRUE(rig.automation().empty());
    EXPECT_TRUE(window.screen() == before);
}

TEST(EditorSync, TagsAndIndicesOutsideTheRowsAreIgnored) {
    EditorRig rig;
    OffscreenWindow& window = rig.open();
    const PixelSurface before = window.screen();
    float values[kNumParams];
    for (int32_t k = 0; k < kNumParams; ++k)
        values[k] = rig.effect.getParameter(k);

    // Rows run from 0 to 13, so 14 is the first tag without a parameter. The slider is never added
    // to the frame; it is handed to the editor directly below.
    CHorizontalSlider stray(sliderRect(0), &rig.editor(), 14, 17, 243, nullptr, nullptr, {0, 0});
    stray.setValue(0.3f);
    PixelSurface scratch(panel::kWidth, panel::kHeight);
    // Draws into a separate surface, so the window's picture can only change through the editor
    // itself.
    CDrawContext context(scratch, &window, scratch.bounds());
    rig.editor().valueChanged(&context, &stray);
    rig.editor().setParameter(14, 0.5f);
    rig.editor().setParameter(-1, 0.5f);
    rig.effect.setParameter(14, 0.5f);

    EXPECT_TRUE(rig.automation().empty());
    EXPECT_TRUE(window.presented().empty());
    EXPECT_TRUE(window.screen() == before);
    for (int32_t k = 0; k < kNumParams; ++k)
        EXPECT_EQ(rig.effect.getParameter(k), values[k]);
}

TEST(EditorSync, ClosedEditorIgnoresChangesAndKeepsTheFlag) {
    EditorRig rig;
    EXPECT_FALSE(rig.effect.editorRefreshed.load()); // construction ends with a program change
    rig.effect.setParameter(kMix, 0.3f);
    // Idle without a window must leave the flag cleared, since no controls have taken up the
    // values yet.
    rig.editor().idle();
    EXPECT_FALSE(rig.effect.editorRefreshed.load());
    EXPECT_EQ(rig.editor().slider(kMix), nullptr);

    rig.open();
    EXPECT_EQ(rig.editor().slider(kMix)->getValue(), 0.3f); // read afresh at open
    rig.editor().close();
    // The same after a close: the program change is noted, and the idle that follows has no frame
    // to refresh.
    rig.effect.setProgram(3);
    rig.editor().idle();
    EXPECT_FALSE(rig.effect.editorRefreshed.load());
    rig.effect.setParameter(kMix, 0.6f);
    EXPECT_EQ(rig.editor().getFrame(), nullptr);
}

TEST(EditorSync, ChangesFromAnotherThreadWaitForTheWindowsIdle) {
    EditorRig rig;
    OffscreenWindow& window = rig.open();
    const PixelSurface before = window.screen();
    std::thread automation([&] {
        rig.effect.setParameter(kMix, 0.2f);
        rig.effect.setParameter(kResonance, 0.75f);
    });
    // Joining before the checks means both changes have fully arrived, so an unchanged screen
    // shows that they were held back and not merely late.
    automation.join();
    EXPECT_TRUE(window.presented().empty());
    EXPECT_TRUE(window.screen() == before);
    // Even the control's stored value waits here, unlike a program change on the window's thread,
    // because the controls belong to that thread alone.
    EXPECT_EQ(rig.editor().slider(kMix)->getValue(), 1.0f);

    rig.editor().idle();
    EXPECT_EQ(rig.editor().slider(kMix)->getValue(), 0.2f);
    EXPECT_EQ(handleLeftOnScreen(window.screen(), kMix), handleLeftFor(0.2f));
    EXPECT_EQ(handleLeftOnScreen(window.screen(), kResonance), handleLeftFor(0.75f));
    EXPECT_EQ(readoutText(rig.editor(), kResonance), "75%");
}

// "automate 13" n times, between the begin and end of row 13's drag.
std::vector<std::string> mixGesture(std::size_t changes) {
    std::vector<std::string> expected{"begin 13"};
    expected.insert(expected.end(), changes, "automate 13");
    expected.push_back("end 13");
    return expected;
}

TEST(EditorTouch, EachDragIsBeginThenItsAutomationThenEnd) {
    // Hosts that know the two requests and hosts that answer 0: the same calls, the same result.
    for (const intptr_t answer : {intptr_t{1}, intptr_t{0}}) {
        EditorRig rig;
        // Set before the window opens, so every begin and end in this pass gets the same answer.
        rig.log->editAnswer = answer;
        OffscreenWindow& window = rig.open();
        const int32_t y = sliderRect(kMix).top + 3;
        window.press({250, y});
        for (int32_t x = 240; x >= 140; x -= 50)
            window.drag({x, y});
        // Must not be logged as an edit, nor may it, the audio or the idle after it break the drag
        // in progress: the expected list has no entry for row 0 and a single begin for row 13.
        rig.effect.setParameter(kResonance, 0.4f); // the host's own change, mid-drag
        rig.runAudio(2);
        rig.editor().idle();
        window.release({140, y});
        window.press({30, sliderRect(kLfoFreq).top + 3}); // beside the handle: a jump, then up
        window.release({30, sliderRect(kLfoFreq).top + 3});

        // The drags at 240, 190 and 140 send one change each. The jump on row 3 sends its one
        // change on the press, and releasing at the same spot adds none.
        std::vector<std::string> expected = mixGesture(3);
        expected.insert(expected.end(), {"begin 3", "automate 3", "end 3"});
        EXPECT_EQ(rig.edits(), expected) << "host answering " << answer;
        EXPECT_FLOAT_EQ(rig.effect.getParameter(kMix), float(double(140 - 3 - 21) / 226));
        EXPECT_EQ(handleLeftOnScreen(window.screen(), kMix),
                  handleLeftFor(rig.effect.getParameter(kMix)));
    }
}

// A window system that loses a release (the window unmapped mid-drag, a grab elsewhere) and then
// delivers a press on another slider: the first drag ends where it was before the second
// begins, and every later drag of the first slider is a gesture of its own again.
TEST(EditorTouch, ALostReleaseEndsTheDragBeforeTheNextBegins) {
    EditorRig rig;
    OffscreenWindow& window = rig.open();
    const int32_t mix = sliderRect(kMix).top + 3, resonance = sliderRect(kResonance).top + 3;
    window.press({250, mix});
    window.drag({200, mix});
    const float mixBefore = rig.effect.getParameter(kMix);
    // No release came before this press. The window must first end row 13's drag, without moving
    // it to the new position, and only then begin row 0's.
    window.press({150, resonance}); // beside the handle: a jump
    window.release({150, resonance});
    EXPECT_FLOAT_EQ(rig.effect.getParameter(kMix), mixBefore) << "the lost drag moved on";
    // The first drag left the handle at 200 - 3 = 197, so this press takes hold of it again and
    // sends nothing; the drag that follows is the single change expected.
    window.press({200, mix});
    window.drag({150, mix});
    window.release({150, mix});

    std::vector<std::string> expected = mixGesture(1);
    expected.insert(expected.end(), {"begin 0", "automate 0", "end 0"});
    const std::vector<std::string> again = mixGesture(1);
    expected.insert(expected.end(), again.begin(), again.end());
    EXPECT_EQ(rig.edits(), expected);
}

TEST(EditorTouch, ClosingOrDeletingMidDragEndsTheDrag) {
    EditorRig rig;
    OffscreenWindow& window = rig.open();
    const int32_t y = sliderRect(kMix).top + 3;
    window.press({250, y});
    window.drag({200, y});
    // Closing has to send the missing end itself, because no release can reach the sliders
    // afterwards.
    rig.editor().close();
    EXPECT_EQ(rig.edits(), mixGesture(1));
    rig.editor().close(); // closed twice: nothing more
    rig.editor().idle();
    EXPECT_EQ(rig.edits(), mixGesture(1));

    // The next window starts afresh: its first drag has a begin and an end of its own.
    OffscreenWindow& again = rig.open();
    // The handle still stands at 197 from the first drag, so pressing at 30 is a jump that sends
    // one change.
    again.press({30, y});
    again.release({30, y});
    std::vector<std::string> expected = mixGesture(1);
    const std::vector<std::string> second = mixGesture(1);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(rig.edits(), expected);

    // A host that opens the editor again on top of itself mid-drag, then deletes the effect
    // mid-drag without closing the editor.
    auto doomed = std::make_unique<EditorRig>();
    OffscreenWindow& w = doomed->open();
    w.press({250, sliderRect(kFilter2).top + 3});
    w.drag({100, sliderRect(kFilter2).top + 3});
    // Opening over an open window ends the drag in the old one. The window is then looked up anew
    // from the current frame, as w belonged to the replaced one.
    doomed->editor().open(nullptr);
    OffscreenWindow* reopened = OffscreenWindow::of(doomed->editor().getFrame());
    ASSERT_NE(reopened, nullptr);
    reopened->press({60, sliderRect(kFilter3).top + 3}); // beside the handle: a jump
    reopened->drag({100, sliderRect(kFilter3).top + 3});
    // The log is shared and must be held here: deleting the rig writes the final end into it, and
    // it is read after the rig is gone.
    const std::shared_ptr<HostLog> log = doomed->log;
    doomed.reset();
    // Row 9 has two changes, one for the jump on the press and one for the drag.
    const std::vector<std::string> both{"begin 8",    "automate 8", "end 8", "begin 9",
                                        "automate 9", "automate 9", "end 9"};
    EXPECT_EQ(log->edits, both);
}

TEST(EditorLifecycle, HundredOpenCloseCyclesWithChangesBetween) {
    EditorRig rig;
    for (int cycle = 0; cycle < 100; ++cycle) {
        // Walks through all 14 rows, and the values through tenths from 0 to 1, so that rows and
        // values meet in changing pairs.
        const auto k = static_cast<int32_t>(cycle % kNumParams);
        rig.effect.setParameter(k, float(cycle % 11) / 10.0f); // closed: stored only
        OffscreenWindow& window = rig.open();
        // Compared with what the effect reports, not with the number stored above, because the
        // filter count is reported in steps.
        ASSERT_EQ(rig.editor().slider(k)->getValue(), rig.effect.getParameter(k));
        rig.effect.setParameter((k + 1) % kNumParams, 0.5f);
        if (cycle % 10 == 0) rig.effect.setProgram(cycle % kNumPrograms);
        // In the last cycle the handle stands at 0.25 from the cycle before, so this is a jump
        // with the handle held ten pixels in. The edge would land at 20 and stops at 21; the drag
        // then sets the final value.
        window.press({30, sliderRect(kMix).top + 2});
        window.drag({120, sliderRect(kMix).top + 2});
        window.release({120, sliderRect(kMix).top + 2});
        rig.runAudio(1);
        rig.editor().idle();
        rig.editor().close();
        // The controls are gone by now; the change and the idle after it must get by without them,
        // and the value shows at the next open.
        rig.effect.setParameter(kMix, 0.25f);
        rig.editor().idle();
    }
    // Each cycle's drag reached the host, the last one ending at (120 - 10 - 21) / 226.
    const std::vector<Automation> sent = rig.automation();
    ASSERT_GE(sent.size(), 100u);
    EXPECT_EQ(sent.back().index, kMix);
    EXPECT_FLOAT_EQ(sent.back().value, 89.0f / 226.0f);
}

TEST(EditorLifecycle, SecondOpenWithoutCloseAndEffectDeletedWithTheWindowOpen) {
    auto rig = std::make_unique<EditorRig>();
    rig->open();
    // The second open must replace the first window's views, not add to them: 28 remain, not 56.
    rig->open();
    ASSERT_NE(rig->editor().getFrame(), nullptr);
    EXPECT_EQ(rig->editor().getFrame()->viewCount(), 28u);
    rig.reset(); // the host's effClose without effEditClose: nothing may be left behind
}

} // namespace
