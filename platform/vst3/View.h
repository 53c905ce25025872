// The editor's side of VST 3: the plug-in view, the host's frame around it, and on Linux the
// host's run loop that drives timers and file descriptors on the host's UI thread.
#pragma once

#include "platform/vst3/Base.h"

namespace vst3 {

// Hosts and modules hold their own copies of these names, so compare them by content, never by
// address.
inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Holds edges, not a size: left 10 and right 410 make a width of 400.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// Declared ahead because the view and its frame refer to each other.
class IPlugFrame;

class IPlugView : public FUnknown {
protected:
    ~IPlugView() = default;

public:
    static constexpr Uid iid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult VST3_API isPlatformTypeSupported(FIDString type) = 0;
    // The type says how to read parent: a window handle for HWND, or an X11 window number carried
    // in the pointer's bits.
    virtual tresult VST3_API attached(void* parent, FIDString type) = 0;
    virtual tresult VST3_API removed() = 0;
    virtual tresult VST3_API onWheel(float distance) = 0;
    virtual tresult VST3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult VST3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult VST3_API getSize(ViewRect* size) = 0;
    virtual tresult VST3_API onSize(ViewRect* newSize) = 0;
    virtual tresult VST3_API onFocus(TBool state) = 0;
    // The host passes null to take the frame away, after which the view must not use the old
    // pointer.
    virtual tresult VST3_API setFrame(IPlugFrame* frame) = 0;
    // Compare the answer with kResultTrue: that code is 0, so a plain truth test would read yes as
    // no.
    virtual tresult VST3_API canResize() = 0;
    // The rectangle goes both ways: the view changes it in place to a size it can accept.
    virtual tresult VST3_API checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
protected:
    ~IPlugFrame() = default;

public:
    static constexpr Uid iid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    // Called by the view when it wants another size; the host answers through the view's onSize,
    // which may come before this call returns.
    virtual tresult VST3_API resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

// Hosts that know the screen's scale tell the view through this interface of it.
class IPlugViewContentScaleSupport : public FUnknown {
protected:
    ~IPlugViewContentScaleSupport() = default;

public:
    static constexpr Uid iid = makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
    using ScaleFactor = float;
    // A factor of 1 means normal size, and 1.5 means that 100 units take 150 pixels.
    virtual tresult VST3_API setContentScaleFactor(ScaleFactor factor) = 0;
};

using TimerInterval = uint64;
using FileDescriptor = int;

class IEventHandler : public FUnknown {
protected:
    ~IEventHandler() = default;

public:
    static constexpr Uid iid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    virtual void VST3_API onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
protected:
    ~ITimerHandler() = default;

public:
    static constexpr Uid iid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    virtual void VST3_API onTimer() = 0;
};

// Handlers must stay alive until they are unregistered, since the loop calls back into them.
class IRunLoop : public FUnknown {
protected:
    ~IRunLoop() = default;

public:
    static constexpr Uid iid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    virtual tresult VST3_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult VST3_API unregisterEventHandler(IEventHandler* handler) = 0;
    // The interval is in milliseconds, so 20 asks for about 50 calls a second.
    virtual tresult VST3_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult VST3_API unregisterTimer(ITimerHandler* handler) = 0;
};

} // namespace vst3
