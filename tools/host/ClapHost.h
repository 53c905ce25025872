// A small CLAP host: loads a .clap file, creates plug-ins through its factory and drives them
// only through the format's records. It knows which of its threads is the main thread and which
// is the audio thread, and records every host call a plug-in makes on a thread the format does
// not allow, so tests can hold a plug-in to the threading contract.
#pragma once

#include "platform/clap/ClapCore.h"
#include "platform/clap/ClapExtensions.h"
#include "platform/clap/ClapPresetDiscovery.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace claphost {

class Module {
public:
    // Loads the file and runs its entry's init. Null with a reason in error when the file is no
    // CLAP plug-in or its init fails.
    static std::unique_ptr<Module> open(const std::string& path, std::string& error);
    ~Module(); // the entry's deinit, then unload
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const clap::Entry& entry() const { return *entry_; }
    const std::string& path() const { return path_; }
    const void* factory(const char* id) const;
    const clap::PluginFactory* pluginFactory() const;
    // The released id first, then the draft one older plug-ins answer to.
    const clap::PresetDiscoveryFactory* presetFactory() const;

private:
    Module(void* handle, const clap::Entry* entry, std::string path)
        : handle_(handle), entry_(entry), path_(std::move(path)) {}
    void* handle_;
    const clap::Entry* entry_;
    std::string path_;
};

// A copy of one event a plug-in pushed to the host.
struct OutEvent {
    uint16_t type = 0;
    uint32_t time = 0;
    clap::Id paramId = clap::kInvalidId;
    double value = 0.0;
    uint32_t flags = 0;
};

// Events handed to a plug-in, in the order added (which must be by time within one block).
class InputEventList {
public:
    InputEventList();
    void addValue(uint32_t time, clap::Id id, double value, void* cookie = nullptr);
    void addMod(uint32_t time, clap::Id id, double amount, void* cookie = nullptr);
    void addGesture(uint32_t time, clap::Id id, bool begin);
    void addTransport(uint32_t time, double tempo, bool playing);
    void addNoteOn(uint32_t time, int16_t key);
    void clear();
    std::size_t size() const { return offsets_.size(); }
    const clap::InputEvents* list() const { return &list_; }

private:
    void append(const void* event, std::size_t bytes);
    static uint32_t CLAPCALL sizeOf(const clap::InputEvents* list);
    static const clap::EventHeader* CLAPCALL get(const clap::InputEvents* list, uint32_t index);
    std::vector<uint64_t> storage_; // 8-byte aligned, as events with doubles need
    std::vector<std::size_t> offsets_;
    clap::InputEvents list_;
};

// Takes whatever a plug-in pushes; refuses once capacity is reached, as a real host's fixed queue
// would. Reserve before handing it to the audio thread: pushing then allocates nothing.
class OutputEventList {
public:
    explicit OutputEventList(std::size_t capacity = 4096);
    const clap::OutputEvents* list() const { return &list_; }
    const std::vector<OutEvent>& events() const { return events_; }
    std::vector<OutEvent> ofType(uint16_t type) const;
    void clear() { events_.clear(); }
    std::size_t refused = 0;

private:
    static bool CLAPCALL tryPush(const clap::OutputEvents* list, const clap::EventHeader* event);
    std::vector<OutEvent> events_;
    std::size_t capacity_;
    clap::OutputEvents list_;
};

struct LogLine {
    int32_t severity;
    std::string text;
};

struct Timer {
    clap::Id id;
    uint32_t periodMs;
};

struct WatchedFd {
    int fd;
    uint32_t flags;
};

struct SizeRequest {
    uint32_t width, height;
    bool operator==(const SizeRequest&) const = default;
};

class Host {
public:
    // The thread that constructs the host is its main thread.
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const clap::Host* record() const { return &record_; }

    // Which host extensions the plug-in is offered. withNullFunctions offers every extension
    // with every function null, as a broken host might.
    bool offerExtensions = true;
    bool withNullFunctions = false;
    bool offerPosixFd = true;
    bool offerTimer = true;
    bool offerThreadCheck = true;
    std::string name = "swirlgate-clap-host";

    // Thread identity. The calling thread is the audio thread while an AudioThread lives; a
    // host that lies (as some do while exporting) can be mimicked with claimMainThread.
    class AudioThread {
    public:
        explicit AudioThread(Host& host);
        ~AudioThread();
        AudioThread(const AudioThread&) = delete;
        AudioThread& operator=(const AudioThread&) = delete;

    private:
        bool was_;
    };
    bool isMainThread() const;
    bool isAudioThread() const;
    void claimMainThread(bool on) { claimMain_ = on; }

    // Every host call made on a thread the format does not allow, as "function: thread".
    std::vector<std::string> violations() const;
    std::vector<LogLine> logLines() const;
    std::vector<Timer> timers() const;
    std::vector<WatchedFd> fds() const;
    // Every gui.request_resize, in order (each granted).
    std::vector<SizeRequest> resizeRequests() const;

    std::atomic<int> flushRequests{0};
    std::atomic<int> callbackRequests{0};
    std::atomic<int> processRequests{0};
    std::atomic<int> restartRequests{0};
    std::atomic<int> paramRescans{0};
    std::atomic<int> dirtyMarks{0};
    std::atomic<int> guiClosed{0};
    std::atomic<int> presetsLoaded{0};
    std::atomic<int> presetErrors{0};
    std::atomic<int> tailChanges{0};

private:
    friend struct HostCallbacks;
    void violation(const char* function, const char* rule);
    void expectMain(const char* function);
    void expectNotAudio(const char* function);
    void expectAudio(const char* function);
    const void* extension(const char* id) const;

    clap::Host record_;
    std::thread::id mainThread_;
    std::atomic<bool> claimMain_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> violations_;
    std::vector<LogLine> log_;
    std::vector<Timer> timers_;
    std::vector<WatchedFd> fds_;
    std::vector<SizeRequest> resizeRequests_;
    clap::Id nextTimer_ = 1;
};

// One plug-in instance, created and initialised through the module's factory; destroyed (and
// deactivated first, where it is active) when this goes.
class Instance {
public:
    static std::unique_ptr<Instance> create(const Module& module, Host& host, const std::string& id,
                                            std::string& error);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap::Plugin* plugin() const { return plugin_; }
    template <typename T> const T* extension(const char* id) const {
        return static_cast<const T*>(plugin_->getExtension(plugin_, id));
    }
    const clap::PluginParams* params() const { return params_; }
    const clap::PluginState* state() const { return state_; }
    const clap::PluginGui* gui() const { return gui_; }

    bool activate(double rate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool active() const { return active_; }
    bool startProcessing();
    void stopProcessing();
    bool processing() const { return processing_; }
    // The channels of each audio port the plug-in declares, inputs and outputs.
    const std::vector<uint32_t>& inputChannels() const { return inputChannels_; }
    const std::vector<uint32_t>& outputChannels() const { return outputChannels_; }

    // One block, stereo in and out (in may equal out), onto the ports the plug-in declared at
    // activation: the first port of each side gets the two channels (a mono port the first),
    // any further channels and ports silence or a scratch buffer. Events may be null.
    int32_t process(const float* const* in, float* const* out, uint32_t frames,
                    const InputEventList* events = nullptr, OutputEventList* outEvents = nullptr,
                    int64_t steadyTime = -1);
    // The same with inCount and outCount channels given for the first port of each side.
    int32_t process(const float* const* in, uint32_t inCount, float* const* out, uint32_t outCount,
                    uint32_t frames, const InputEventList* events, OutputEventList* outEvents,
                    int64_t steadyTime = -1);
    // The record as given, for tests of what a plug-in makes of odd ones.
    int32_t processRaw(const clap::Process& process);

    // Parameters by id, through the params extension.
    uint32_t paramCount() const;
    bool paramInfo(uint32_t index, clap::ParamInfo& info) const;
    bool value(clap::Id id, double& value) const;
    std::string text(clap::Id id, double value) const; // empty where refused
    bool textToValue(clap::Id id, const std::string& text, double& value) const;
    void flush(const InputEventList* in, OutputEventList* out) const;

    // State through streams that move at most chunk bytes a call, as some hosts' do.
    bool saveState(std::vector<uint8_t>& bytes, std::size_t chunk = SIZE_MAX) const;
    bool loadState(const std::vector<uint8_t>& bytes, std::size_t chunk = SIZE_MAX) const;

    bool loadPreset(uint32_t kind, const char* location, const char* loadKey) const;

    // The host's run loop, on the main thread: the plug-in's timers that are due, then its
    // watched descriptors that are ready within timeoutMs, then a pending main-thread callback.
    void runLoopOnce(int timeoutMs = 0);

private:
    Instance(const clap::Plugin* plugin, Host& host);
    void readPorts();
    void layOut(uint32_t maxFrames);
    const clap::Plugin* plugin_;
    Host& host_;
    const clap::PluginParams* params_ = nullptr;
    const clap::PluginState* state_ = nullptr;
    const clap::PluginGui* gui_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    // The plug-in's ports as declared at activation: channel counts, and room for the channels
    // the two-channel helper does not feed.
    std::vector<uint32_t> inputChannels_{2}, outputChannels_{2};
    std::vector<float> scratch_;
    uint32_t scratchFrames_ = 1;
    std::vector<float*> pointers_;
    std::vector<clap::AudioBuffer> buffers_;
    int callbacksSeen_ = 0;
};

// One preset a provider declared.
struct PresetEntry {
    std::string name;
    std::string loadKey;
    uint32_t locationKind = 0;
    std::string location;
    uint32_t flags = 0;
    std::vector<std::string> pluginIds; // as "abi:id"
};

struct LocationEntry {
    std::string name;
    uint32_t kind = 0;
    uint32_t flags = 0;
    std::string location; // empty for presets inside the plug-in
};

struct PresetListing {
    std::vector<std::string> providers; // provider ids
    std::vector<LocationEntry> locations;
    std::vector<std::string> fileExtensions;
    std::vector<PresetEntry> presets;
    std::vector<std::string> errors;
};

// Runs every provider of the module's preset-discovery factory as a host's indexer does: init,
// then the metadata of every location it declared.
bool listPresets(const Module& module, PresetListing& listing, std::string& error);

} // namespace claphost
