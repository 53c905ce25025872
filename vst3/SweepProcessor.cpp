#include "SweepProcessor.h"

#include "Vst3Parameters.h"
#include "plugin/SweepState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace swirlvst3 {

using namespace vst3;

namespace {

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
    }
    active = state != 0;
    return kResultOk;
}

tresult SweepProcessor::setState(IBStream* state) {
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
    return kResultOk;
}

tresult SweepProcessor::setProcessing(TBool) {
    return kResultOk;
}

uint32 SweepProcessor::getTailSamples() {
    return tailFrames(plugin.parameter(kResonance));
}

bool SweepProcessor::loadCursor(Cursor& c) {
    while (c.next < c.count) {
        int32 offset = 0;
        ParamValue value = 0.0;
        if (c.queue->getPoint(c.next, offset, value) == kResultOk) {
            c.offset = offset;
            c.value = value;
            return true;
        }
        ++c.next;
    }
    return false;
}

void SweepProcessor::apply(ParamID id, ParamValue value) {
    if (!std::isfinite(value)) return;
    value = std::clamp(value, 0.0, 1.0);
    if (id < static_cast<ParamID>(kNumParams))
        plugin.setParameter(static_cast<int32_t>(id), static_cast<float>(value));
    else if (id == kProgramId)
        plugin.selectProgram(normalizedToProgram(value));
    else if (id == kBypassId)
        bypass = value >= 0.5;
}

void SweepProcessor::render(const float* const* in, float* const* out, int32 from, int32 to) {
    if (to <= from) return;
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
    if (in[0] && in[1] && out[0] && out[1]) {
        const float* i2[2] = {in[0] + from, in[1] + from};
        float* o2[2] = {out[0] + from, out[1] + from};
        plugin.process(i2, o2, to - from, true);
        return;
    }
    // Silence for a missing input, nowhere for a missing output.
    for (int32 done = from; done < to;) {
        const int32 n = std::min(to - done, kSliceFrames);
        const float* i2[2];
        float* o2[2];
        for (int c = 0; c < 2; ++c) {
            i2[c] = in[c] ? in[c] + done : silence.data();
            o2[c] = out[c] ? out[c] + done : discard[c].data();
        }
        plugin.process(i2, o2, n, true);
        done += n;
    }
}

void SweepProcessor::reportSweeps(IParameterChanges* changes, int32 frames) {
    if (!changes) return;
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

tresult SweepProcessor::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32) return kInvalidArgument;
    const int32 frames = std::max(data.numSamples, 0);

    int cursorCount = 0;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        for (int32 q = 0; q < queues && cursorCount < kMaxCursors; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (!queue) continue;
            Cursor& c = cursors[static_cast<std::size_t>(cursorCount)];
            c = Cursor{queue, queue->getParameterId(), queue->getPointCount(), 0, 0, 0.0};
            if (isKnownParameter(c.id) && c.id < kFirstSweepId && loadCursor(c)) ++cursorCount;
        }
    }

    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    if (data.numInputs > 0 && data.inputs && data.inputs[0].channelBuffers32)
        for (int c = 0; c < std::min(data.inputs[0].numChannels, 2); ++c)
            in[c] = data.inputs[0].channelBuffers32[c];
    if (data.numOutputs > 0 && data.outputs && data.outputs[0].channelBuffers32) {
        for (int c = 0; c < std::min(data.outputs[0].numChannels, 2); ++c)
            out[c] = data.outputs[0].channelBuffers32[c];
        data.outputs[0].silenceFlags = 0;
    }
    // With nowhere to put the sound, only the parameters move.
    const bool audio = out[0] || out[1];

    // Each point applies at its offset, between two pieces of the block, as a VST 2 host's
    // change between two blocks would. Points before the last applied one apply at once.
    int32 done = 0;
    for (;;) {
        int32 next = frames;
        for (int i = 0; i < cursorCount; ++i) {
            const Cursor& c = cursors[static_cast<std::size_t>(i)];
            if (c.next < c.count) next = std::min(next, std::max(c.offset, done));
        }
        if (audio) render(in, out, done, next);
        done = next;
        bool any = false;
        for (int i = 0; i < cursorCount; ++i) {
            Cursor& c = cursors[static_cast<std::size_t>(i)];
            while (c.next < c.count && c.offset <= done) {
                apply(c.id, c.value);
                ++c.next;
                loadCursor(c);
            }
            any = any || c.next < c.count;
        }
        if (!any) {
            if (audio) render(in, out, done, frames);
            break;
        }
        if (done >= frames) {
            // Points past the block's end: the block is over, they take effect for the next.
            for (int i = 0; i < cursorCount; ++i) {
                Cursor& c = cursors[static_cast<std::size_t>(i)];
                for (; c.next < c.count; ++c.next)
                    if (loadCursor(c)) apply(c.id, c.value);
            }
            break;
        }
    }

    reportSweeps(data.outputParameterChanges, frames);
    return kResultOk;
}

} // namespace swirlvst3
