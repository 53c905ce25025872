// The effect's audio half in VST 3: buses, processing with sample-accurate automation, state,
// tail and latency. It owns a core of its own and knows the controller only through the host.
#pragma once

#include "Connection.h"
#include "platform/vst3/Unknown.h"
#include "platform/vst3/Vst.h"
#include "plugin/SweepPlugin.h"

#include <array>
#include <cstdint>

namespace swirlvst3 {

class SweepProcessor final
    : public vst3::Object<vst3::IComponent, vst3::IAudioProcessor,
                          vst3::IProcessContextRequirements, ConnectionPoint> {
public:
    SweepProcessor();

    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;

    vst3::tresult VST3_API initialize(vst3::FUnknown* context) override;
    vst3::tresult VST3_API terminate() override;

    vst3::tresult VST3_API getControllerClassId(vst3::TUID classId) override;
    vst3::tresult VST3_API setIoMode(vst3::IoMode mode) override;
    vst3::int32 VST3_API getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult VST3_API getBusInfo(vst3::MediaType type, vst3::BusDirection dir,
                                      vst3::int32 index, vst3::BusInfo& bus) override;
    vst3::tresult VST3_API getRoutingInfo(vst3::RoutingInfo& inInfo,
                                          vst3::RoutingInfo& outInfo) override;
    vst3::tresult VST3_API activateBus(vst3::MediaType type, vst3::BusDirection dir,
                                       vst3::int32 index, vst3::TBool state) override;
    vst3::tresult VST3_API setActive(vst3::TBool state) override;
    vst3::tresult VST3_API setState(vst3::IBStream* state) override;
    vst3::tresult VST3_API getState(vst3::IBStream* state) override;

    vst3::tresult VST3_API setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                              vst3::SpeakerArrangement* outputs,
                                              vst3::int32 numOuts) override;
    vst3::tresult VST3_API getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                             vst3::SpeakerArrangement& arr) override;
    vst3::tresult VST3_API canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    // Zero tells the host that it need not delay other tracks to line up with this one.
    vst3::uint32 VST3_API getLatencySamples() override { return 0; }
    vst3::tresult VST3_API setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult VST3_API setProcessing(vst3::TBool state) override;
    vst3::tresult VST3_API process(vst3::ProcessData& data) override;
    vst3::uint32 VST3_API getTailSamples() override;

    // No flags, as process() does not read the host's process context.
    vst3::uint32 VST3_API getProcessContextRequirements() override { return 0; }

    // Refers into this object, so it must not be used after the processor is gone.
    SweepPlugin& core() { return plugin; }

private:
    // One host queue being walked through a block.
    struct Cursor {
        // Borrowed from the host without taking a reference; good only within the process() call
        // that set it.
        vst3::IParamValueQueue* queue;
        vst3::ParamID id;
        vst3::int32 count;
        // Index of the loaded point; the cursor has work left only while this is below count.
        vst3::int32 next;
        vst3::int32 offset; // of the point at next
        // As the host gave it; apply() does the checking and clamping.
        vst3::ParamValue value;
    };
    // More queues than parameters only come from a host that repeats one; the rest wait.
    static constexpr int kMaxCursors = 32;
    static constexpr vst3::int32 kSliceFrames = 256;
    // Points the engine takes in one pass; more run as further passes, each as exact.
    static constexpr int kMaxChanges = 128;

    // The block being walked: its buffers, where the piece being listed starts, the frame of
    // the points being taken and the changes listed so far.
    struct Walk {
        const float* in[2];
        float* out[2];
        vst3::int32 frames;
        vst3::int32 done;
        vst3::int32 at;
        int listed;
        bool audio; // somewhere to put the sound
        bool whole; // both inputs and both outputs
    };

    bool loadCursor(Cursor& c);
    bool plain(vst3::ParamID id, const vst3::ParamValue& value) const;
    // A block that is not the usual one: with points, bypass, or buffers missing.
    void walkBlock(vst3::IParameterChanges* queues, vst3::int32 queueCount, vst3::int32 frames);
    // Takes the block's points queue by queue, listing them for the engine in frame order.
    void walkQueues(vst3::IParameterChanges* queues, vst3::int32 queueCount);
    // A point at walk.at the usual path does not take: a program, bypass, a value that is no
    // number or out of range, a full list, a block without sound or with bypass on.
    void take(vst3::ParamID id, vst3::ParamValue value);
    // Runs the listed changes up to `to` and starts a new piece there.
    void runTo(vst3::int32 to);
    void apply(vst3::ParamID id, vst3::ParamValue value);
    // Frames [from, to) with the changes listed for them, their frames counted from `from`.
    void render(vst3::int32 from, vst3::int32 to, int changeCount);
    void reportSweeps(vst3::IParameterChanges* changes, vst3::int32 frames);
    void forgetReported(int32_t index);

    SweepPlugin plugin;
    bool bypass = false;
    bool active = false;
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 1024, 44100.0};
    std::array<uint32_t, kNumStages> reportedBits{};
    bool reportedAny = false;
    // The sweeps move at every sample; a host's display needs to hear of it a few dozen times a
    // second, not at every block.
    uint32_t framesSinceReport = 0;
    uint32_t reportInterval = 1470;
    Walk walk{};
    // Ids below it are parameters a point of which is only recorded and listed: every
    // parameter while there is sound, bypass is off and the block has frames, else none.
    vst3::ParamID plainBelow = 0;
    std::array<Cursor, kMaxCursors> cursors{};
    std::array<SweepChange, kMaxChanges> changes{};
    // Must stay all zeros, since it is fed to the core as input.
    std::array<float, kSliceFrames> silence{};
    // Takes the core's output for channels the host gave no buffer; the contents are not used.
    std::array<std::array<float, kSliceFrames>, 2> discard{};
};

} // namespace swirlvst3
