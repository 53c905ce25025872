// The battery's real-time watch, armed on the processor's process call: dense automation,
// program changes, bypass, reported sweeps, odd blocks and samples that are not numbers must
// get through without an allocation, lock, wait, sleep or I/O.
#include "RealtimeWatch.h"
#include "Signal.h"
#include "Vst3Rig.h"
#include "dsp/ParameterIndex.h"
#include "vst3/Vst3Parameters.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace swirlvst3;

// The watch brackets process alone: rtwatch_enter and rtwatch_leave sit directly around the call,
// so filling the queues and the assertions fall outside it. Findings are read after rtwatch_stop,
// and each recorded site becomes a failure of its own.
TEST(Vst3Realtime, ProcessMakesNoForbiddenCall) {
    if (!rtwatch_available()) GTEST_SKIP() << "the sanitizers own malloc; run the release build";
    Vst3Rig rig(true, 4096);
    ASSERT_TRUE(rig.ok());
    StereoSignal in(4096);
    // Every block reads from the start of these buffers, so the 333 and 4096 frame blocks meet
    // both bad samples, while those of 64 frames or fewer meet neither.
    in.left[100] = std::numeric_limits<float>::quiet_NaN();
    in.right[200] = std::numeric_limits<float>::infinity();
    std::vector<float> l(4096), r(4096);
    float* inPtr[2] = {in.left.data(), in.right.data()};
    float* outPtr[2] = {l.data(), r.data()};
    vst3::AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = inPtr;
    outBus.channelBuffers32 = outPtr;
    auto* changes = new vst3host::ParameterChanges(32, 128);
    auto* reported = new vst3host::ParameterChanges(32, 8);
    vst3::ProcessData data{};
    data.symbolicSampleSize = vst3::kSample32;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = reported;

    // The empty block gets no automation points, since the loop over at never runs, but its
    // program and bypass changes still go in at offset 0. A 4096 frame block gets 64 points per
    // parameter, at 0, 64 and so on up to 4032.
    const int32_t blocks[] = {4096, 1, 0, 333, 64, 4096, 17};
    rtwatch_start();
    int round = 0;
    for (int32_t frames : blocks) {
        for (int pass = 0; pass < 3; ++pass, ++round) {
            changes->clear();
            reported->clear();
            // A point every 64 frames on every parameter, a program change and bypass.
            for (vst3::ParamID id = 0; id < kNumParams; ++id)
                for (int32_t at = 0; at < frames; at += 64)
                    changes->add(id, at,
                                 std::fmod(0.37 * (id + 1) + 0.011 * at + 0.1 * round, 1.0));
            // round runs on across the block sizes, from 0 to 20, so each block selects a new
            // program. pass starts again at each size, so bypass goes off, on, off there.
            changes->add(kProgramId, frames / 2, programToNormalized(round % 32));
            changes->add(kBypassId, frames / 3, pass == 1 ? 1.0 : 0.0);
            data.numSamples = frames;
            rtwatch_enter(RTWATCH_PROCESS);
            const vst3::tresult result = rig->processor()->process(data);
            rtwatch_leave();
            ASSERT_EQ(result, vst3::kResultOk);
        }
    }
    rtwatch_stop();
    changes->release();
    reported->release();
    // Without this check, a watch that never saw a process call would pass with an empty list of
    // sites.
    EXPECT_GT(rtwatch_watched(RTWATCH_PROCESS), 0u);
    for (int k = 0; k < rtwatch_sites(); ++k)
        if (const rtwatch_site* s = rtwatch_site_at(k))
            ADD_FAILURE() << s->count << " x " << s->function << " inside process";
    EXPECT_EQ(rtwatch_lost(), 0u);
}

} // namespace
