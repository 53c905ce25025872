// The editor as a Windows host shows it: opened in a window of the host's own, dragged with
// SendInput like a person's mouse, captured, closed and opened again, alone and beside a
// second instance's editor.
#pragma once

#include "VstHost.h"

#include <string>

// Writes the captures as raw RGB pictures (three bytes a pixel, rows top to bottom) into
// outDir, a Windows path: open.rgb, dragged.rgb and reopened.rgb. Reports what it saw as
// "= " lines on standard output. Answers 0, or 2 when the editor cannot be driven at all.
int runEditor(const vsthost::Module& module, vsthost::Host& host, const vsthost::Plugin& plugin,
              const std::string& outDir);

// The editor as a host that follows the screen's DPI shows it (a process that declares itself
// aware of the DPI, as current hosts do): the size it reports before open, the size of the
// window it opens, and that window's picture (scaled.rgb in outDir), once painted. Reports as
// runEditor does.
int runScaledEditor(const vsthost::Plugin& plugin, const std::string& outDir);
