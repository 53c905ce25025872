// Where everything on the editor's panel is: the one table that the editor builds its controls
// from and the artwork tool paints the background by. Frame coordinates; CRect's right and
// bottom are exclusive, the artwork's line positions are pixel rows and columns.
#pragma once

#include "DisplayConverters.h"
#include "dsp/ParameterIndex.h"
#include "platform/gui/Geometry.h"

#include <array>
#include <cstdint>

namespace panel {

constexpr int32_t kWidth = 279;
constexpr int32_t kHeight = 588;
constexpr int32_t kBackgroundResource = 128;
constexpr int32_t kHandleResource = 130;

constexpr int32_t kHandleWidth = 20;
constexpr int32_t kHandleHeight = 15;
constexpr int32_t kHandlePointerWidth = 9; // the visible part, from the left
constexpr int32_t kHandleBlockRows = 11;   // full width; below it the pointer narrows
constexpr int32_t kHandleTipColumn = 4;    // in the bottom row

constexpr int32_t kRowPitch = 37;
constexpr int32_t kSliderMinPos = 17;
constexpr int32_t kSliderMaxPos = 243; // the handle travels 226 pixels
constexpr int32_t kReadoutFont = 5;

// The grey of the label tabs; the read-outs are filled and framed in it, so they show as text
// on the tab.
constexpr CColor kLabelTabColor{216, 211, 211, 0};
constexpr CColor kReadoutTextColor{0, 0, 0, 0};

constexpr int32_t rowTop(int32_t row) {
    return row * kRowPitch;
}

constexpr CRect sliderRect(int32_t row) {
    return {21, 50 + rowTop(row), 279, 65 + rowTop(row)};
}
// The slider repaints exactly the piece of the panel under it.
constexpr CPoint sliderBackgroundOffset(int32_t row) {
    return {sliderRect(row).left, sliderRect(row).top};
}
constexpr CRect displayRect(int32_t row) {
    return {225, 40 + rowTop(row), 257, 47 + rowTop(row)};
}

// Artwork.
constexpr CRect labelTab(int32_t row) {
    return {163, 38 + rowTop(row), 270, 48 + rowTop(row)};
}
constexpr int32_t kLabelLeft = 169;
constexpr int32_t kLabelEnd = 225; // labels end before the read-out
constexpr CRect outlineBox(int32_t row) {
    return {6, 48 + rowTop(row), 271, 73 + rowTop(row)};
}
constexpr int32_t trackUpperLine(int32_t row) {
    return 60 + rowTop(row);
}
constexpr int32_t trackLowerLine(int32_t row) {
    return 62 + rowTop(row);
}
constexpr int32_t ticksTop(int32_t row) {
    return 63 + rowTop(row);
}
constexpr int32_t ticksBottom(int32_t row) {
    return 67 + rowTop(row);
} // inclusive
constexpr int32_t kTrackLeft = 25;
constexpr int32_t kTrackRight = 250; // inclusive
constexpr int32_t kHeaderRows = 30;  // the names across the top

struct Row {
    const char* label; // painted on the tab, in capitals
    void (*convert)(float value, char* text);
};

// By parameter index, which is also the row from the top and the slider's tag.
inline constexpr std::array<Row, kNumParams> kRows{{
    {"RESONANCE", convertPercent},
    {"MIN FILTER", convertPercent},
    {"MAX FILTER", convertPercent},
    {"LFO FREQ", convertHertz},
    {"LFO ADD 1", convertBipolarPercent},
    {"LFO ADD 2", convertBipolarPercent},
    {"LFO ADD 3", convertBipolarPercent},
    {"FILTER 1", convertPercent},
    {"FILTER 2", convertPercent},
    {"FILTER 3", convertPercent},
    {"FILTER 4", convertPercent},
    {"NUM FILTER", convertFilterCount},
    {"STEREO PHAZ", convertBipolarPercent},
    {"MIX", convertPercent},
}};

} // namespace panel
