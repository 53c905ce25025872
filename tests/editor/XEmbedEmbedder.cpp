/*
 * Plays the embedder by sending client messages to the editor's window and judges the reaction by
 * its _XEMBED_INFO property. The order matters: the property must first read as unmapped, then the
 * messages to be ignored go out, and the genuine notice follows last. Once the mapped flag shows,
 * the property events queued on this connection are counted, and exactly one write is accepted.
 * The runUntil callback is what gives the editor its turn while the test waits.
 */
#include "XEmbedEmbedder.h"

#include <X11/Xlib.h>

namespace {

constexpr long kEmbeddedNotify = 0, kWindowActivate = 1, kFocusIn = 4, kModalityOn = 10;
constexpr long kMapped = 1;

// With an empty event mask the X server delivers the event to the client that created the window,
// whatever that client selected. data.l[2] stays 0 from the initialiser.
void sendClientMessage(Display* display, Window to, Atom type, int format, long message,
                       long data1) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = format;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = message;
    e.xclient.data.l[3] = data1;
    e.xclient.data.l[4] = 0; // the version in use
    XSendEvent(display, to, False, NoEventMask, &e);
}

} // namespace

std::optional<XEmbedInfo> readXEmbedInfo(Display* display, Window window) {
    const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<XEmbedInfo> found;
    // Up to 16 items are requested although two are expected, so a longer property shows in count
    // and is turned down. A property of another type yields that type and no items.
    if (XGetWindowProperty(display, window, info, 0, 16, False, info, &type, &format, &count,
                           &after, &data) == Success &&
        data && type == info && format == 32 && count == 2 && after == 0) {
        // Xlib hands out format 32 items as longs, even where a long has 64 bits.
        const auto* fields = reinterpret_cast<const long*>(data);
        found = XEmbedInfo{fields[0], fields[1]};
    }
    // Xlib may have allocated data for a property that was turned down too.
    if (data) XFree(data);
    return found;
}

void expectAnXEmbedClient(Display* display, Window host, const RunUntil& runUntil) {
    const Window client = onlyChild(display, host);
    ASSERT_NE(client, 0u);
    const std::optional<XEmbedInfo> before = readXEmbedInfo(display, client);
    ASSERT_TRUE(before) << "no _XEMBED_INFO on the editor's window";
    EXPECT_EQ(before->version, 0);
    EXPECT_EQ(before->flags, 0) << "an embedder that maps the child itself refuses a mapped one";

    // Every later write of the property reaches us, so that a message that should have been
    // ignored and was not shows as one write too many.
    XSelectInput(display, client, PropertyChangeMask);
    const Atom xembed = XInternAtom(display, "_XEMBED", False);
    const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
    struct Ignored {
        Atom type;
        int format;
        long message;
    };
    const Ignored ignored[] = {
        {xembed, 32, kWindowActivate},
        {xembed, 32, kFocusIn},
        {xembed, 32, kModalityOn},
        {xembed, 32, 4711},           // no message of the protocol
        {xembed, 8, kEmbeddedNotify}, // not in the protocol's format
        {XInternAtom(display, "WM_PROTOCOLS", False), 32, kEmbeddedNotify}, // another protocol's
    };
    for (const Ignored& m : ignored)
        sendClientMessage(display, client, m.type, m.format, m.message, static_cast<long>(host));
    // Events sent on one connection arrive in order, so the editor has had the messages above by
    // the time it reacts to this one.
    sendClientMessage(display, client, xembed, 32, kEmbeddedNotify, static_cast<long>(host));
    XSync(display, False);

    EXPECT_TRUE(runUntil([&] {
        const std::optional<XEmbedInfo> now = readXEmbedInfo(display, client);
        return now && now->flags == kMapped;
    })) << "the editor did not ask to be mapped once embedded";
    const std::optional<XEmbedInfo> after = readXEmbedInfo(display, client);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->version, 0);

    // The property reads above were round trips, so the notices of earlier writes are already
    // queued and a check that doesn't block finds them. Changes to other properties add 0.
    int writes = 0;
    XEvent e;
    while (XCheckTypedWindowEvent(display, client, PropertyNotify, &e))
        writes += e.xproperty.atom == info;
    EXPECT_EQ(writes, 1) << "a message meant to be ignored changed _XEMBED_INFO";
    XSelectInput(display, client, NoEventMask);

    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, client, &a));
    // IsViewable also requires the ancestors to be mapped, so host must be on screen itself.
    EXPECT_EQ(a.map_state, IsViewable);
}
