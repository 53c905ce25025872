// The CLAP extensions this project speaks, plug-in side and host side, in our own form from the
// format's published layout (version 1.2). Each identifier is what getExtension is asked for.
#pragma once

#include "platform/clap/ClapCore.h"

namespace clap {

// These strings are matched character for character, so a changed identifier makes the lookup fail
// and the feature silently goes missing on the other side.
constexpr const char kExtAudioPorts[] = "clap.audio-ports";
constexpr const char kExtParams[] = "clap.params";
constexpr const char kExtState[] = "clap.state";
constexpr const char kExtGui[] = "clap.gui";
constexpr const char kExtTimerSupport[] = "clap.timer-support";
constexpr const char kExtPosixFdSupport[] = "clap.posix-fd-support";
constexpr const char kExtLatency[] = "clap.latency";
constexpr const char kExtTail[] = "clap.tail";
// The final name and the draft name stand for the same record. A side that knows just one of them
// finds the extension only if the other side answers to that name too.
constexpr const char kExtPresetLoad[] = "clap.preset-load/2";
constexpr const char kExtPresetLoadDraft[] = "clap.preset-load.draft/2";
constexpr const char kExtThreadCheck[] = "clap.thread-check";
constexpr const char kExtLog[] = "clap.log";

// Audio ports.
constexpr const char kPortMono[] = "mono";
constexpr const char kPortStereo[] = "stereo";

// Bits combine in AudioPortInfo::flags: a main port that also takes doubles has 1 + 2 = 3. The
// format expects the main port at index 0.
enum AudioPortFlags : uint32_t {
    kAudioPortIsMain = 1u << 0,
    kAudioPortSupports64Bits = 1u << 1,
    kAudioPortPrefers64Bits = 1u << 2,
    kAudioPortRequiresCommonSampleSize = 1u << 3,
};

struct AudioPortInfo {
    Id id;
    // The text lies inside the record rather than behind a pointer, so a name has room for 255
    // bytes and its terminator; longer names must be cut when they are copied in.
    char name[kNameSize];
    uint32_t flags;
    uint32_t channelCount;
    const char* portType;
    Id inPlacePair; // the port on the other side that may share its buffers, or kInvalidId
};

// Inputs and outputs are numbered separately, each from 0, so isInput must be the same in count
// and get for an index to mean the same port.
struct PluginAudioPorts {
    uint32_t(CLAPCALL* count)(const Plugin* plugin, bool isInput);
    bool(CLAPCALL* get)(const Plugin* plugin, uint32_t index, bool isInput, AudioPortInfo* info);
};

struct HostAudioPorts {
    bool(CLAPCALL* isRescanFlagSupported)(const Host* host, uint32_t flag);
    void(CLAPCALL* rescan)(const Host* host, uint32_t flags);
};

// Parameters.
enum ParamInfoFlags : uint32_t {
    // The first bits describe the value itself, the later ones what the host may do with it. A
    // stepped, automatable bypass switch has 1 + 16 + 32 = 49. An enum parameter is expected to be
    // stepped as well.
    kParamIsStepped = 1u << 0,
    kParamIsPeriodic = 1u << 1,
    kParamIsHidden = 1u << 2,
    kParamIsReadonly = 1u << 3,
    kParamIsBypass = 1u << 4,
    kParamIsAutomatable = 1u << 5,
    kParamIsAutomatablePerNoteId = 1u << 6,
    kParamIsAutomatablePerKey = 1u << 7,
    kParamIsAutomatablePerChannel = 1u << 8,
    kParamIsAutomatablePerPort = 1u << 9,
    kParamIsModulatable = 1u << 10,
    kParamIsModulatablePerNoteId = 1u << 11,
    kParamIsModulatablePerKey = 1u << 12,
    kParamIsModulatablePerChannel = 1u << 13,
    kParamIsModulatablePerPort = 1u << 14,
    kParamRequiresProcess = 1u << 15,
    kParamIsEnum = 1u << 16,
};

struct ParamInfo {
    Id id;
    uint32_t flags;
    // The plug-in's own pointer, which the host may hand back in value and modulation events to
    // save a search by id. An event's cookie can be null, so paramId must be enough to find the
    // parameter.
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    // Values are in the parameter's own units, not scaled to 0..1; value events carry numbers from
    // this same range.
    double minValue;
    double maxValue;
    double defaultValue;
};

// Only getInfo takes an index, from 0 to count - 1; the calls for values and text take the id
// found in ParamInfo. Ids must stay the same between releases because the host's automation and
// sessions refer to them.
struct PluginParams {
    uint32_t(CLAPCALL* count)(const Plugin* plugin);
    bool(CLAPCALL* getInfo)(const Plugin* plugin, uint32_t index, ParamInfo* info);
    bool(CLAPCALL* getValue)(const Plugin* plugin, Id id, double* value);
    // The text goes into the caller's buffer, and capacity includes the terminator: with 8, at
    // most 7 characters fit.
    bool(CLAPCALL* valueToText)(const Plugin* plugin, Id id, double value, char* text,
                                uint32_t capacity);
    bool(CLAPCALL* textToValue)(const Plugin* plugin, Id id, const char* text, double* value);
    // Carries parameter events both ways when there is no process call to carry them. It must not
    // run at the same time as process, so both can share the code that applies events.
    void(CLAPCALL* flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

// The bits tell the host how much of what it has cached is stale. A loaded preset needs just the
// values; kParamRescanAll covers changes such as added or removed parameters and is allowed only
// while the plug-in is deactivated.
enum ParamRescanFlags : uint32_t {
    kParamRescanValues = 1u << 0,
    kParamRescanText = 1u << 1,
    kParamRescanInfo = 1u << 2,
    kParamRescanAll = 1u << 3,
};

enum ParamClearFlags : uint32_t {
    kParamClearAll = 1u << 0,
    kParamClearAutomations = 1u << 1,
    kParamClearModulations = 1u << 2,
};

struct HostParams {
    void(CLAPCALL* rescan)(const Host* host, uint32_t flags);
    void(CLAPCALL* clear)(const Host* host, Id id, uint32_t flags);
    // The way to get an editor's change out to the host while no audio is running: the host
    // answers with a flush or a process call.
    void(CLAPCALL* requestFlush)(const Host* host);
};

// State.
struct PluginState {
    // As streams may move fewer bytes than asked for, both calls have to loop until the whole
    // state has passed, and answer false if the stream reports an error.
    bool(CLAPCALL* save)(const Plugin* plugin, const OutputStream* stream);
    bool(CLAPCALL* load)(const Plugin* plugin, const InputStream* stream);
};

struct HostState {
    void(CLAPCALL* markDirty)(const Host* host);
};

// Editor.
constexpr const char kWindowApiWin32[] = "win32";
constexpr const char kWindowApiCocoa[] = "cocoa";
constexpr const char kWindowApiX11[] = "x11";
constexpr const char kWindowApiWayland[] = "wayland";

// The api string says which union member is valid, so compare its text before reading one. The X11
// member is an integer id, while the others are pointers.
struct Window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11; // an X window id
        void* win32;       // an HWND
        void* ptr;
    };
};

// The two ratio numbers count only when preserveAspectRatio is true; 16 and 9 then keep a width of
// 800 with a height of 450.
struct GuiResizeHints {
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    uint32_t aspectRatioWidth;
    uint32_t aspectRatioHeight;
};

// The order of calls matters: create comes first, then scale and size, then setParent for an
// embedded window or setTransient for a floating one, then show. After destroy, create may come
// again.
struct PluginGui {
    bool(CLAPCALL* isApiSupported)(const Plugin* plugin, const char* api, bool isFloating);
    bool(CLAPCALL* getPreferredApi)(const Plugin* plugin, const char** api, bool* isFloating);
    bool(CLAPCALL* create)(const Plugin* plugin, const char* api, bool isFloating);
    void(CLAPCALL* destroy)(const Plugin* plugin);
    // Meant for window systems that count physical pixels: at 1.5 a panel of 400 by 200 becomes
    // 600 by 300. Cocoa works in logical pixels and does its own scaling.
    bool(CLAPCALL* setScale)(const Plugin* plugin, double scale);
    bool(CLAPCALL* getSize)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool(CLAPCALL* canResize)(const Plugin* plugin);
    bool(CLAPCALL* getResizeHints)(const Plugin* plugin, GuiResizeHints* hints);
    // Turns a wished-for size into the nearest one the editor can take, in place, without resizing
    // anything; setSize then applies it.
    bool(CLAPCALL* adjustSize)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool(CLAPCALL* setSize)(const Plugin* plugin, uint32_t width, uint32_t height);
    bool(CLAPCALL* setParent)(const Plugin* plugin, const Window* window);
    bool(CLAPCALL* setTransient)(const Plugin* plugin, const Window* window);
    void(CLAPCALL* suggestTitle)(const Plugin* plugin, const char* title);
    bool(CLAPCALL* show)(const Plugin* plugin);
    bool(CLAPCALL* hide)(const Plugin* plugin);
};

struct HostGui {
    void(CLAPCALL* resizeHintsChanged)(const Host* host);
    bool(CLAPCALL* requestResize)(const Host* host, uint32_t width, uint32_t height);
    bool(CLAPCALL* requestShow)(const Host* host);
    bool(CLAPCALL* requestHide)(const Host* host);
    // When wasDestroyed is true the host still has to call PluginGui::destroy, so the plug-in
    // releases its editor there and not here.
    void(CLAPCALL* closed)(const Host* host, bool wasDestroyed);
};

// Timers and file descriptors, both served on the main thread by the host's run loop.
struct PluginTimerSupport {
    void(CLAPCALL* onTimer)(const Plugin* plugin, Id timerId);
};

struct HostTimerSupport {
    // The host chooses the id and writes it through timerId; it comes back in onTimer and is
    // needed to unregister. The host may lengthen a very short period.
    bool(CLAPCALL* registerTimer)(const Host* host, uint32_t periodMs, Id* timerId);
    bool(CLAPCALL* unregisterTimer)(const Host* host, Id timerId);
};

// The same bits serve two ways: what to watch for when a descriptor is registered, and what has
// happened when onFd is called.
enum PosixFdFlags : uint32_t {
    kPosixFdRead = 1u << 0,
    kPosixFdWrite = 1u << 1,
    kPosixFdError = 1u << 2,
};

struct PluginPosixFdSupport {
    // Called again for as long as the condition lasts, so write interest should be dropped through
    // modifyFd once there is nothing to send, or a writable descriptor keeps the run loop busy.
    void(CLAPCALL* onFd)(const Plugin* plugin, int fd, uint32_t flags);
};

struct HostPosixFdSupport {
    bool(CLAPCALL* registerFd)(const Host* host, int fd, uint32_t flags);
    bool(CLAPCALL* modifyFd)(const Host* host, int fd, uint32_t flags);
    bool(CLAPCALL* unregisterFd)(const Host* host, int fd);
};

// Latency and tail, both in frames.
struct PluginLatency {
    // The host relies on this number while the plug-in is active, so a new latency takes effect
    // through a deactivation and a fresh activation.
    uint32_t(CLAPCALL* get)(const Plugin* plugin);
};

struct HostLatency {
    void(CLAPCALL* changed)(const Host* host);
};

struct PluginTail {
    // At 48000 Hz an answer of 96000 means two seconds of sound after the input ends.
    uint32_t(CLAPCALL* get)(const Plugin* plugin);
};

struct HostTail {
    void(CLAPCALL* changed)(const Host* host);
};

// Presets by location, as preset discovery lists them.
struct PluginPresetLoad {
    // The location kind is a PresetLocationKind. The load key picks one preset where a location
    // holds several.
    bool(CLAPCALL* fromLocation)(const Plugin* plugin, uint32_t locationKind, const char* location,
                                 const char* loadKey);
};

struct HostPresetLoad {
    void(CLAPCALL* onError)(const Host* host, uint32_t locationKind, const char* location,
                            const char* loadKey, int32_t osError, const char* message);
    void(CLAPCALL* loaded)(const Host* host, uint32_t locationKind, const char* location,
                           const char* loadKey);
};

struct HostThreadCheck {
    bool(CLAPCALL* isMainThread)(const Host* host);
    bool(CLAPCALL* isAudioThread)(const Host* host);
};

// The last two values name who broke the rules rather than a higher degree than fatal, so a plain
// "at least error" test lets them through too.
enum LogSeverity : int32_t {
    kLogDebug = 0,
    kLogInfo = 1,
    kLogWarning = 2,
    kLogError = 3,
    kLogFatal = 4,
    kLogHostMisbehaving = 5,
    kLogPluginMisbehaving = 6,
};

struct HostLog {
    void(CLAPCALL* log)(const Host* host, int32_t severity, const char* message);
};

} // namespace clap
