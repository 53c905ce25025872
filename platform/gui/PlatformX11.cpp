// The X11 backend: our window is a child of the host's, on a display connection of our own
// (hosts may run their own event loops on theirs). Nothing happens between calls: events are
// read and handled only when the toolkit asks, from the editor's idle.
#include "PlatformWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Xlib's default answer to a protocol error is to end the process, the host's included. A
// host may hand us a window id that is not (or no longer) a window, so every request of ours
// runs inside a trap that counts errors on our connection instead. Errors on other
// connections still reach whoever handled them before.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display), outer_(innermost) {
        innermost = this;
        previous_ = XSetErrorHandler(&ErrorTrap::onError);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
        innermost = outer_;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server's answer to everything sent so far.
    bool failed() {
        XSync(display_, False);
        return errors_ > 0;
    }

private:
    static int onError(Display* display, XErrorEvent* event) {
        for (ErrorTrap* t = innermost; t; t = t->outer_)
            if (t->display_ == display) {
                ++t->errors_;
                return 0;
            }
        ErrorTrap* outermost = innermost;
        while (outermost && outermost->outer_)
            outermost = outermost->outer_;
        return outermost && outermost->previous_ ? outermost->previous_(display, event) : 0;
    }

    static thread_local ErrorTrap* innermost;
    Display* display_;
    ErrorTrap* outer_;
    XErrorHandler previous_ = nullptr;
    int errors_ = 0;
};
thread_local ErrorTrap* ErrorTrap::innermost = nullptr;

unsigned long channel(uint8_t v, unsigned long mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    return ((v * top + 127u) / 255u) << shift;
}

// The density the user gave the display: Xft.dpi in the resources that xrdb and the desktops'
// settings daemons put on the root window, over the 96 of an ordinary screen. 1 without it.
// Read here rather than through Xrm, whose tables are not safe to build from two editors'
// threads at once.
float resourceScale(std::string_view resources) {
    float found = 1.0f;
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        if (name != "Xft.dpi" && name != "Xft*dpi") continue;
        const std::string value(line.substr(colon + 1));
        char* rest = nullptr;
        const double dpi = std::strtod(value.c_str(), &rest);
        if (rest != value.c_str() && dpi > 0.0) found = static_cast<float>(dpi / 96.0);
    }
    return found;
}

float displayScale(Display* display) {
    ErrorTrap trap(display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // At most a megabyte of resources (the length counts 32-bit units).
    const int status =
        XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1l << 18,
                           False, XA_STRING, &type, &format, &count, &after, &data);
    float scale = 1.0f;
    if (status == Success && data && type == XA_STRING && format == 8)
        scale = resourceScale(std::string_view(reinterpret_cast<const char*>(data), count));
    if (data) XFree(data);
    return scale;
}

// XEmbed, freedesktop's protocol for a window that another client embeds: the client's side, as
// far as a child window that draws itself needs it. Some embedders (the VST 3 SDK's editor host)
// refuse a child without _XEMBED_INFO.
constexpr long kXEmbedVersion = 0; // the protocol's one version
constexpr long kXEmbedMapped = 1l << 0;
constexpr long kXEmbedEmbeddedNotify = 0;

struct XEmbedAtoms {
    Atom info = 0;
    Atom message = 0;
};

// Interned, not looked up: an embedder that only looks the names up (and gives up when they do
// not exist) finds them on a fresh server once we have opened a display.
XEmbedAtoms internXEmbedAtoms(Display* display) {
    return {XInternAtom(display, "_XEMBED_INFO", False), XInternAtom(display, "_XEMBED", False)};
}

void setXEmbedInfo(Display* display, Window window, Atom info, long flags) {
    const long fields[2] = {kXEmbedVersion, flags}; // format 32 properties travel as longs
    XChangeProperty(display, window, info, info, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(fields), 2);
}

class X11Window final : public PlatformWindow {
public:
    X11Window(int32_t width, int32_t height, PlatformWindowListener& listener)
        : listener_(listener), width_(std::max(width, 1)), height_(std::max(height, 1)) {}
    ~X11Window() override;

    bool create(Window parent);

    void present(const PixelSurface& picture, const CRect& area) override;
    bool resize(int32_t width, int32_t height) override;
    void handleEvents() override;
    uint64_t milliseconds() override;
    void* nativeHandle() const override {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(window_));
    }
    int eventFd() const override { return display_ ? ConnectionNumber(display_) : -1; }

private:
    bool makeImage();
    unsigned long pixelOf(CColor c) const {
        return channel(c.red, visual_->red_mask) | channel(c.green, visual_->green_mask) |
               channel(c.blue, visual_->blue_mask) | opaque_;
    }

    PlatformWindowListener& listener_;
    int32_t width_;
    int32_t height_;
    Display* display_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    Window window_ = 0;
    Window root_ = 0;
    float screenScale_ = 1.0f; // the display's density when last read
    Colormap colormap_ = 0;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    unsigned long opaque_ = 0; // bits of a deeper visual's alpha, set so that nothing shows through
    CRect damage_;
    XEmbedAtoms xembed_;
};

bool X11Window::create(Window parent) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    ErrorTrap trap(display_);
    XWindowAttributes parentAttributes{};
    if (!XGetWindowAttributes(display_, parent, &parentAttributes) || trap.failed()) return false;
    visual_ = parentAttributes.visual;
    const int depth = parentAttributes.depth;
    depth_ = depth;
    root_ = parentAttributes.root;
    if (!visual_ || visual_->c_class != TrueColor) return false;
    const unsigned long colourBits = visual_->red_mask | visual_->green_mask | visual_->blue_mask;
    if (depth == 32) opaque_ = 0xFFFFFFFFul & ~colourBits;

    colormap_ = XCreateColormap(display_, parent, visual_, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None; // no flash of a colour before the first paint
    attributes.border_pixel = 0;
    attributes.colormap = colormap_;
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask;
    xembed_ = internXEmbedAtoms(display_);
    window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), 0, depth, InputOutput, visual_,
                            CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    // In the same batch as the creation, so that an embedder reading the property when it hears
    // of our window (the SDK's editor host does) finds it. That host refuses a child that says
    // it is mapped, and maps it itself; embedders that follow the protocol map the child when the
    // flag is set. So the flag stays clear until the embedder tells us it has embedded us. We map
    // the window ourselves all the same, for the many hosts that speak no XEmbed.
    if (window_ && xembed_.info) setXEmbedInfo(display_, window_, xembed_.info, 0);
    if (trap.failed() || !window_) {
        window_ = 0;
        return false;
    }
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    if (!makeImage()) return false;
    // The user's density settings live on the root window; a change reaches us as a property.
    XSelectInput(display_, root_, PropertyChangeMask);
    screenScale_ = displayScale(display_);
    XMapWindow(display_, window_);
    return !trap.failed();
}

bool X11Window::makeImage() {
    if (image_) XDestroyImage(image_); // frees the pixels too
    image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                          static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0);
    if (!image_) return false;
    image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line),
                                                  static_cast<std::size_t>(height_)));
    return image_->data != nullptr;
}

bool X11Window::resize(int32_t width, int32_t height) {
    if (!window_) return false;
    const int32_t oldWidth = width_, oldHeight = height_;
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    if (!makeImage()) {
        width_ = oldWidth;
        height_ = oldHeight;
        makeImage(); // back to the picture of the size the window keeps
        return false;
    }
    ErrorTrap trap(display_);
    XResizeWindow(display_, window_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    return !trap.failed();
}

X11Window::~X11Window() {
    if (!display_) return;
    {
        ErrorTrap trap(display_);
        if (image_) XDestroyImage(image_); // frees the pixels too
        if (gc_) XFreeGC(display_, gc_);
        if (window_) XDestroyWindow(display_, window_);
        if (colormap_) XFreeColormap(display_, colormap_);
    }
    XCloseDisplay(display_);
}

void X11Window::present(const PixelSurface& picture, const CRect& area) {
    if (!window_ || !image_) return;
    const CRect r = area.intersected(CRect(0, 0, width_, height_)).intersected(picture.bounds());
    if (r.isEmpty()) return;
    const bool direct = image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst &&
                        std::endian::native == std::endian::little;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image_->data + static_cast<std::ptrdiff_t>(y) *
                                                                   image_->bytes_per_line);
        for (int32_t x = r.left; x < r.right; ++x) {
            const unsigned long p = pixelOf(picture.pixel(x, y));
            if (direct)
                row[x] = static_cast<uint32_t>(p);
            else
                XPutPixel(image_, x, y, p);
        }
    }
    ErrorTrap trap(display_);
    XPutImage(display_, window_, gc_, image_, r.left, r.top, r.left, r.top,
              static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
}

void X11Window::handleEvents() {
    ErrorTrap trap(display_);
    while (window_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == PropertyNotify && event.xany.window == root_) {
            if (event.xproperty.atom != XA_RESOURCE_MANAGER) continue;
            const float scale = displayScale(display_);
            if (scale != screenScale_) listener_.platformScreenScaleChanged(screenScale_ = scale);
            continue;
        }
        if (event.xany.window != window_) continue;
        switch (event.type) {
        case Expose:
            damage_ = damage_.united(CRect(event.xexpose.x, event.xexpose.y,
                                           event.xexpose.x + event.xexpose.width,
                                           event.xexpose.y + event.xexpose.height));
            if (event.xexpose.count == 0) {
                const CRect area = damage_;
                damage_ = CRect();
                listener_.platformExpose(area);
            }
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1)
                listener_.platformMouseDown({event.xbutton.x, event.xbutton.y});
            break;
        case MotionNotify:
            // Only the latest position matters; older ones in the queue are stale.
            while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &event)) {
            }
            listener_.platformMouseMoved({event.xmotion.x, event.xmotion.y});
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1)
                listener_.platformMouseUp({event.xbutton.x, event.xbutton.y});
            break;
        case ClientMessage:
            // Of the embedder's messages only the first changes anything here: the embedder has
            // read our info, so saying we are mapped no longer makes it refuse us. The rest
            // (focus, activation, modality) and unknown or malformed ones are dropped.
            if (xembed_.message && event.xclient.message_type == xembed_.message &&
                event.xclient.format == 32 && event.xclient.data.l[1] == kXEmbedEmbeddedNotify)
                setXEmbedInfo(display_, window_, xembed_.info, kXEmbedMapped);
            break;
        case DestroyNotify:
            // The host destroyed its window, and ours with it.
            window_ = 0;
            break;
        default:
            break;
        }
    }
}

uint64_t X11Window::milliseconds() {
    return steadyMilliseconds();
}

// A program's own window on the root: the panel's window, on a connection of its own, is its
// child. Keys reach it from the child, which takes none, as X11 hands them up to the first
// window that asked for them.
class X11TopLevel final : public TopLevelWindow {
public:
    explicit X11TopLevel(TopLevelListener& listener) : listener_(listener) {}
    ~X11TopLevel() override {
        if (!display_) return;
        {
            ErrorTrap trap(display_);
            if (window_) XDestroyWindow(display_, window_);
        }
        XCloseDisplay(display_);
    }

    bool create(const char* appName, const char* title, int32_t width, int32_t height) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return false;
        ErrorTrap trap(display_);
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0,
                                      static_cast<unsigned>(std::max(width, 1)),
                                      static_cast<unsigned>(std::max(height, 1)), 0,
                                      BlackPixel(display_, screen), BlackPixel(display_, screen));
        if (trap.failed() || !window_) {
            window_ = 0;
            return false;
        }
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window_, &deleteWindow_, 1);
        std::string name(appName ? appName : "");
        std::string cls = name;
        if (!cls.empty())
            cls[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cls[0])));
        XClassHint hint{name.data(), cls.data()};
        XSetClassHint(display_, window_, &hint);
        fixSize(width, height);
        setTitle(title);
        return !trap.failed();
    }

    void setTitle(const char* title) override {
        if (!window_ || !title) return;
        ErrorTrap trap(display_);
        // The old property for old window managers, the UTF-8 one for the rest.
        XStoreName(display_, window_, title);
        const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        XChangeProperty(display_, window_, netName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title),
                        static_cast<int>(std::strlen(title)));
        XFlush(display_);
    }
    void show(bool visible) override {
        if (!window_) return;
        ErrorTrap trap(display_);
        if (visible)
            XMapRaised(display_, window_);
        else
            XWithdrawWindow(display_, window_, DefaultScreen(display_));
        XFlush(display_);
    }
    bool resize(int32_t width, int32_t height) override {
        if (!window_) return false;
        ErrorTrap trap(display_);
        fixSize(width, height);
        XResizeWindow(display_, window_, static_cast<unsigned>(std::max(width, 1)),
                      static_cast<unsigned>(std::max(height, 1)));
        return !trap.failed();
    }
    void handleEvents() override {
        ErrorTrap trap(display_);
        while (window_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.xany.window != window_) continue;
            if (event.type == KeyPress) {
                switch (XLookupKeysym(&event.xkey, 0)) {
                case XK_Page_Up:
                case XK_KP_Page_Up:
                    listener_.topLevelKey(PlatformKey::pageUp);
                    break;
                case XK_Page_Down:
                case XK_KP_Page_Down:
                    listener_.topLevelKey(PlatformKey::pageDown);
                    break;
                case XK_plus:
                case XK_equal: // + without the shift key
                case XK_KP_Add:
                    listener_.topLevelKey(PlatformKey::plus);
                    break;
                case XK_minus:
                case XK_KP_Subtract:
                    listener_.topLevelKey(PlatformKey::minus);
                    break;
                default:
                    break;
                }
            } else if (event.type == ClientMessage && event.xclient.format == 32 &&
                       static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) {
                listener_.topLevelCloseRequested();
            } else if (event.type == DestroyNotify) {
                window_ = 0;
            }
        }
    }
    void* nativeHandle() const override {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(window_));
    }
    int eventFd() const override { return display_ ? ConnectionNumber(display_) : -1; }

private:
    // The panel has one size per factor: the user gets no handle to drag.
    void fixSize(int32_t width, int32_t height) {
        XSizeHints* hints = XAllocSizeHints();
        if (!hints) return;
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = std::max(width, 1);
        hints->min_height = hints->max_height = std::max(height, 1);
        XSetWMNormalHints(display_, window_, hints);
        XFree(hints);
    }

    TopLevelListener& listener_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom deleteWindow_ = 0;
};

} // namespace

std::unique_ptr<TopLevelWindow> createTopLevelWindow(const char* appName, const char* title,
                                                     int32_t width, int32_t height,
                                                     TopLevelListener& listener) {
    auto window = std::make_unique<X11TopLevel>(listener);
    if (!window->create(appName, title, width, height)) return nullptr;
    return window;
}

float systemScaleFactor(void* /*parent*/) {
    // Xft.dpi belongs to the display, whichever of its windows the parent is.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1.0f;
    // Hosts ask the size, and so this, before they make the window they embed us in: an embedder
    // that checks the XEmbed names then finds them.
    internXEmbedAtoms(display);
    const float scale = displayScale(display);
    XCloseDisplay(display);
    return scale;
}

std::unique_ptr<PlatformWindow> createSystemWindow(void* parent, int32_t width, int32_t height,
                                                   PlatformWindowListener& listener) {
    static_assert(sizeof(Window) <= sizeof(uintptr_t));
    auto window = std::make_unique<X11Window>(width, height, listener);
    if (!window->create(static_cast<Window>(reinterpret_cast<uintptr_t>(parent)))) return nullptr;
    return window;
}
