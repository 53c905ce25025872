// The embedder's side of XEmbed, as hosts that follow freedesktop's embedding protocol play it,
// for the tests that open an editor in a real window.
#pragma once

#include "XServer.h"

#include <functional>
#include <optional>

// _XEMBED_INFO as an embedder reads it; nullopt when the window has none of the property's own
// type, format and length.
struct XEmbedInfo {
    long version = -1;
    long flags = -1;
};
std::optional<XEmbedInfo> readXEmbedInfo(Display* display, Window window);

// The host's main loop, run until the condition holds or it gives up (false).
using RunUntil = std::function<bool(const std::function<bool()>&)>;

// Plays an embedder to the editor open in host: the editor's window must be a client that says
// it is not mapped yet, ignores the embedder's other messages (and malformed ones), and asks to
// be mapped, and stays shown, once it hears that it is embedded.
void expectAnXEmbedClient(Display* display, Window host, const RunUntil& runUntil);
