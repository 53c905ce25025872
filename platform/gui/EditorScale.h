// Which factor an editor draws at, from wherever it is given. Every plug-in format's editor asks
// here, so that all of them follow the same order:
//   1. SWIRLGATE_SCALE in the environment, when it holds a number: for users whose host or
//      desktop gets it wrong;
//   2. what the host said (a format's own call or option), when it said anything;
//   3. the window system's density for the screen the editor is on (systemScaleFactor).
// Whatever the source, the factor is clamped to what the panel can draw (scaling::clampFactor).
//
// What an editor does with it (see the VST 2 editor and the LV2 UI):
//   - asked its size before it has a window: panel.setScale(editorScaleBeforeOpen(host)) and
//     answer panel.scaledWidth() x panel.scaledHeight();
//   - given the host's window: panel.setScale(editorScale(host, window)), then panel.open;
//   - the host says a new factor, or the screen's changes (PanelHost::screenScaleChanged):
//     if panel.setScale(editorScale(host, ...)) answers true, tell the host the new size.
#pragma once

#include <optional>

inline constexpr const char* kScaleVariable = "SWIRLGATE_SCALE";

// The number text holds (spaces around it allowed), else nothing: an empty or misspelt setting
// is no setting. Not a number (nan) is nothing too.
std::optional<float> parseScale(const char* text);

// For an editor in parentWindow (null: an editor that works offscreen, which has no screen and
// so no density of its own).
float editorScale(std::optional<float> hostFactor, void* parentWindow);
// For an editor whose host asks for its size before it gives a window: the screen a window would
// open on now.
float editorScaleBeforeOpen(std::optional<float> hostFactor);
// Given the screen's density instead of asking the window system for it.
float editorScale(std::optional<float> hostFactor, float screenFactor);
