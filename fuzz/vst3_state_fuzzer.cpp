// libFuzzer target for the VST 3 component's setState: any bytes, delivered whole or a few at a
// time, into a processor and its controller. The sanitizers catch every bad read; the checks
// below catch a load that is refused yet changes something, or is taken yet does not hold.
#include "Vst3Host.h"
#include "vst3/SweepController.h"
#include "vst3/SweepProcessor.h"
#include "vst3/Vst3Parameters.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes saved(swirlvst3::SweepProcessor& p) {
    auto* stream = new vst3host::MemoryStream;
    if (p.getState(stream) != vst3::kResultOk) std::abort();
    Bytes out = stream->bytes();
    stream->release();
    return out;
}

vst3::tresult load(vst3::IBStream* (*make)(const Bytes&, vst3::int32), const Bytes& bytes,
                   vst3::int32 chunk, swirlvst3::SweepProcessor& p, swirlvst3::SweepController& c,
                   vst3::tresult& controllerResult) {
    vst3::IBStream* s = make(bytes, chunk);
    const vst3::tresult r = p.setState(s);
    s->release();
    s = make(bytes, chunk);
    controllerResult = c.setComponentState(s);
    s->release();
    return r;
}

vst3::IBStream* makeStream(const Bytes& bytes, vst3::int32 chunk) {
    auto* s = new vst3host::MemoryStream(bytes);
    s->readLimit = chunk;
    return s;
}

// One pair for every input, as a project may load one state over another.
swirlvst3::SweepProcessor* processor = nullptr;
swirlvst3::SweepController* controller = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (!processor) {
        processor = new swirlvst3::SweepProcessor;
        controller = new swirlvst3::SweepController;
        processor->setActive(1);
    }
    if (size == 0) return 0;
    // The first byte says how many bytes the host's stream gives per read.
    const vst3::int32 chunk = data[0] == 0 ? (1 << 30) : data[0];
    const Bytes bytes(data + 1, data + size);

    const Bytes before = saved(*processor);
    vst3::tresult controllerResult = vst3::kResultOk;
    const vst3::tresult r =
        load(makeStream, bytes, chunk, *processor, *controller, controllerResult);
    // Processor and controller judge a state alike.
    if ((r == vst3::kResultOk) != (controllerResult == vst3::kResultOk)) std::abort();
    const Bytes after = saved(*processor);
    if (r != vst3::kResultOk) {
        if (after != before) std::abort();
    } else {
        // What was taken saves as it came.
        if (after != bytes && Bytes(after.begin(), after.begin() + kSweepStateBytes) != bytes)
            std::abort();
        for (vst3::ParamID id = 0; id < swirlvst3::kFirstSweepId; ++id) {
            const double v = controller->getParamNormalized(id);
            if (!(v >= 0.0 && v <= 1.0)) std::abort();
        }
    }
    // Whatever is loaded, the sound stays numbers.
    float inL[64], inR[64], outL[64], outR[64];
    for (int i = 0; i < 64; ++i)
        inL[i] = inR[i] = (i % 8 < 4) ? 0.5f : -0.5f;
    const float* in[2] = {inL, inR};
    float* out[2] = {outL, outR};
    processor->core().process(in, out, 64, true);
    for (int i = 0; i < 64; ++i)
        if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) std::abort();
    return 0;
}
