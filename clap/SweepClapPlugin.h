// The effect as a CLAP plug-in: one instance's record and extensions, translated into the core's
// calls. Main-thread calls and audio-thread calls share only the core's whole-float values and
// a few atomics; neither side ever waits for the other.
#pragma once

#include "platform/clap/ClapCore.h"
#include "platform/clap/ClapExtensions.h"
#include "plugin/SweepPlugin.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class SweepClapEditor;

namespace clapeffect {
extern const clap::PluginDescriptor kDescriptor;
constexpr const char kPluginId[] = "com.brindlemark.ksw-swirlgate";
} // namespace clapeffect

class SweepClapPlugin final : private SweepListener {
public:
    // Null when the host record is unusable.
    static SweepClapPlugin* create(const clap::Host* host);
    static SweepClapPlugin* from(const clap::Plugin* plugin) {
        return static_cast<SweepClapPlugin*>(plugin->pluginData);
    }
    ~SweepClapPlugin() override;
    SweepClapPlugin(const SweepClapPlugin&) = delete;
    SweepClapPlugin& operator=(const SweepClapPlugin&) = delete;

    const clap::Plugin* record() const { return &record_; }
    SweepPlugin& core() { return core_; }
    const clap::Host* host() const { return host_; }

    // From the editor, on the main thread: the user moved row index to value, and the drags
    // around such moves. The value is the effect's at once; the host hears of it through its
    // params extension at the next flush or block.
    void editorChanged(int32_t index, float value);
    void editorGesture(int32_t index, bool begin);

    // What the host offers, each null unless every function in it is there.
    const clap::HostParams* hostParams() const { return hostParams_; }
    const clap::HostTimerSupport* hostTimer() const { return hostTimer_; }
    const clap::HostPosixFdSupport* hostPosixFd() const { return hostPosixFd_; }
    const clap::HostGui* hostGui() const { return hostGui_; }
    // Null where the editor is not built, or could not be made.
    SweepClapEditor* editor() const { return editor_; }

private:
    explicit SweepClapPlugin(const clap::Host* host);

    bool init();
    bool activate(double rate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    int32_t process(const clap::Process& process);
    const void* extension(const char* id) const;
    void onMainThread();

    // Applies one event from the host outside a block's pass.
    void applyEvent(const clap::EventHeader& event);
    // Applies what an event changes but, within a block, the live value; returns the index of
    // the parameter whose live value it sets to `live`, or -1 for none.
    int32_t takeEvent(const clap::EventHeader& event, bool inBlock, float& live);
    // The modulations on top of the values, as a block starts.
    void modulateValues();
    // Runs frames [from, to) of the block with the changes listed for them, their frames
    // counted from `from`.
    void runPiece(const float* const* in, float* const* out, uint32_t from, uint32_t to,
                  bool haveInput, int changeCount);
    // runPiece with input and at least a frame.
    void runInput(const float* const* in, float* const* out, uint32_t from, uint32_t to,
                  int changeCount);
    void restoreModulatedValues();
    // What follows every block: the modulations off the values, the tail, the reports out.
    void endBlock(const clap::Process& p);
    // A block with events, modulations, or buffers missing.
    int32_t processEvents(const clap::Process& p, uint32_t count);
    // A block that has its output, with the host's count events.
    void takeBlock(const float* const* in, float* const* out, uint32_t frames, bool haveInput,
                   const clap::InputEvents* events, uint32_t count);
    // Whether the editor has changes, or values to send again, waiting for the host.
    bool editorNews() const {
        return queueHead_.load(std::memory_order_acquire) !=
                   queueTail_.load(std::memory_order_acquire) ||
               anyResend_.load(std::memory_order_acquire);
    }
    // The editor's changes and, with sweeps, the sweep positions, out to the host.
    void reportOut(const clap::OutputEvents* out, uint32_t lastFrame, bool sweeps);
    void flushEvents(const clap::InputEvents* in, const clap::OutputEvents* out);
    // Main thread: false when room entries or more already wait.
    bool enqueue(uint16_t type, int32_t index, float value, uint32_t room);

    // How long the output rings on after the input stops, in frames; all ones for ever.
    uint32_t tailFrames() const;
    uint32_t paramCount() const;
    bool paramInfo(uint32_t index, clap::ParamInfo& info) const;
    bool paramValue(clap::Id id, double& value) const;
    bool saveState(const clap::OutputStream* stream) const;
    bool loadState(const clap::InputStream* stream);
    bool loadPreset(uint32_t kind, const char* location, const char* key);
    void valuesChangedOnMain();

    void parameterChanged(int32_t index, float value) override;
    void programChanged(int32_t program) override;

    friend struct ClapCalls;

    clap::Plugin record_{};
    const clap::Host* host_;
    SweepPlugin core_;

    const clap::HostParams* hostParams_ = nullptr;
    const clap::HostTimerSupport* hostTimer_ = nullptr;
    const clap::HostPosixFdSupport* hostPosixFd_ = nullptr;
    const clap::HostGui* hostGui_ = nullptr;
    const clap::HostPresetLoad* hostPresetLoad_ = nullptr;
    const clap::HostTail* hostTail_ = nullptr;
    uint32_t reportedTail_ = 0;      // the audio thread's, after init
    uint32_t tailResonanceBits_ = 0; // the live Resonance reportedTail_ was worked out from

    std::atomic<bool> active_{false};
    double sampleRate_ = 44100.0;

    // Modulation amounts in normalised units, per parameter, until the host sends new ones.
    std::array<std::atomic<float>, kNumParams> modulation_{};
    std::atomic<bool> anyModulation_{false};
    std::array<float, kNumStages> reportedSweep_{};
    // A block's changes for the engine's pass; more run as further passes, each as exact.
    static constexpr int kMaxChanges = 128;
    std::array<SweepChange, kMaxChanges> changes_{};
    // The sweeps move at every sample; a host's display needs to hear of it a few dozen times a
    // second, not at every block.
    uint32_t framesSinceReport_ = 0;
    uint32_t reportInterval_ = 1470;

    // The editor's changes on their way to the host, main thread in, whichever thread the host
    // flushes or processes on out. A second drain arriving while one runs (a host that flushes
    // and processes at once) leaves the queue to the first rather than waiting.
    struct EditorEvent {
        uint16_t type; // a value or gesture event type
        int16_t index;
        float value;
    };
    static constexpr uint32_t kQueueSize = 1024;
    std::array<EditorEvent, kQueueSize> queue_{};
    std::atomic<uint32_t> queueHead_{0}; // next to write, main thread only
    std::atomic<uint32_t> queueTail_{0}; // next to read, the drainer only
    std::atomic_flag draining_ = ATOMIC_FLAG_INIT;
    // Rows whose value could not be queued; their current value goes out at the next drain.
    std::array<std::atomic<bool>, kNumParams> resend_{};
    std::atomic<bool> anyResend_{false};
    // The host is to re-read every value at its next main-thread callback.
    std::atomic<bool> rescanPending_{false};
    // Main thread only: the rows whose drag began while the queue was full.
    std::array<bool, kNumParams> gestureDropped_{};

    SweepClapEditor* editor_ = nullptr; // owned; made at init where the editor is built
    std::atomic<bool> editorRefreshed_{false};
};
