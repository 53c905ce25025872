/*
 * Processes audio up to each message's frame, applies the message through applyMidi, then carries
 * on, so samples before it keep the old settings and samples from that frame on get the new ones.
 */
#include "LiveProcessor.h"

#include "MidiMap.h"
#include "plugin/SweepPlugin.h"

#include <algorithm>

void applyMidi(SweepPlugin& core, const LiveMidiEvent& event) {
    if (event.size < 2) return;
    const uint8_t status = event.data[0] & 0xF0;
    if (status == 0xC0) {
        if (event.data[1] < kNumPrograms) core.selectProgram(event.data[1]);
    } else if (status == 0xB0 && event.size >= 3) {
        const int32_t parameter = parameterOfController(event.data[1]);
        if (parameter >= 0) core.setParameter(parameter, controllerValue(event.data[2]));
    }
}

void processLive(SweepPlugin& core, const float* const* inputs, float* const* outputs,
                 uint32_t frames, const LiveMidiEvent* events, uint32_t count) {
    uint32_t done = 0;
    auto runTo = [&](uint32_t to) {
        if (to <= done) return;
        const float* pieceIn[2] = {inputs[0] + done, inputs[1] + done};
        float* pieceOut[2] = {outputs[0] + done, outputs[1] + done};
        core.process(pieceIn, pieceOut, static_cast<int32_t>(to - done), true);
        done = to;
    };
    for (uint32_t e = 0; e < count; ++e) {
        // With 512 frames and messages at 100, 50 and 600, the pieces are 0-100 and 100-512: the
        // second message applies at 100, the third after the last sample.
        runTo(std::clamp(events[e].frame, done, frames));
        applyMidi(core, events[e]);
    }
    runTo(frames);
}
