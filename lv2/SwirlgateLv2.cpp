// The effect as an LV2 plug-in: the same engine as the VST 2 module, fed from the ports.
#include "Lv2Defaults.h"
#include "Lv2Ports.h"
#include "dsp/SweepEngine.h"

#include <lv2/core/lv2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

// With an audio port left unconnected the block is run in slices through these buffers.
constexpr uint32_t kSliceFrames = 256;
// The engine counts frames in a signed 32-bit integer.
constexpr uint32_t kMaxEngineFrames = 1u << 30;

uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

class SweepLv2Plugin {
public:
    SweepLv2Plugin() {
        for (int32_t i = 0; i < kNumParams; ++i) {
            values[i].store(kLv2PortDefaults[i], relaxed);
            park(i);
        }
        for (int s = 0; s < kNumStages; ++s)
            positions[s] = &unheard[s];
        activate();
    }

    void connect(uint32_t port, void* data) {
        if (port < kPortFirstControl) {
            if (port < kPortOutLeft)
                audioIn[port] = static_cast<const float*>(data);
            else
                audioOut[port - kPortOutLeft] = static_cast<float*>(data);
        } else if (port < kPortFirstPosition) {
            const auto i = static_cast<int32_t>(port - kPortFirstControl);
            if (!data)
                park(i);
            else if (controls[i] != data)
                controls[i] = static_cast<const float*>(data);
            else
                return;
            layoutKnown = false;
        } else if (port < kNumPorts) {
            const uint32_t s = port - kPortFirstPosition;
            positions[s] = data ? static_cast<float*>(data) : &unheard[s];
        }
    }

    // A fresh start, as the format asks of activation: empty filters, every sweep heading up
    // from where its Filter input says, and every input read again.
    void activate() {
        engine.clearMemory();
        engine.turnSweepsUp();
        inputsSeen = false;
    }

    void run(uint32_t frames) {
        takeControls();
        if (frames != 0 && frames <= kMaxEngineFrames && audioIn[0] && audioIn[1] && audioOut[0] &&
            audioOut[1]) {
            const float* in[2] = {audioIn[0], audioIn[1]};
            float* out[2] = {audioOut[0], audioOut[1]};
            engine.process(values, in, out, static_cast<int32_t>(frames), true);
        } else {
            runUnusual(frames);
        }
        for (int s = 0; s < kNumStages; ++s)
            *positions[s] = values[kFilter1 + s].load(relaxed);
    }

private:
    // A control input reaches the engine only when it changes, as a host's parameter change
    // reaches the VST 2 module: so the sweeps go on from where they are, and Filter 1..4 move
    // them only when the host, a preset or the UI moves those inputs. Compared by bits, so a
    // NaN that stays is no change.
    void takeControls() {
        // The usual run, where nothing moved, in one pass without a branch per input.
        if (inputsSeen) {
            if (!layoutKnown) learnLayout();
            // Hosts that keep their ports' values in one array by port number hand over the
            // controls side by side: then they are compared in one go.
            if (sideBySide) {
                if (std::memcmp(controls[0], seenBits, sizeof seenBits) == 0) return;
            } else {
                uint32_t moved = 0;
                for (int32_t i = 0; i < kNumParams; ++i)
                    moved |= bitsOf(*controls[i]) ^ seenBits[i];
                if (moved == 0) return;
            }
        }
        takeMovedControls();
    }
    // Out of line, so that the usual run keeps a small frame.
    [[gnu::noinline]] void takeMovedControls() {
        for (int32_t i = 0; i < kNumParams; ++i) {
            if (controls[i] == &parked[i]) continue;
            const float v = *controls[i];
            const uint32_t bits = bitsOf(v);
            if (inputsSeen && bits == seenBits[i]) continue;
            seenBits[i] = bits;
            values[i].store(v, relaxed);
        }
        inputsSeen = true;
    }

    // An empty run, a run longer than the engine counts, or one with audio ports missing.
    [[gnu::noinline]] void runUnusual(uint32_t frames) {
        if (frames == 0) {
            // The engine still does its block start (Lfo-Add floored), as for an empty VST 2
            // block.
            engine.process(values, nullptr, nullptr, 0, true);
        } else if (audioIn[0] && audioIn[1] && audioOut[0] && audioOut[1]) {
            for (uint32_t done = 0; done < frames;) {
                const uint32_t n = std::min(frames - done, kMaxEngineFrames);
                const float* in[2] = {audioIn[0] + done, audioIn[1] + done};
                float* out[2] = {audioOut[0] + done, audioOut[1] + done};
                engine.process(values, in, out, static_cast<int32_t>(n), true);
                done += n;
            }
        } else {
            runWithMissingAudio(frames);
        }
    }

    void learnLayout() {
        sideBySide = true;
        for (int32_t i = 1; i < kNumParams; ++i)
            sideBySide = sideBySide && controls[i] == controls[0] + i;
        layoutKnown = true;
    }

    // An input the host has not connected reads a value of its own that always equals the last
    // one seen, so that it never counts as moved.
    void park(int32_t i) {
        std::memcpy(&parked[i], &seenBits[i], sizeof parked[i]);
        controls[i] = &parked[i];
    }

    // Silence for a missing input, nowhere for a missing output; the sound of the connected
    // ports is what it would be with all of them there.
    void runWithMissingAudio(uint32_t frames) {
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, kSliceFrames);
            const float* in[2];
            float* out[2];
            for (int c = 0; c < 2; ++c) {
                in[c] = audioIn[c] ? audioIn[c] + done : silence.data();
                out[c] = audioOut[c] ? audioOut[c] + done : discard[c].data();
            }
            engine.process(values, in, out, static_cast<int32_t>(n), true);
            done += n;
        }
    }

    SweepEngine engine;
    LiveValues values{};
    const float* audioIn[2] = {};
    float* audioOut[2] = {};
    const float* controls[kNumParams] = {};
    float* positions[kNumStages] = {};
    uint32_t seenBits[kNumParams] = {};
    float parked[kNumParams] = {};
    // Where the positions of output ports the host has not connected go.
    float unheard[kNumStages] = {};
    bool inputsSeen = false;
    // Whether the control inputs lie side by side, found out again after they are reconnected.
    bool layoutKnown = false;
    bool sideBySide = false;
    std::array<float, kSliceFrames> silence{};
    std::array<std::array<float, kSliceFrames>, 2> discard{};
};

SweepLv2Plugin* self(LV2_Handle h) {
    return static_cast<SweepLv2Plugin*>(h);
}

// The engine defines every speed per sample, so any rate will do, and no host feature is
// needed.
LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
    return new (std::nothrow) SweepLv2Plugin;
}

void connectPort(LV2_Handle h, uint32_t port, void* data) {
    self(h)->connect(port, data);
}
void activate(LV2_Handle h) {
    self(h)->activate();
}
void run(LV2_Handle h, uint32_t frames) {
    self(h)->run(frames);
}
void deactivate(LV2_Handle) {}
void cleanup(LV2_Handle h) {
    delete self(h);
}
const void* extensionData(const char*) {
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kLv2PluginUri, instantiate, connectPort, activate,
                                    run,           deactivate,  cleanup,     extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
