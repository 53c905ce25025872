/*
 * Loads CLAP plug-in libraries, drives plug-ins made from them and records how they treat their
 * host. Module::open yields a Module, Instance::create asks its factory for a plug-in and hands it
 * the Host record, and plug-in calls come back through HostCallbacks, which count or store them in
 * that Host for the caller to read. Audio and events go in through Instance::process, while
 * runLoopOnce delivers timers, file descriptors and requested callbacks. listPresets works on a
 * Module alone, without an Instance. Keep Host and Module alive until their Instances are gone.
 */
#include "ClapHost.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <poll.h>
#endif

namespace claphost {

namespace {
// Set only inside a Host::AudioThread scope. It belongs to the thread and not to a Host, so a
// scope opened for one Host makes each Host asked on that thread see an audio thread.
thread_local bool onAudioThread = false;

// Relies on the Host constructor storing its own address in hostData, so a Host has to stay at
// that address for as long as a plug-in holds its record.
Host& hostOf(const clap::Host* record) {
    return *static_cast<Host*>(record->hostData);
}
} // namespace

// ---- Module ----------------------------------------------------------------------------------

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error) {
    // The entry must be found, have a matching version and pass its init before a Module exists. A
    // step that fails unloads the library, so the Module destructor's deinit pairs with an init
    // that succeeded.
    void* symbol = nullptr;
    void* handle = nullptr;
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library) {
        error = "cannot load " + path;
        return nullptr;
    }
    handle = library;
    FARPROC proc = GetProcAddress(library, "clap_entry");
    static_assert(sizeof symbol == sizeof proc);
    // A function pointer cannot portably be cast to void*, so its bits are copied. The assertion
    // above keeps the two sizes equal.
    std::memcpy(&symbol, &proc, sizeof symbol);
#else
    // A bare name means the file here, not whatever the loader's search path holds.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call. RTLD_LOCAL
    // keeps the library's names out of later symbol lookups, which matters because plug-ins all
    // export the same clap_entry.
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message once read, so it is called one time and the result kept. It
        // may return null, hence the fallback text.
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    symbol = dlsym(handle, "clap_entry");
#endif
    auto close = [&] {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle));
#else
        dlclose(handle);
#endif
    };
    // clap_entry is a data symbol, a struct of function pointers, and not a function to call.
    const auto* entry = static_cast<const clap::Entry*>(symbol);
    if (!entry) {
        close();
        error = path + " is not a CLAP plug-in (no clap_entry)";
        return nullptr;
    }
    // The version is tested first, and short-circuiting means the function pointers are not read
    // from an entry whose layout may differ.
    if (!clap::versionCompatible(entry->clapVersion) || !entry->init || !entry->deinit ||
        !entry->getFactory) {
        close();
        error = path + " speaks no CLAP version this host knows";
        return nullptr;
    }
    // CLAP wants the entry's init before anything else in the library is used. When it fails,
    // deinit is not called.
    if (!entry->init(path.c_str())) {
        close();
        error = path + ": the plug-in's init failed";
        return nullptr;
    }
    return std::unique_ptr<Module>(new Module(handle, entry, path));
}

// deinit is code inside the library, so it has to run before the unload. The same holds for
// plug-ins made from this module: destroy them first, or their functions are gone when called.
Module::~Module() {
    entry_->deinit();
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

// Returns the plug-in's own pointer, null when it has no factory of that id. It points into the
// library and must not be used after the Module is destroyed.
const void* Module::factory(const char* id) const {
    return entry_->getFactory(id);
}

const clap::PluginFactory* Module::pluginFactory() const {
    return static_cast<const clap::PluginFactory*>(factory(clap::kPluginFactoryId));
}

// The final id is tried first and the draft id only when that gives null. Both results are read
// through the same struct.
const clap::PresetDiscoveryFactory* Module::presetFactory() const {
    const void* f = factory(clap::kPresetDiscoveryFactoryId);
    if (!f) f = factory(clap::kPresetDiscoveryFactoryIdDraft);
    return static_cast<const clap::PresetDiscoveryFactory*>(f);
}

// ---- Events ----------------------------------------------------------------------------------

InputEventList::InputEventList() : list_{this, &InputEventList::sizeOf, &InputEventList::get} {}

// Copies the event into 8-byte words so that each event starts aligned. With 20 bytes, (20 + 7) /
// 8 gives 3 words, so the next event begins 24 bytes further on. Byte offsets are kept because the
// resize may move the storage. Nothing is sorted here, so add events in order of time, as CLAP
// requires.
void InputEventList::append(const void* event, std::size_t bytes) {
    offsets_.push_back(storage_.size() * sizeof(uint64_t));
    const std::size_t words = (bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    const std::size_t at = storage_.size();
    storage_.resize(at + words, 0);
    std::memcpy(storage_.data() + at, event, bytes);
}

// The -1 values are CLAP wildcards: the change applies to the parameter as a whole and not to one
// note, port, channel or key. The cookie is passed on as given.
void InputEventList::addValue(uint32_t time, clap::Id id, double value, void* cookie) {
    clap::EventParamValue e{};
    e.header = {sizeof e, time, clap::kCoreEventSpace, clap::kEventParamValue, 0};
    e.paramId = id;
    e.cookie = cookie;
    e.noteId = -1;
    e.portIndex = e.channel = e.key = -1;
    e.value = value;
    append(&e, sizeof e);
}

// Built like addValue, but the amount is an offset on top of the parameter's value and does not
// replace it.
void InputEventList::addMod(uint32_t time, clap::Id id, double amount, void* cookie) {
    clap::EventParamMod e{};
    e.header = {sizeof e, time, clap::kCoreEventSpace, clap::kEventParamMod, 0};
    e.paramId = id;
    e.cookie = cookie;
    e.noteId = -1;
    e.portIndex = e.channel = e.key = -1;
    e.amount = amount;
    append(&e, sizeof e);
}

void InputEventList::addGesture(uint32_t time, clap::Id id, bool begin) {
    clap::EventParamGesture e{};
    e.header = {sizeof e, time, clap::kCoreEventSpace,
                begin ? clap::kEventParamGestureBegin : clap::kEventParamGestureEnd, 0};
    e.paramId = id;
    append(&e, sizeof e);
}

void InputEventList::addTransport(uint32_t time, double tempo, bool playing) {
    clap::EventTransport e{};
    e.header = {sizeof e, time, clap::kCoreEventSpace, clap::kEventTransport, 0};
    // Song positions stay zero from the initialiser, and no flag announces them to the plug-in.
    e.flags = clap::kTransportHasTempo | (playing ? clap::kTransportIsPlaying : 0u);
    e.tempo = tempo;
    e.timeSigNumerator = 4;
    e.timeSigDenominator = 4;
    append(&e, sizeof e);
}

void InputEventList::addNoteOn(uint32_t time, int16_t key) {
    clap::EventNote e{};
    e.header = {sizeof e, time, clap::kCoreEventSpace, clap::kEventNoteOn, 0};
    // The note carries no id of its own, so it is told apart by port, channel and key, here port 0
    // and channel 0. Velocity is always full.
    e.noteId = -1;
    e.portIndex = 0;
    e.channel = 0;
    e.key = key;
    e.velocity = 1.0;
    append(&e, sizeof e);
}

// Both vectors keep their capacity, so refilling the list to the same size needs no new memory.
// Pointers handed out by get are dead after this.
void InputEventList::clear() {
    storage_.clear();
    offsets_.clear();
}

// Gives the number of events, not of bytes; it is the count the plug-in loops up to when it calls
// get.
uint32_t CLAPCALL InputEventList::sizeOf(const clap::InputEvents* list) {
    return static_cast<uint32_t>(static_cast<const InputEventList*>(list->ctx)->offsets_.size());
}

// The returned pointer leads into the list's own storage, so it holds only until the next append
// or clear. An index at or past the count gives null.
const clap::EventHeader* CLAPCALL InputEventList::get(const clap::InputEvents* list,
                                                      uint32_t index) {
    const auto* self = static_cast<const InputEventList*>(list->ctx);
    if (index >= self->offsets_.size()) return nullptr;
    const auto* bytes = reinterpret_cast<const unsigned char*>(self->storage_.data());
    return reinterpret_cast<const clap::EventHeader*>(bytes + self->offsets_[index]);
}

OutputEventList::OutputEventList(std::size_t capacity)
    : capacity_(capacity), list_{this, &OutputEventList::tryPush} {
    // Reserving the full capacity up front, together with the limit in tryPush, means that pushes
    // from the audio thread never allocate.
    events_.reserve(capacity);
}

std::vector<OutEvent> OutputEventList::ofType(uint16_t type) const {
    std::vector<OutEvent> out;
    for (const OutEvent& e : events_)
        if (e.type == type) out.push_back(e);
    return out;
}

// Receives an event from the plug-in and keeps a reduced copy. A null event or a full list adds to
// refused and returns false; with a capacity of 0 that happens on each call.
bool CLAPCALL OutputEventList::tryPush(const clap::OutputEvents* list,
                                       const clap::EventHeader* event) {
    auto* self = static_cast<OutputEventList*>(list->ctx);
    if (!event || self->events_.size() >= self->capacity_) {
        ++self->refused;
        return false;
    }
    OutEvent e;
    e.type = event->type;
    e.time = event->time;
    e.flags = event->flags;
    // Type numbers have meaning only within their space. An event from another space, or one
    // shorter than its struct, is still recorded, but with just its type, time and flags from the
    // header.
    if (event->spaceId == clap::kCoreEventSpace) {
        if ((event->type == clap::kEventParamValue || event->type == clap::kEventParamMod) &&
            event->size >= sizeof(clap::EventParamValue)) {
            // CLAP gives value and modulation events the same layout, so one struct reads both and
            // a modulation's amount ends up in value.
            clap::EventParamValue v;
            std::memcpy(&v, event, sizeof v);
            e.paramId = v.paramId;
            e.value = v.value;
        } else if ((event->type == clap::kEventParamGestureBegin ||
                    event->type == clap::kEventParamGestureEnd) &&
                   event->size >= sizeof(clap::EventParamGesture)) {
            clap::EventParamGesture g;
            std::memcpy(&g, event, sizeof g);
            e.paramId = g.paramId;
        }
    }
    self->events_.push_back(e);
    return true;
}

// ---- Host ------------------------------------------------------------------------------------

// The host's side of each extension; every function checks the thread the format names for it.
struct HostCallbacks {
    static const void* CLAPCALL getExtension(const clap::Host* h, const char* id) {
        return hostOf(h).extension(id);
    }
    // These three only count and do nothing at once, since a plug-in may call them from any
    // thread. runLoopOnce later compares callbackRequests with the count it last served.
    static void CLAPCALL requestRestart(const clap::Host* h) { ++hostOf(h).restartRequests; }
    static void CLAPCALL requestProcess(const clap::Host* h) { ++hostOf(h).processRequests; }
    static void CLAPCALL requestCallback(const clap::Host* h) { ++hostOf(h).callbackRequests; }

    static bool CLAPCALL isMainThread(const clap::Host* h) { return hostOf(h).isMainThread(); }
    static bool CLAPCALL isAudioThread(const clap::Host* h) { return hostOf(h).isAudioThread(); }

    // Takes the lock because log messages may come from any thread. A caller must therefore not
    // hold mutex_ already.
    static void CLAPCALL log(const clap::Host* h, int32_t severity, const char* message) {
        Host& host = hostOf(h);
        std::lock_guard<std::mutex> lock(host.mutex_);
        host.log_.push_back({severity, message ? message : "(null)"});
    }

    static void CLAPCALL paramsRescan(const clap::Host* h, uint32_t) {
        hostOf(h).expectMain("params.rescan");
        ++hostOf(h).paramRescans;
    }
    static void CLAPCALL paramsClear(const clap::Host* h, clap::Id, uint32_t) {
        hostOf(h).expectMain("params.clear");
    }
    // Any thread but the audio thread may ask for a flush. The request is counted, and the flush
    // itself happens when the caller uses Instance::flush.
    static void CLAPCALL requestFlush(const clap::Host* h) {
        hostOf(h).expectNotAudio("params.request_flush");
        ++hostOf(h).flushRequests;
    }

    static void CLAPCALL markDirty(const clap::Host* h) {
        hostOf(h).expectMain("state.mark_dirty");
        ++hostOf(h).dirtyMarks;
    }

    static void CLAPCALL resizeHintsChanged(const clap::Host*) {}
    // Agrees to any size and just stores it for resizeRequests. No window is touched here.
    static bool CLAPCALL requestResize(const clap::Host* h, uint32_t width, uint32_t height) {
        Host& host = hostOf(h);
        std::lock_guard<std::mutex> lock(host.mutex_);
        host.resizeRequests_.push_back({width, height});
        return true;
    }
    static bool CLAPCALL requestShow(const clap::Host*) { return false; }
    static bool CLAPCALL requestHide(const clap::Host*) { return false; }
    static void CLAPCALL closed(const clap::Host* h, bool) { ++hostOf(h).guiClosed; }

    static bool CLAPCALL registerTimer(const clap::Host* h, uint32_t periodMs, clap::Id* id) {
        Host& host = hostOf(h);
        // This check comes before the lock, and must: on a violation it locks mutex_ itself, and a
        // std::mutex cannot be locked twice by one thread. The timer and descriptor functions
        // below keep the same order.
        host.expectMain("timer-support.register_timer");
        if (!id) return false;
        std::lock_guard<std::mutex> lock(host.mutex_);
        *id = host.nextTimer_++;
        // Ids come from a counter, so one that was unregistered is not handed to the next timer.
        // The period is stored, but runLoopOnce does not consult it.
        host.timers_.push_back({*id, periodMs});
        return true;
    }
    static bool CLAPCALL unregisterTimer(const clap::Host* h, clap::Id id) {
        Host& host = hostOf(h);
        host.expectMain("timer-support.unregister_timer");
        std::lock_guard<std::mutex> lock(host.mutex_);
        auto it = std::find_if(host.timers_.begin(), host.timers_.end(),
                               [&](const Timer& t) { return t.id == id; });
        if (it == host.timers_.end()) return false;
        host.timers_.erase(it);
        return true;
    }

    // A descriptor can be watched once. A second registration returns false and leaves the first
    // flags alone; modifyFd is the way to change them.
    static bool CLAPCALL registerFd(const clap::Host* h, int fd, uint32_t flags) {
        Host& host = hostOf(h);
        host.expectMain("posix-fd-support.register_fd");
        std::lock_guard<std::mutex> lock(host.mutex_);
        for (const WatchedFd& w : host.fds_)
            if (w.fd == fd) return false;
        host.fds_.push_back({fd, flags});
        return true;
    }
    static bool CLAPCALL modifyFd(const clap::Host* h, int fd, uint32_t flags) {
        Host& host = hostOf(h);
        host.expectMain("posix-fd-support.modify_fd");
        std::lock_guard<std::mutex> lock(host.mutex_);
        for (WatchedFd& w : host.fds_)
            if (w.fd == fd) {
                w.flags = flags;
                return true;
            }
        return false;
    }
    static bool CLAPCALL unregisterFd(const clap::Host* h, int fd) {
        Host& host = hostOf(h);
        host.expectMain("posix-fd-support.unregister_fd");
        std::lock_guard<std::mutex> lock(host.mutex_);
        auto it = std::find_if(host.fds_.begin(), host.fds_.end(),
                               [&](const WatchedFd& w) { return w.fd == fd; });
        if (it == host.fds_.end()) return false;
        host.fds_.erase(it);
        return true;
    }

    static void CLAPCALL latencyChanged(const clap::Host* h) {
        hostOf(h).expectMain("latency.changed");
    }
    // Unlike the neighbouring callbacks, this one belongs on the audio thread, so a call from the
    // main thread is recorded as a violation.
    static void CLAPCALL tailChanged(const clap::Host* h) {
        hostOf(h).expectAudio("tail.changed");
        ++hostOf(h).tailChanges;
    }
    static bool CLAPCALL rescanFlagSupported(const clap::Host*, uint32_t) { return false; }
    static void CLAPCALL audioPortsRescan(const clap::Host* h, uint32_t) {
        hostOf(h).expectMain("audio-ports.rescan");
    }

    static void CLAPCALL presetError(const clap::Host* h, uint32_t, const char*, const char*,
                                     int32_t, const char* message) {
        Host& host = hostOf(h);
        host.expectMain("preset-load.on_error");
        ++host.presetErrors;
        // log takes mutex_ itself, so no lock may be held here. It also stands in for a null
        // message.
        log(h, clap::kLogError, message);
    }
    static void CLAPCALL presetLoaded(const clap::Host* h, uint32_t, const char*, const char*) {
        hostOf(h).expectMain("preset-load.loaded");
        ++hostOf(h).presetsLoaded;
    }
};

namespace {
// The members of these tables are filled by position, so their order must follow the structs. The
// tables are static because a plug-in may keep the pointer it got from getExtension.
const clap::HostThreadCheck kThreadCheck{&HostCallbacks::isMainThread,
                                         &HostCallbacks::isAudioThread};
const clap::HostLog kLog{&HostCallbacks::log};
const clap::HostParams kParams{&HostCallbacks::paramsRescan, &HostCallbacks::paramsClear,
                               &HostCallbacks::requestFlush};
const clap::HostState kState{&HostCallbacks::markDirty};
const clap::HostGui kGui{&HostCallbacks::resizeHintsChanged, &HostCallbacks::requestResize,
                         &HostCallbacks::requestShow, &HostCallbacks::requestHide,
                         &HostCallbacks::closed};
const clap::HostTimerSupport kTimer{&HostCallbacks::registerTimer, &HostCallbacks::unregisterTimer};
const clap::HostPosixFdSupport kPosixFd{&HostCallbacks::registerFd, &HostCallbacks::modifyFd,
                                        &HostCallbacks::unregisterFd};
const clap::HostLatency kLatency{&HostCallbacks::latencyChanged};
const clap::HostTail kTail{&HostCallbacks::tailChanged};
const clap::HostAudioPorts kAudioPorts{&HostCallbacks::rescanFlagSupported,
                                       &HostCallbacks::audioPortsRescan};
const clap::HostPresetLoad kPresetLoad{&HostCallbacks::presetError, &HostCallbacks::presetLoaded};

// Large enough for any of the extension tables above, all of whose members are functions.
const void* const kNullFunctions[8] = {};
} // namespace

// The thread that constructs the Host counts as its main thread from then on.
Host::Host() : mainThread_(std::this_thread::get_id()) {
    record_.clapVersion = clap::kVersion;
    // hostOf turns this pointer back into the Host in each callback.
    record_.hostData = this;
    record_.name = "swirlgate-clap-host";
    record_.vendor = "KSW";
    record_.url = "";
    record_.version = "1.0.0";
    record_.getExtension = &HostCallbacks::getExtension;
    record_.requestRestart = &HostCallbacks::requestRestart;
    record_.requestProcess = &HostCallbacks::requestProcess;
    record_.requestCallback = &HostCallbacks::requestCallback;
}

// Answers a plug-in's getExtension. The offer switches are read on each call, so they need to be
// set before the plug-in asks; one that has already kept a pointer is not affected later.
const void* Host::extension(const char* id) const {
    if (!offerExtensions || !id) return nullptr;
    const struct {
        const char* id;
        const void* table;
        bool offered;
    } known[] = {
        {clap::kExtThreadCheck, &kThreadCheck, offerThreadCheck},
        {clap::kExtLog, &kLog, true},
        {clap::kExtParams, &kParams, true},
        {clap::kExtState, &kState, true},
        {clap::kExtGui, &kGui, true},
        {clap::kExtTimerSupport, &kTimer, offerTimer},
        {clap::kExtPosixFdSupport, &kPosixFd, offerPosixFd},
        {clap::kExtLatency, &kLatency, true},
        {clap::kExtTail, &kTail, true},
        {clap::kExtAudioPorts, &kAudioPorts, true},
        {clap::kExtPresetLoad, &kPresetLoad, true},
    };
    // Ids are compared by content, since the plug-in's string lives in its own library. A known id
    // whose switch is off falls through to null. With withNullFunctions set, a known and offered
    // id gets a table whose function pointers are all null.
    for (const auto& k : known)
        if (std::strcmp(k.id, id) == 0 && k.offered)
            return withNullFunctions ? static_cast<const void*>(kNullFunctions) : k.table;
    return nullptr;
}

// Marks the calling thread as the audio thread for the length of a scope; no thread is started.
// The earlier value is kept and restored, so when a nested scope ends, the thread still counts as
// audio until the outer one ends too.
Host::AudioThread::AudioThread(Host&) : was_(onAudioThread) {
    onAudioThread = true;
}
Host::AudioThread::~AudioThread() {
    onAudioThread = was_;
}

// One thread can play both roles in turn: the constructing thread stops being main while an
// AudioThread scope is open on it. claimMain_ overrides this and makes any thread pass as main.
bool Host::isMainThread() const {
    return claimMain_ || (std::this_thread::get_id() == mainThread_ && !onAudioThread);
}
// The two answers are never both true, but both can be false, as on a worker thread that has no
// AudioThread scope.
bool Host::isAudioThread() const {
    return !claimMain_ && onAudioThread;
}

// Misuse is written down and the call carries on, so a plug-in's later behaviour can still be
// observed. Must be called without mutex_ held.
void Host::violation(const char* function, const char* rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.push_back(std::string(function) + ": " + rule);
}
void Host::expectMain(const char* function) {
    if (!isMainThread()) violation(function, "called off the main thread");
}
void Host::expectNotAudio(const char* function) {
    if (isAudioThread()) violation(function, "called on the audio thread");
}
void Host::expectAudio(const char* function) {
    if (!isAudioThread()) violation(function, "called off the audio thread");
}

// This and the getters below return copies made under the lock, so a caller can walk the result
// while plug-in callbacks change the original.
std::vector<std::string> Host::violations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}
std::vector<LogLine> Host::logLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}
std::vector<Timer> Host::timers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_;
}
std::vector<WatchedFd> Host::fds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fds_;
}
std::vector<SizeRequest> Host::resizeRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resizeRequests_;
}

// ---- Instance --------------------------------------------------------------------------------

namespace {
// For blocks and flushes without events of the caller's: made before any audio thread runs, so
// that no first call waits on their construction.
const InputEventList kNoEvents;
// A capacity of 0 makes tryPush refuse whatever the plug-in sends, so nothing is stored.
OutputEventList kDiscardedEvents(0);
} // namespace

// Reads the channel count of each port into the two lists. Without the audio-ports extension the
// lists keep what they held.
void Instance::readPorts() {
    const auto* ports = extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
    if (!ports) return;
    for (bool input : {true, false}) {
        std::vector<uint32_t>& channels = input ? inputChannels_ : outputChannels_;
        channels.clear();
        const uint32_t count = ports->count(plugin_, input);
        for (uint32_t i = 0; i < count; ++i) {
            clap::AudioPortInfo info{};
            // A port that cannot be described still gets an entry, with 0 channels, so list
            // positions keep matching the plug-in's port numbers.
            channels.push_back(ports->get(plugin_, i, input, &info) ? info.channelCount : 0);
        }
    }
}

// Sizes all that process needs, so that a block needs no allocation. One stereo input and one
// stereo output with maxFrames 512 give 4 channels, 2048 scratch samples, 4 pointers and 2
// buffers. Inputs come first, then outputs.
void Instance::layOut(uint32_t maxFrames) {
    std::size_t total = 0;
    for (uint32_t c : inputChannels_)
        total += c;
    for (uint32_t c : outputChannels_)
        total += c;
    // Also the limit on a block: each channel has this many scratch samples, so process must not
    // be given more frames.
    scratchFrames_ = std::max<uint32_t>(maxFrames, 1);
    scratch_.assign(total * scratchFrames_, 0.0f);
    pointers_.assign(total, nullptr);
    buffers_.assign(inputChannels_.size() + outputChannels_.size(), clap::AudioBuffer{});
}

// Runs after the plug-in's init, because CLAP allows no extension queries before it. Any of the
// cached extensions may be null, so each use has to test for that.
Instance::Instance(const clap::Plugin* plugin, Host& host) : plugin_(plugin), host_(host) {
    readPorts();
    layOut(1);
    params_ = extension<clap::PluginParams>(clap::kExtParams);
    state_ = extension<clap::PluginState>(clap::kExtState);
    gui_ = extension<clap::PluginGui>(clap::kExtGui);
}

std::unique_ptr<Instance> Instance::create(const Module& module, Host& host, const std::string& id,
                                           std::string& error) {
    const clap::PluginFactory* factory = module.pluginFactory();
    if (!factory) {
        error = module.path() + " has no plug-in factory";
        return nullptr;
    }
    // The plug-in receives the address of the Host's record and may call back through it right
    // away, even during its init.
    const clap::Plugin* plugin = factory->createPlugin(factory, host.record(), id.c_str());
    if (!plugin) {
        error = module.path() + " made no plug-in " + id;
        return nullptr;
    }
    // On failure the plug-in must be destroyed here, as no Instance exists yet to own it. After
    // success the Instance's destructor does so.
    if (!plugin->init(plugin)) {
        plugin->destroy(plugin);
        error = module.path() + ": plug-in " + id + " failed its init";
        return nullptr;
    }
    return std::unique_ptr<Instance>(new Instance(plugin, host));
}

// Unwinds in the order CLAP demands: stop processing, deactivate, destroy. The flags let a
// half-started instance skip the steps it never reached.
Instance::~Instance() {
    if (processing_) stopProcessing();
    if (active_) deactivate();
    plugin_->destroy(plugin_);
}

bool Instance::activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
    // A plug-in may change its ports while inactive, so they are read again and the buffers
    // resized before it is activated.
    readPorts();
    layOut(maxFrames);
    active_ = plugin_->activate(plugin_, rate, minFrames, maxFrames);
    return active_;
}

void Instance::deactivate() {
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool Instance::startProcessing() {
    // The scope makes the plug-in's thread check answer "audio" during the call, which CLAP
    // expects for starting and stopping as well as for processing.
    Host::AudioThread audio(host_);
    processing_ = plugin_->startProcessing(plugin_);
    return processing_;
}

void Instance::stopProcessing() {
    Host::AudioThread audio(host_);
    plugin_->stopProcessing(plugin_);
    processing_ = false;
}

// Shorthand for stereo: in and out, when not null, are taken to hold two channel pointers each.
int32_t Instance::process(const float* const* in, float* const* out, uint32_t frames,
                          const InputEventList* events, OutputEventList* outEvents,
                          int64_t steadyTime) {
    return process(in, 2, out, 2, frames, events, outEvents, steadyTime);
}

// Builds the port buffers for one block and runs it. The caller's channels serve the first port in
// each direction; the remaining channels use scratch memory. The plug-in must already be active
// and processing.
int32_t Instance::process(const float* const* in, uint32_t inCount, float* const* out,
                          uint32_t outCount, uint32_t frames, const InputEventList* events,
                          OutputEventList* outEvents, int64_t steadyTime) {
    std::size_t pointer = 0, buffer = 0;
    // Lays out one direction and returns the index of its first buffer. pointer and buffer run on
    // between the two calls: with two stereo inputs and inCount 2, pointers 0 and 1 are the
    // caller's, 2 and 3 are scratch, and the outputs start at pointer 4 and buffer 2.
    auto lay = [&](const std::vector<uint32_t>& ports, const float* const* given, uint32_t count) {
        const std::size_t first = buffer;
        for (std::size_t port = 0; port < ports.size(); ++port, ++buffer) {
            float** channels = pointers_.data() + pointer;
            for (uint32_t c = 0; c < ports[port]; ++c, ++pointer) {
                // The running channel number also picks the scratch slot, so no two channels share
                // memory. A channel fed by the caller leaves its slot unused.
                float* own = scratch_.data() + pointer * scratchFrames_;
                pointers_[pointer] =
                    port == 0 && c < count && given ? const_cast<float*>(given[c]) : own;
            }
            // Only 32-bit samples are offered; the 64-bit pointer stays null. The last 0 is the
            // constant mask, which claims no channel to be constant.
            buffers_[buffer] = {ports[port] ? channels : nullptr, nullptr, ports[port], 0, 0};
        }
        return first;
    };
    const std::size_t inputs = lay(inputChannels_, in, inCount);
    // Inputs the caller does not feed hear silence, whatever a plug-in wrote there in place.
    const std::size_t fed =
        in && !inputChannels_.empty() ? std::min<std::size_t>(inCount, inputChannels_[0]) : 0;
    // This must stand between the two lay calls, while pointer still counts input channels alone.
    // With 4 input channels and 2 fed, 4 > 2 clears the slots of all 4; when the caller feeds them
    // all, the work is skipped.
    if (pointer > fed)
        std::fill(scratch_.begin(), scratch_.begin() + pointer * scratchFrames_, 0.0f);
    const std::size_t outputs = lay(outputChannels_, out, outCount);
    clap::Process p{};
    p.steadyTime = steadyTime;
    p.framesCount = frames;
    p.audioInputs = inputChannels_.empty() ? nullptr : &buffers_[inputs];
    p.audioOutputs = outputChannels_.empty() ? nullptr : &buffers_[outputs];
    p.audioInputsCount = static_cast<uint32_t>(inputChannels_.size());
    p.audioOutputsCount = static_cast<uint32_t>(outputChannels_.size());
    // CLAP requires both event lists, so a null from the caller is replaced by the shared empty or
    // discarding one.
    p.inEvents = (events ? events : &kNoEvents)->list();
    p.outEvents = (outEvents ? outEvents : &kDiscardedEvents)->list();
    return processRaw(p);
}

// Takes a Process the caller has filled in and passes it on unaltered. The other overloads end
// here too, so the audio-thread scope is opened in one place.
int32_t Instance::processRaw(const clap::Process& process) {
    Host::AudioThread audio(host_);
    return plugin_->process(plugin_, &process);
}

uint32_t Instance::paramCount() const {
    return params_ ? params_->count(plugin_) : 0;
}

bool Instance::paramInfo(uint32_t index, clap::ParamInfo& info) const {
    return params_ && params_->getInfo(plugin_, index, &info);
}

bool Instance::value(clap::Id id, double& value) const {
    return params_ && params_->getValue(plugin_, id, &value);
}

// Returns an empty string when the plug-in has no parameters extension or cannot convert the
// value.
std::string Instance::text(clap::Id id, double value) const {
    char buffer[256] = {};
    if (!params_ || !params_->valueToText(plugin_, id, value, buffer, sizeof buffer)) return "";
    // Ends the text even if the plug-in filled the whole buffer, which leaves at most 255
    // characters.
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

bool Instance::textToValue(clap::Id id, const std::string& text, double& value) const {
    return params_ && params_->textToValue(plugin_, id, text.c_str(), &value);
}

// Does nothing without the parameters extension. In either state the plug-in is called on the
// caller's own thread; only the role that thread reports differs.
void Instance::flush(const InputEventList* in, OutputEventList* out) const {
    if (!params_) return;
    // An active plug-in is flushed on the audio thread, an inactive one on the main thread.
    if (active_) {
        Host::AudioThread audio(host_);
        params_->flush(plugin_, (in ? in : &kNoEvents)->list(),
                       (out ? out : &kDiscardedEvents)->list());
    } else {
        params_->flush(plugin_, (in ? in : &kNoEvents)->list(),
                       (out ? out : &kDiscardedEvents)->list());
    }
}

namespace {
// Output stream that takes at most chunk bytes per write, so a plug-in has to loop on the returned
// count. Saving 10 bytes in one go with chunk 4 is accepted as 4, 4 and 2.
struct ByteSink {
    std::vector<uint8_t>* bytes;
    std::size_t chunk;
    static int64_t CLAPCALL write(const clap::OutputStream* s, const void* data, uint64_t size) {
        auto* self = static_cast<ByteSink*>(s->ctx);
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, self->chunk));
        const auto* p = static_cast<const uint8_t*>(data);
        self->bytes->insert(self->bytes->end(), p, p + n);
        return static_cast<int64_t>(n);
    }
};

// Input stream with the same limit per read. 10 bytes with chunk 4 arrive as 4, 4 and 2, and then
// 0, which tells the plug-in that the data has ended.
struct ByteSource {
    const std::vector<uint8_t>* bytes;
    std::size_t chunk;
    std::size_t at = 0;
    static int64_t CLAPCALL read(const clap::InputStream* s, void* data, uint64_t size) {
        auto* self = static_cast<ByteSource*>(s->ctx);
        const std::size_t left = self->bytes->size() - self->at;
        const std::size_t n =
            static_cast<std::size_t>(std::min<uint64_t>({size, self->chunk, left}));
        // Skipped at the end of the data, where an empty vector's data pointer may be null.
        if (n) std::memcpy(data, self->bytes->data() + self->at, n);
        self->at += n;
        return static_cast<int64_t>(n);
    }
};
} // namespace

// The buffer is cleared first, so without the state extension it comes back empty. If the
// plug-in's save fails part way, the bytes written until then remain.
bool Instance::saveState(std::vector<uint8_t>& bytes, std::size_t chunk) const {
    bytes.clear();
    if (!state_) return false;
    // The chunk is at least 1, because a write that accepts 0 bytes would never make progress.
    ByteSink sink{&bytes, std::max<std::size_t>(chunk, 1)};
    clap::OutputStream stream{&sink, &ByteSink::write};
    return state_->save(plugin_, &stream);
}

bool Instance::loadState(const std::vector<uint8_t>& bytes, std::size_t chunk) const {
    if (!state_) return false;
    // A chunk of 0 would make the first read return 0 and look like the end of the data, so it is
    // raised to 1.
    ByteSource source{&bytes, std::max<std::size_t>(chunk, 1)};
    clap::InputStream stream{&source, &ByteSource::read};
    return state_->load(plugin_, &stream);
}

// False can mean that the plug-in has no preset-load extension under either id, or that it refused
// the preset. location and loadKey are passed on as they are, null included.
bool Instance::loadPreset(uint32_t kind, const char* location, const char* loadKey) const {
    const auto* load = extension<clap::PluginPresetLoad>(clap::kExtPresetLoad);
    if (!load) load = extension<clap::PluginPresetLoad>(clap::kExtPresetLoadDraft);
    return load && load->fromLocation(plugin_, kind, location, loadKey);
}

// Performs one turn of the main loop and should run on the main thread. Each registered timer
// fires once per turn. timeoutMs is spent only when descriptors are being watched; as usual with
// poll, a negative value waits until one is ready.
void Instance::runLoopOnce(int timeoutMs) {
    if (const auto* timer = extension<clap::PluginTimerSupport>(clap::kExtTimerSupport))
        for (const Timer& t : host_.timers())
            timer->onTimer(plugin_, t.id);
#if !defined(_WIN32)
    // The loop works on copies, since onTimer and onFd may register or unregister entries. It also
    // leaves mutex_ free for them. Such changes count from the next turn.
    const std::vector<WatchedFd> fds = host_.fds();
    const auto* fdSupport = extension<clap::PluginPosixFdSupport>(clap::kExtPosixFdSupport);
    if (fdSupport && !fds.empty()) {
        std::vector<pollfd> polled;
        for (const WatchedFd& w : fds) {
            short events = 0;
            if (w.flags & clap::kPosixFdRead) events |= POLLIN;
            if (w.flags & clap::kPosixFdWrite) events |= POLLOUT;
            polled.push_back({w.fd, events, 0});
        }
        // A timeout gives 0 and an error -1; either way no descriptor is reported this turn.
        if (poll(polled.data(), polled.size(), timeoutMs) > 0)
            for (const pollfd& p : polled) {
                uint32_t flags = 0;
                if (p.revents & POLLIN) flags |= clap::kPosixFdRead;
                if (p.revents & POLLOUT) flags |= clap::kPosixFdWrite;
                // poll reports these conditions without being asked, so the error flag can reach a
                // plug-in that registered for reading only. POLLIN with POLLHUP becomes a single
                // onFd call with both read and error set.
                if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) flags |= clap::kPosixFdError;
                if (flags) fdSupport->onFd(plugin_, p.fd, flags);
            }
    }
#else
    (void)timeoutMs;
#endif
    // Comes last so that requests made by the timers and descriptors above are served in the same
    // turn.
    const int requests = host_.callbackRequests.load();
    if (requests != callbacksSeen_) {
        // Stored before the call, so a request made inside onMainThread is not lost. With 3 seen
        // and 5 counted there is one call; if that call asks again, the count is 6 and the next
        // turn serves it.
        callbacksSeen_ = requests;
        plugin_->onMainThread(plugin_);
    }
}

// ---- Preset discovery ------------------------------------------------------------------------

namespace {
// State shared by the indexer and receiver callbacks, which are plain function pointers and reach
// it through their data pointer.
struct Indexing {
    PresetListing* listing;
    // Points into listing->presets, so it goes stale when that vector grows. It is set again after
    // each push, and is null until a preset has been started.
    PresetEntry* current = nullptr;
    const LocationEntry* where = nullptr; // the location being read
};

Indexing& indexingOf(const clap::PresetIndexer* i) {
    return *static_cast<Indexing*>(i->indexerData);
}
Indexing& indexingOf(const clap::PresetMetadataReceiver* r) {
    return *static_cast<Indexing*>(r->receiverData);
}
// Turns an absent optional string into an empty one, as a std::string cannot be built from null.
std::string str(const char* s) {
    return s ? s : "";
}

// A template: listPresets copies it and fills in the null data pointer. The functions are matched
// to the struct by position. The empty ones accept metadata that is not kept, so the plug-in finds
// a function in each slot.
const clap::PresetMetadataReceiver kReceiver{
    nullptr,
    [](const clap::PresetMetadataReceiver* r, int32_t, const char* message) {
        indexingOf(r).listing->errors.push_back(str(message));
    },
    [](const clap::PresetMetadataReceiver* r, const char* name, const char* key) {
        Indexing& ix = indexingOf(r);
        ix.listing->presets.push_back({});
        ix.current = &ix.listing->presets.back();
        ix.current->name = str(name);
        ix.current->loadKey = str(key);
        // The plug-in does not name the location again when it starts a preset, so it is taken
        // from the one listPresets is reading.
        if (ix.where) {
            ix.current->locationKind = ix.where->kind;
            ix.current->location = ix.where->location;
        }
        return true;
    },
    [](const clap::PresetMetadataReceiver* r, const clap::UniversalPluginId* id) {
        Indexing& ix = indexingOf(r);
        // Stored as abi and id joined by a colon, so abi "clap" and id "synth" give "clap:synth".
        // Ids that arrive before any preset are dropped.
        if (ix.current && id) ix.current->pluginIds.push_back(str(id->abi) + ":" + str(id->id));
    },
    [](const clap::PresetMetadataReceiver*, const char*) {},
    [](const clap::PresetMetadataReceiver* r, uint32_t flags) {
        Indexing& ix = indexingOf(r);
        if (ix.current) ix.current->flags = flags;
    },
    [](const clap::PresetMetadataReceiver*, const char*) {},
    [](const clap::PresetMetadataReceiver*, const char*) {},
    [](const clap::PresetMetadataReceiver*, clap::Timestamp, clap::Timestamp) {},
    [](const clap::PresetMetadataReceiver*, const char*) {},
    [](const clap::PresetMetadataReceiver*, const char*, const char*) {},
};
} // namespace

// Adds to the listing without clearing it. A missing factory or a provider that cannot be used
// ends the run with false and a text in error, leaving what was gathered so far. Problems with
// single locations go to listing.errors, and the run continues.
bool listPresets(const Module& module, PresetListing& listing, std::string& error) {
    const clap::PresetDiscoveryFactory* factory = module.presetFactory();
    if (!factory) {
        error = module.path() + " has no preset-discovery factory";
        return false;
    }
    Indexing indexing{&listing};
    clap::PresetIndexer indexer{};
    indexer.clapVersion = clap::kVersion;
    indexer.name = "swirlgate-clap-host";
    indexer.vendor = "KSW";
    indexer.url = "";
    indexer.version = "1.0.0";
    // The indexer and its state live on this stack frame, so each provider has to be destroyed
    // before the function returns.
    indexer.indexerData = &indexing;
    indexer.declareFiletype = [](const clap::PresetIndexer* i, const clap::PresetFiletype* t) {
        if (!t) return false;
        indexingOf(i).listing->fileExtensions.push_back(str(t->fileExtension));
        return true;
    };
    indexer.declareLocation = [](const clap::PresetIndexer* i, const clap::PresetLocation* l) {
        if (!l) return false;
        indexingOf(i).listing->locations.push_back(
            {str(l->name), l->kind, l->flags, str(l->location)});
        return true;
    };
    // Sound packs are accepted, so a provider does not see a failure, but they are not recorded.
    indexer.declareSoundpack = [](const clap::PresetIndexer*, const clap::PresetSoundpack*) {
        return true;
    };
    indexer.getExtension = [](const clap::PresetIndexer*, const char*) -> const void* {
        return nullptr;
    };

    const uint32_t count = factory->count(factory);
    for (uint32_t p = 0; p < count; ++p) {
        const clap::PresetProviderDescriptor* desc = factory->getDescriptor(factory, p);
        if (!desc || !desc->id) {
            error = module.path() + ": preset provider " + std::to_string(p) + " has no id";
            return false;
        }
        listing.providers.push_back(desc->id);
        // Taken before the provider exists, as it declares its locations while starting up. If the
        // first provider declared 2, the second one's begin at index 2, and no provider is asked
        // about another's locations.
        const std::size_t firstLocation = listing.locations.size();
        const clap::PresetProvider* provider = factory->create(factory, &indexer, desc->id);
        if (!provider) {
            error = module.path() + ": preset provider " + desc->id + " was not made";
            return false;
        }
        if (!provider->init(provider)) {
            provider->destroy(provider);
            error = module.path() + ": preset provider " + desc->id + " failed its init";
            return false;
        }
        clap::PresetMetadataReceiver receiver = kReceiver;
        receiver.receiverData = &indexing;
        // The size is read on each pass, so a location declared during getMetadata is visited too.
        for (std::size_t l = firstLocation; l < listing.locations.size(); ++l) {
            const LocationEntry where = listing.locations[l]; // the list may grow meanwhile
            indexing.where = &where;
            // Presets that live inside the plug-in have no path, and CLAP wants a null location
            // for that kind.
            const char* location =
                where.kind == clap::kPresetLocationPlugin ? nullptr : where.location.c_str();
            // Keeps metadata that arrives before a first preset from landing on the last preset of
            // the previous location.
            indexing.current = nullptr;
            if (!provider->getMetadata(provider, where.kind, location, &receiver))
                listing.errors.push_back("no metadata for location " + where.name);
            // where is a local of this pass, so the pointer is dropped before it goes out of
            // scope.
            indexing.where = nullptr;
        }
        provider->destroy(provider);
    }
    return true;
}

} // namespace claphost
