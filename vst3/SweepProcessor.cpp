#include "SweepProcessor.h"

#include "Vst3Parameters.h"
#include "plugin/SweepState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace swirlvst3 {

using namespace vst3;

namespace {

// Compares floats by exact bits: a NaN then equals itself, where == would make it look changed in
// every block.
uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

SweepProcessor::SweepProcessor() {
    plugin.loadShippedPrograms();
}

tresult SweepProcessor::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (answer<FUnknown, IComponent>(iid, obj) || answer<IPluginBase, IComponent>(iid, obj) ||
        answer<IComponent>(iid, obj) || answer<IAudioProcessor>(iid, obj) ||
        answer<IProcessContextRequirements>(iid, obj) ||
        answer<IConnectionPoint, ConnectionPoint>(iid, obj))
        return kResultOk;
    return kNoInterface;
}

tresult SweepProcessor::initialize(FUnknown*) {
    return kResultOk;
}

tresult SweepProcessor::terminate() {
    active = false;
    dropPeer();
    return kResultOk;
}

tresult SweepProcessor::getControllerClassId(TUID classId) {
    if (!classId) return kInvalidArgument;
    std::memcpy(classId, kControllerCid.bytes, sizeof(TUID));
    return kResultOk;
}

tresult SweepProcessor::setIoMode(IoMode) {
    return kNotImplemented;
}

int32 SweepProcessor::getBusCount(MediaType type, BusDirection dir) {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult SweepProcessor::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    // Reset first, so that a field not set below does not keep what the host had in it.
    bus = BusInfo{};
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = 2;
    copyToUtf16(dir == kInput ? "Stereo In" : "Stereo Out", bus.name, 128);
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult SweepProcessor::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    return kNotImplemented;
}

// The on/off state is not used: process() goes by the buffers it is handed.
tresult SweepProcessor::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
    if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    return kResultOk;
}

// A fresh start: empty filters and every sweep heading up from where its Filter value is.
tresult SweepProcessor::setActive(TBool state) {
    if (state && !active) {
        plugin.engine().clearMemory();
        plugin.engine().turnSweepsUp();
        // A host that switches the effect off and on starts it afresh, as before an export:
        // the sweeps go back to where their Filter values put them, so the same session
        // renders the same however long it ran before.
        for (int s = 0; s < kNumStages; ++s)
            plugin.values()[kFilter1 + s].store(plugin.storedValue(kFilter1 + s),
                                                std::memory_order_relaxed);
        reportedAny = false; // the first block tells where the sweeps are
    }
    active = state != 0;
    return kResultOk;
}

tresult SweepProcessor::setState(IBStream* state) {
    // Loaded into a copy, so bypass changes only when the whole state was accepted.
    bool newBypass = bypass;
    const tresult result = loadComponentState(plugin, newBypass, state);
    if (result != kResultOk) return result;
    bypass = newBypass;
    reportedAny = false;
    return kResultOk;
}

tresult SweepProcessor::getState(IBStream* state) {
    if (!state) return kInvalidArgument;
    uint8_t bytes[kComponentStateBytes];
    const std::size_t size = saveComponentState(plugin, bypass, bytes, sizeof bytes);
    int32 written = 0;
    // A short write counts as failure, since loading checks the exact length and would turn a cut
    // state away.
    if (size == 0 || state->write(bytes, static_cast<int32>(size), &written) != kResultOk ||
        written != static_cast<int32>(size))
        return kInternalError;
    return kResultOk;
}

// Only one stereo bus each way; whatever else is asked, the buses stay stereo.
tresult SweepProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                           SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns == 1 && numOuts == 1 && inputs && outputs && inputs[0] == kArrStereo &&
        outputs[0] == kArrStereo)
        return kResultTrue;
    return kResultFalse;
}

tresult SweepProcessor::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
    arr = kArrStereo;
    return kResultOk;
}

tresult SweepProcessor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult SweepProcessor::setupProcessing(ProcessSetup& newSetup) {
    if (newSetup.symbolicSampleSize != kSample32 || newSetup.maxSamplesPerBlock <= 0 ||
        !(newSetup.sampleRate > 0.0) || !std::isfinite(newSetup.sampleRate))
        return kInvalidArgument;
    setup = newSetup;
    reportInterval = static_cast<uint32_t>(std::clamp(setup.sampleRate / 30.0, 1.0, 1e6));
    return kResultOk;
}

tresult SweepProcessor::setProcessing(TBool) {
    return kResultOk;
}

uint32 SweepProcessor::getTailSamples() {
    // Follows the resonance of the moment, so the answer can change between calls.
    return tailFrames(plugin.parameter(kResonance));
}

// Inline, as forgetReported: the walk calls them at every point of every queue.
[[gnu::always_inline]] inline bool SweepProcessor::loadCursor(Cursor& c) {
    // Straight into the cursor: what a failed call leaves there is never read, since the next
    // point's call overwrites it or the cursor is done.
    for (; c.next < c.count; ++c.next)
        if (c.queue->getPoint(c.next, c.offset, c.value) == kResultOk) return true;
    return false;
}

void SweepProcessor::apply(ParamID id, ParamValue value) {
    // Tested before the clamp, which would not turn a NaN into a number in range. Infinities are
    // dropped too, not clamped.
    if (!std::isfinite(value)) return;
    value = std::clamp(value, 0.0, 1.0);
    // IDs 0 to 13 go to the core, 14 picks a program, 15 switches bypass from 0.5 up; other IDs do
    // nothing.
    if (id < static_cast<ParamID>(kNumParams))
        plugin.setParameter(static_cast<int32_t>(id), static_cast<float>(value));
    else if (id == kProgramId)
        plugin.selectProgram(normalizedToProgram(value));
    else if (id == kBypassId)
        bypass = value >= 0.5;
}

void SweepProcessor::render(int32 from, int32 to, int changeCount) {
    const float* const* in = walk.in;
    float* const* out = walk.out;
    if (to <= from) {
        // No frame to run them over: the values as a block split there would leave them.
        for (int k = 0; k < changeCount; ++k)
            if (isParameterIndex(changes[k].index))
                plugin.values()[changes[k].index].store(changes[k].value,
                                                        std::memory_order_relaxed);
        return;
    }
    if (bypass) {
        for (int c = 0; c < 2; ++c) {
            if (!out[c]) continue;
            if (!in[c])
                std::fill(out[c] + from, out[c] + to, 0.0f);
            else if (in[c] != out[c])
                std::memmove(out[c] + from, in[c] + from,
                             static_cast<std::size_t>(to - from) * sizeof(float));
        }
        return;
    }
    if (walk.whole) {
        const float* i2[2] = {in[0] + from, in[1] + from};
        float* o2[2] = {out[0] + from, out[1] + from};
        plugin.process(i2, o2, to - from, true, changes.data(), changeCount);
        return;
    }
    // Silence for a missing input, nowhere for a missing output; each slice takes the changes
    // that fall within it, counted from its own start.
    int k = 0;
    for (int32 done = from; done < to;) {
        const int32 n = std::min(to - done, kSliceFrames);
        const float* i2[2];
        float* o2[2];
        for (int c = 0; c < 2; ++c) {
            i2[c] = in[c] ? in[c] + done : silence.data();
            o2[c] = out[c] ? out[c] + done : discard[c].data();
        }
        const int first = k;
        for (; k < changeCount && (changes[k].frame < done + n - from || done + n == to); ++k)
            changes[k].frame -= done - from;
        plugin.process(i2, o2, n, true, changes.data() + first, k - first);
        done += n;
    }
}

void SweepProcessor::runTo(int32 to) {
    if (walk.audio) render(walk.done, to, walk.listed);
    walk.listed = 0;
    walk.done = std::max(walk.done, to);
}

// Out of line: the walk's loops stay small for the usual point.
[[gnu::noinline]] void SweepProcessor::take(ParamID id, ParamValue value) {
    const bool finite = std::isfinite(value);
    const int32 at = walk.at;
    if (walk.audio && !bypass && at < walk.frames &&
        (id < static_cast<ParamID>(kNumParams) || !finite)) {
        if (walk.listed == kMaxChanges) runTo(at);
        // A value that is no number changes nothing, but ends a piece as it always has.
        const float v = finite ? static_cast<float>(std::clamp(value, 0.0, 1.0)) : 0.0f;
        const int32_t index = finite ? static_cast<int32_t>(id) : -1;
        if (finite) plugin.recordParameter(index, v);
        forgetReported(index);
        changes[static_cast<std::size_t>(walk.listed++)] = {at - walk.done, index, v};
    } else {
        runTo(std::min(at, walk.frames));
        apply(id, value);
        if (id < static_cast<ParamID>(kNumParams)) forgetReported(static_cast<int32_t>(id));
    }
    plainBelow = walk.audio && !bypass && walk.frames > 0 ? static_cast<ParamID>(kNumParams) : 0;
}

// The controller shows a position the host sets until the processor next reports, which must
// then tell where the sweep is even if it was there at the last report.
[[gnu::always_inline]] inline void SweepProcessor::forgetReported(int32_t index) {
    if (static_cast<uint32_t>(index - kFilter1) < static_cast<uint32_t>(kNumStages))
        reportedBits[static_cast<std::size_t>(index - kFilter1)] = ~0u;
}

void SweepProcessor::reportSweeps(IParameterChanges* changes, int32 frames) {
    // What is left over keeps the rate whatever the block size divides into the interval.
    framesSinceReport = reportedAny ? (framesSinceReport - reportInterval) % reportInterval : 0;
    for (int32 s = 0; s < kNumStages; ++s) {
        const float pos = plugin.parameter(kFilter1 + s);
        if (reportedAny && bitsOf(pos) == reportedBits[static_cast<std::size_t>(s)]) continue;
        int32 index = 0;
        const ParamID id = kFirstSweepId + static_cast<ParamID>(s);
        IParamValueQueue* queue = changes->addParameterData(id, index);
        if (!queue) continue;
        int32 point = 0;
        if (queue->addPoint(std::max(frames - 1, 0), pos, point) == kResultOk)
            reportedBits[static_cast<std::size_t>(s)] = bitsOf(pos);
    }
    reportedAny = true;
}

// A parameter's number in a block with sound and bypass off: only recorded and listed.
[[gnu::always_inline]] inline bool SweepProcessor::plain(ParamID id,
                                                         const ParamValue& value) const {
    // +0.0 to 1.0 are the doubles whose bits lie at or below 1.0's; negatives and non-numbers
    // lie above.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (id >= plainBelow || bits > 0x3ff0000000000000u) return false;
    // plainBelow is no more than the parameter count, which spares the recording its check.
    if (id >= static_cast<ParamID>(kNumParams)) __builtin_unreachable();
    return true;
}

void SweepProcessor::walkQueues(IParameterChanges* queues, int32 queueCount) {
    // Points at the block's first frame are what the engine would store before it starts, so
    // they are stored here as the queues are read, and only later points become cursors.
    const int32 frames = walk.frames;
    int cursorCount = 0;
    int32 next = frames;
    // The processor has no listener to tell; a program point, taken the general way, makes the
    // next points go into the program it selects.
    SweepPlugin::Recorder program = plugin.recorder();
    for (int32 q = 0, taken = 0; q < queueCount && taken < kMaxCursors; ++q) {
        IParamValueQueue* queue = queues->getParameterData(q);
        if (!queue) continue;
        const ParamID id = queue->getParameterId();
        // Below the sweeps is every parameter, the program and bypass.
        if (id >= kFirstSweepId) continue;
        const int32 count = queue->getPointCount();
        int32 k = 0, offset;
        ParamValue value;
        // What a failed call leaves in offset and value is never read: the next point's call
        // overwrites them, or the queue is done.
        while (k < count && queue->getPoint(k, offset, value) != kResultOk)
            ++k;
        if (k >= count) continue;
        ++taken;
        while (offset <= 0) {
            if (plain(id, value)) {
                const auto index = static_cast<int32_t>(id);
                const auto v = static_cast<float>(value);
                program.record(index, v);
                plugin.values()[index].store(v, std::memory_order_relaxed);
                forgetReported(index);
            } else {
                take(id, value);
                program = plugin.recorder();
            }
            do
                ++k;
            while (k < count && queue->getPoint(k, offset, value) != kResultOk);
            if (k >= count) break;
        }
        if (k >= count) continue;
        cursors[static_cast<std::size_t>(cursorCount++)] = {queue, id, count, k, offset, value};
        next = std::min(next, offset);
    }

    // A cursor's point at the frame the walk is at; false once the cursor is spent, which then
    // sits beyond every frame.
    const auto takePoint = [&](Cursor& c) {
        if (plain(c.id, c.value) && walk.listed < kMaxChanges) {
            const auto index = static_cast<int32_t>(c.id);
            const auto v = static_cast<float>(c.value);
            program.record(index, v);
            forgetReported(index);
            changes[static_cast<std::size_t>(walk.listed++)] = {walk.at - walk.done, index, v};
        } else {
            take(c.id, c.value);
            program = plugin.recorder();
        }
        ++c.next;
        if (loadCursor(c)) return true;
        c.offset = std::numeric_limits<int32>::max();
        return false;
    };
    if (cursorCount == 1) {
        // One parameter moving within the block, the usual automation: its points in their
        // order, each where its frame puts it or, before the one ahead of it, where that one did.
        Cursor& c = cursors[0];
        for (walk.at = next; walk.at < frames && takePoint(c);)
            walk.at = std::max(walk.at, c.offset);
    } else {
        // Round by round the next frame with points, and the points there queue by queue; each
        // round finds the frame of the next as it goes.
        for (walk.at = next; walk.at < frames; walk.at = next) {
            const int32 at = walk.at;
            next = frames;
            for (Cursor *c = cursors.data(), *end = c + cursorCount; c != end; ++c) {
                if (c->offset <= at)
                    while (takePoint(*c) && c->offset <= at) {
                    }
                next = std::min(next, c->offset);
            }
        }
    }
    walk.at = frames;
    // Points past the block's end: the block is over, they take effect for the next.
    for (int i = 0; i < cursorCount; ++i)
        for (Cursor& c = cursors[static_cast<std::size_t>(i)];
             c.next < c.count && c.offset <= walk.at; ++c.next, loadCursor(c))
            take(c.id, c.value);
    for (int i = 0; i < cursorCount; ++i)
        for (Cursor& c = cursors[static_cast<std::size_t>(i)]; c.next < c.count;
             ++c.next, loadCursor(c))
            take(c.id, c.value);
}

// Out of line: a block with points, without sound, with bypass on or with a buffer missing.
[[gnu::noinline]] void SweepProcessor::walkBlock(IParameterChanges* queues, int32 queueCount,
                                                 int32 frames) {
    walk.audio = walk.out[0] || walk.out[1];
    walk.whole = walk.in[0] && walk.in[1] && walk.out[0] && walk.out[1];
    walk.frames = frames;
    walk.done = walk.at = 0;
    walk.listed = 0;
    plainBelow = walk.audio && !bypass && frames > 0 ? static_cast<ParamID>(kNumParams) : 0;
    if (queueCount > 0) walkQueues(queues, queueCount);
    // Mostly one piece from the first frame, straight from the host's buffers.
    if (walk.done == 0 && frames > 0 && walk.whole && !bypass)
        plugin.process(walk.in, walk.out, frames, true, changes.data(), walk.listed);
    else
        runTo(frames);
}

tresult SweepProcessor::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32) return kInvalidArgument;
    const int32 frames = std::max(data.numSamples, 0);

    walk.in[0] = walk.in[1] = nullptr;
    walk.out[0] = walk.out[1] = nullptr;
    if (data.numInputs > 0 && data.inputs && data.inputs[0].channelBuffers32)
        for (int c = 0; c < std::min(data.inputs[0].numChannels, 2); ++c)
            walk.in[c] = data.inputs[0].channelBuffers32[c];
    if (data.numOutputs > 0 && data.outputs && data.outputs[0].channelBuffers32) {
        for (int c = 0; c < std::min(data.outputs[0].numChannels, 2); ++c)
            walk.out[c] = data.outputs[0].channelBuffers32[c];
        data.outputs[0].silenceFlags = 0;
    }

    // Each point applies at its offset, as a VST 2 host's change between two pieces of the
    // block would, and the engine takes the points of a piece in one pass. A point before the
    // last one taken applies where that one did. Programs and bypass end a piece, and with
    // bypass on or nowhere for the sound the points only set their values.
    IParameterChanges* queues = data.inputParameterChanges;
    const int32 queueCount = queues ? queues->getParameterCount() : 0;
    // The usual block: no point, stereo in and out, bypass off.
    if (queueCount <= 0 && frames > 0 && !bypass && walk.in[0] && walk.in[1] && walk.out[0] &&
        walk.out[1])
        plugin.process(walk.in, walk.out, frames, true);
    else
        walkBlock(queues, queueCount, frames);

    // Most blocks are between two reports.
    if (framesSinceReport < reportInterval) framesSinceReport += static_cast<uint32_t>(frames);
    if (data.outputParameterChanges && (!reportedAny || framesSinceReport >= reportInterval))
        reportSweeps(data.outputParameterChanges, frames);
    return kResultOk;
}

} // namespace swirlvst3
