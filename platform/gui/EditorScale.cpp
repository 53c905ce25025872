/*
 * Picks one scale factor from up to three sources and clamps it. The public functions share chosen
 * for the order of precedence and differ only in how they find the screen's density.
 */
#include "EditorScale.h"

#include "PlatformWindow.h"
#include "ScaledPicture.h"

#include <cmath>
#include <cstdlib>
#include <string>

std::optional<float> parseScale(const char* text) {
    if (!text) return std::nullopt;
    char* rest = nullptr;
    const double value = std::strtod(text, &rest);
    // strtod leaves rest at text when it found no number. After one, only blanks may follow: "1.5
    // " gives 1.5, "1.5x" nothing.
    if (rest == text || std::isnan(value)) return std::nullopt;
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    if (*rest != 0) return std::nullopt;
    return static_cast<float>(value);
}

namespace {

// screen is a callable so that the window system is asked only when neither earlier source gave a
// factor.
template <typename Screen> float chosen(std::optional<float> hostFactor, Screen screen) {
    // The environment is read afresh each time: it is the user's word on this run.
    if (const auto forced = parseScale(std::getenv(kScaleVariable)))
        return scaling::clampFactor(*forced);
    if (hostFactor) return scaling::clampFactor(*hostFactor);
    return scaling::clampFactor(screen());
}

} // namespace

float editorScale(std::optional<float> hostFactor, void* parentWindow) {
    return chosen(hostFactor,
                  [parentWindow] { return parentWindow ? systemScaleFactor(parentWindow) : 1.0f; });
}

float editorScaleBeforeOpen(std::optional<float> hostFactor) {
    return chosen(hostFactor, [] { return systemScaleFactor(nullptr); });
}

float editorScale(std::optional<float> hostFactor, float screenFactor) {
    return chosen(hostFactor, [screenFactor] { return screenFactor; });
}
