// Hosts that call out of order, hand over nulls or interfaces we do not know, process before
// any setup, with no frames, without buffers or with non-finite samples: answered with the
// format's results, and never a crash or a sample that is not a number.
#include "Signal.h"
#include "Vst3Rig.h"
#include "VstTwin.h"
#include "dsp/ParameterIndex.h"
#include "vst3/Vst3Parameters.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

using namespace swirlvst3;
using namespace vst3;

// One block built by hand, so that every field can be what a careless host leaves in it.
struct Block {
    explicit Block(int32_t frames)
        : inL(frames, 0.25f), inR(frames, -0.25f), outL(frames, 9.0f), outR(frames, 9.0f) {
        inPtr[0] = inL.data();
        inPtr[1] = inR.data();
        outPtr[0] = outL.data();
        outPtr[1] = outR.data();
        in.numChannels = 2;
        in.channelBuffers32 = inPtr;
        out.numChannels = 2;
        out.channelBuffers32 = outPtr;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
    }
    bool outputsFinite() const {
        for (std::size_t i = 0; i < outL.size(); ++i)
            if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) return false;
        return true;
    }
    std::vector<float> inL, inR, outL, outR;
    float* inPtr[2];
    float* outPtr[2];
    AudioBusBuffers in{}, out{};
    ProcessData data{};
};

TEST(Vst3Misuse, InterfacesNullsAndForeignIdentifiers) {
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(rig->component()->queryInterface(IPlugView::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(rig->component()->queryInterface(nullptr, &obj), kNoInterface);
    EXPECT_EQ(rig->component()->queryInterface(IComponent::iid.bytes, nullptr), kInvalidArgument);
    EXPECT_EQ(rig->controller()->queryInterface(IAudioProcessor::iid.bytes, &obj), kNoInterface);

    IPluginFactory* f = rig.module().factory();
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->createInstance(kProcessorCid.bytes, IPlugView::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f->createInstance(IComponent::iid.bytes, IComponent::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(f->createInstance(nullptr, IComponent::iid.bytes, &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(kProcessorCid.bytes, IComponent::iid.bytes, nullptr),
              kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(2, nullptr), kInvalidArgument);
    PClassInfo info{};
    EXPECT_EQ(f->getClassInfo(-1, &info), kInvalidArgument);

    IEditController* c = rig->controller();
    ParameterInfo p{};
    EXPECT_EQ(c->getParameterInfo(-1, p), kInvalidArgument);
    EXPECT_EQ(c->getParameterInfo(kParameterCount, p), kInvalidArgument);
    EXPECT_EQ(c->getParamStringByValue(0, 0.5, nullptr), kInvalidArgument);
    String128 text{};
    EXPECT_EQ(c->getParamStringByValue(999, 0.5, text), kInvalidArgument);
    EXPECT_EQ(c->getParamStringByValue(0, std::numeric_limits<double>::quiet_NaN(), text),
              kResultOk);
    EXPECT_EQ(c->setParamNormalized(999, 0.5), kInvalidArgument);
    EXPECT_EQ(c->setParamNormalized(kResonance, std::numeric_limits<double>::infinity()),
              kInvalidArgument);
    ParamValue v = 0.0;
    EXPECT_EQ(c->getParamValueByString(0, nullptr, v), kResultFalse);
    EXPECT_EQ(c->createView("no such view"), nullptr);
    EXPECT_EQ(c->setComponentHandler(nullptr), kResultOk);

    Ptr<IUnitInfo> units = query<IUnitInfo>(c);
    ASSERT_TRUE(units);
    EXPECT_EQ(units->getProgramName(kProgramListId, 32, text), kInvalidArgument);
    EXPECT_EQ(units->getProgramName(kProgramListId + 1, 0, text), kInvalidArgument);
    EXPECT_EQ(units->getProgramName(kProgramListId, 0, nullptr), kInvalidArgument);
    UnitInfo unit{};
    EXPECT_EQ(units->getUnitInfo(1, unit), kInvalidArgument);

    IComponent* comp = rig->component();
    BusInfo bus{};
    EXPECT_EQ(comp->getBusInfo(kEvent, kInput, 0, bus), kInvalidArgument);
    EXPECT_EQ(comp->getBusInfo(kAudio, 7, 0, bus), kInvalidArgument);
    EXPECT_EQ(comp->activateBus(kAudio, kInput, 3, 1), kInvalidArgument);
    EXPECT_EQ(comp->getControllerClassId(nullptr), kInvalidArgument);
}

TEST(Vst3Misuse, SetupsThatCannotBeAreRefused) {
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    const ProcessSetup bad[] = {
        {kRealtime, kSample64, 512, 44100.0},      {kRealtime, kSample32, 0, 44100.0},
        {kRealtime, kSample32, 512, 0.0},          {kRealtime, kSample32, 512, -48000.0},
        {kRealtime, kSample32, 512, std::nan("")}, {kRealtime, kSample32, 512, HUGE_VAL}};
    for (ProcessSetup s : bad)
        EXPECT_EQ(rig->processor()->setupProcessing(s), kInvalidArgument) << s.sampleRate;
}

// Processing with no setup, no activation, after deactivation, or after terminate still runs
// and gives numbers; the host's order is its business.
TEST(Vst3Misuse, ProcessingInAnyOrder) {
    Vst3Rig rig(false);
    ASSERT_TRUE(rig.ok());
    Block b(300);
    EXPECT_EQ(rig->processor()->process(b.data), kResultOk);
    EXPECT_TRUE(b.outputsFinite());
    EXPECT_EQ(rig->component()->setActive(0), kResultOk);
    EXPECT_EQ(rig->component()->setActive(1), kResultOk);
    EXPECT_EQ(rig->component()->setActive(1), kResultOk);
    EXPECT_EQ(rig->processor()->setProcessing(0), kResultOk);
    EXPECT_EQ(rig->processor()->process(b.data), kResultOk);
    EXPECT_EQ(rig->component()->terminate(), kResultOk);
    EXPECT_EQ(rig->processor()->process(b.data), kResultOk);
    EXPECT_TRUE(b.outputsFinite());
    EXPECT_EQ(rig->component()->initialize(nullptr), kResultOk);
}

// Missing buses, channels and buffers: nothing is written where there is nowhere to write,
// and what is there gets the sound the channels that are there would have.
TEST(Vst3Misuse, BlocksWithoutBuffers) {
    struct Case {
        const char* what;
        std::function<void(Block&)> spoil;
        bool outputWritten;
    };
    const Case cases[] = {
        {"no buses at all",
         [](Block& b) {
             b.data.numInputs = b.data.numOutputs = 0;
             b.data.inputs = b.data.outputs = nullptr;
         },
         false},
        {"no input bus",
         [](Block& b) {
             b.data.numInputs = 0;
             b.data.inputs = nullptr;
         },
         true},
        {"input channels null", [](Block& b) { b.in.channelBuffers32 = nullptr; }, true},
        {"one input buffer null", [](Block& b) { b.inPtr[1] = nullptr; }, true},
        {"output channels null", [](Block& b) { b.out.channelBuffers32 = nullptr; }, false},
        {"no output channels", [](Block& b) { b.out.numChannels = 0; }, false},
        {"a mono output", [](Block& b) { b.out.numChannels = 1; }, true},
        {"negative frames", [](Block& b) { b.data.numSamples = -5; }, false},
        {"no frames", [](Block& b) { b.data.numSamples = 0; }, false},
    };
    for (const Case& c : cases) {
        Vst3Rig rig;
        ASSERT_TRUE(rig.ok());
        Block b(256);
        c.spoil(b);
        EXPECT_EQ(rig->processor()->process(b.data), kResultOk) << c.what;
        EXPECT_EQ(b.outL[0] != 9.0f, c.outputWritten) << c.what;
        if (c.outputWritten) {
            EXPECT_TRUE(std::isfinite(b.outL[255])) << c.what;
        }
    }
    Vst3Rig rig;
    ASSERT_TRUE(rig.ok());
    Block b(64);
    b.data.symbolicSampleSize = kSample64;
    EXPECT_EQ(rig->processor()->process(b.data), kInvalidArgument);
    EXPECT_EQ(b.outL[0], 9.0f);
}

// A block of no frames still moves the parameters, as hosts flush them that way.
TEST(Vst3Misuse, AnEmptyBlockFlushesParameters) {
    Vst3Rig rig;
    ASSERT_TRUE(rig.ok());
    rig->queueChange(kBypassId, 1.0);
    EXPECT_EQ(rig->process(nullptr, nullptr, 0), kResultOk);
    const StereoSignal in(128);
    std::vector<float> l(128), r(128);
    rig.run(in.left.data(), in.right.data(), l.data(), r.data(), 128);
    EXPECT_EQ(l, in.left);
}

// Queue points a host should not send: before the block, after it, out of order, not numbers.
// Numbers are applied where they fall inside the block (or at its end), the rest dropped.
TEST(Vst3Misuse, QueuePointsOutOfPlace) {
    Vst3Rig rig;
    ASSERT_TRUE(rig.ok());
    Vst3Rig twin;
    ASSERT_TRUE(twin.ok());
    const StereoSignal in(512);
    std::vector<float> l(512), r(512), tl(512), tr(512);
    auto* changes = new vst3host::ParameterChanges(4, 8);
    changes->add(kResonance, -40, 0.7);
    changes->add(kMix, 5000, 0.5);
    changes->add(kLfoFreq, 200, std::numeric_limits<double>::quiet_NaN());
    changes->add(kMaxFreq, 100, 3.0);
    Block b(512);
    b.inL = in.left;
    b.inR = in.right;
    b.data.inputParameterChanges = changes;
    EXPECT_EQ(rig->processor()->process(b.data), kResultOk);
    changes->release();
    // The same, as a careful host would have sent it.
    twin->queueChange(kResonance, 0.7, 0);
    twin->queueChange(kMaxFreq, 1.0, 100);
    twin.run(in.left.data(), in.right.data(), tl.data(), tr.data(), 512);
    EXPECT_EQ(firstDifference(b.outL, tl), -1);
    // The NaN changed nothing; Mix came after the block's end and holds from the next block.
    const auto saved = rig->state();
    auto stored = [&saved](int32_t index) {
        float v;
        std::memcpy(&v, &saved[16 + 24 + 4 * static_cast<std::size_t>(index)], sizeof v);
        return v;
    };
    EXPECT_EQ(stored(kLfoFreq), SweepPlugin::shippedProgram(0).value(kLfoFreq));
    EXPECT_EQ(stored(kMix), 0.5f);
    EXPECT_EQ(stored(kMaxFreq), 1.0f);
}

// Queues as a host hands them over, not as our host library keeps them: points in any order,
// several queues for one parameter, calls that fail. A failed call leaves a point at the
// block's first frame behind, which must never be read.
struct RawPoint {
    int32 offset;
    ParamValue value;
    bool fails = false;
};

class RawQueue final : public Object<IParamValueQueue> {
public:
    RawQueue(ParamID id, std::vector<RawPoint> points) : id_(id), points_(std::move(points)) {}
    tresult VST3_API queryInterface(const TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return kNoInterface;
    }
    ParamID VST3_API getParameterId() override { return id_; }
    int32 VST3_API getPointCount() override { return static_cast<int32>(points_.size()); }
    tresult VST3_API getPoint(int32 index, int32& offset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return kInvalidArgument;
        const RawPoint& p = points_[static_cast<std::size_t>(index)];
        offset = p.fails ? 0 : p.offset;
        value = p.fails ? 0.123 : p.value;
        return p.fails ? kResultFalse : kResultOk;
    }
    tresult VST3_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

private:
    ParamID id_;
    std::vector<RawPoint> points_;
};

class RawChanges final : public Object<IParameterChanges> {
public:
    explicit RawChanges(const std::vector<std::pair<ParamID, std::vector<RawPoint>>>& queues) {
        for (const auto& [id, points] : queues)
            queues_.emplace_back(new RawQueue(id, points));
    }
    ~RawChanges() override {
        for (RawQueue* q : queues_)
            q->release();
    }
    tresult VST3_API queryInterface(const TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return kNoInterface;
    }
    int32 VST3_API getParameterCount() override { return static_cast<int32>(queues_.size()); }
    IParamValueQueue* VST3_API getParameterData(int32 index) override {
        return index >= 0 && index < getParameterCount() ? queues_[static_cast<std::size_t>(index)]
                                                         : nullptr;
    }
    IParamValueQueue* VST3_API addParameterData(const ParamID&, int32&) override { return nullptr; }

private:
    std::vector<RawQueue*> queues_;
};

// Each point takes effect where it falls, or where the one its queue gave before it did if
// that was later; queues for one parameter at one frame in the order given. The same block as a
// careful host sends it (one queue a parameter, in order) sounds and stores the same.
TEST(Vst3Misuse, QueuesInAnyOrderSoundAsTheirCarefulForm) {
    struct Careful {
        ParamID id;
        int32 offset;
        ParamValue value;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<ParamID, std::vector<RawPoint>>> queues;
        std::vector<Careful> careful;
    };
    const Case cases[] = {
        {"a queue's points out of order",
         {{kMix, {{300, 0.2}, {100, 0.9}, {400, 0.5}}}},
         {{kMix, 300, 0.9}, {kMix, 400, 0.5}}},
        {"points at and before the first frame out of order",
         {{kMinFreq, {{0, 0.4}, {-10, 0.6}, {30, 0.2}}}, {kLfoAdd1, {{-5, 0.374}}}},
         {{kMinFreq, 0, 0.6}, {kMinFreq, 30, 0.2}, {kLfoAdd1, 0, 0.374}}},
        {"two queues for one parameter interleave",
         {{kResonance, {{50, 0.3}, {200, 0.7}}},
          {kLfoFreq, {{0, 0.8}}},
          {kResonance, {{100, 0.9}, {200, 0.1}}}},
         {{kLfoFreq, 0, 0.8},
          {kResonance, 50, 0.3},
          {kResonance, 100, 0.9},
          {kResonance, 200, 0.1}}},
        {"two queues for one parameter at the first frame",
         {{kNumFilter, {{0, 1.0}}}, {kNumFilter, {{0, 0.0}, {128, 0.7}}}},
         {{kNumFilter, 0, 0.0}, {kNumFilter, 128, 0.7}}},
        {"calls that fail",
         {{kLfoFreq, {{0, 0.0, true}, {0, 0.7}, {0, 0.0, true}, {256, 0.1}}},
          {kMaxFreq, {{0, 0.0, true}, {0, 0.0, true}}},
          {kMix, {{40, 0.6}, {0, 0.0, true}}}},
         {{kLfoFreq, 0, 0.7}, {kLfoFreq, 256, 0.1}, {kMix, 40, 0.6}}},
        {"a queue for a sweep position the processor reports",
         {{kFirstSweepId, {{0, 0.9}}}, {kFilter2, {{0, 0.25}, {10, 0.75}}}},
         {{kFilter2, 0, 0.25}, {kFilter2, 10, 0.75}}},
    };
    const StereoSignal in(1024, 7);
    for (const Case& c : cases) {
        Vst3Rig rig, twin;
        ASSERT_TRUE(rig.ok() && twin.ok());
        std::vector<float> l(1024), r(1024), tl(1024), tr(1024);
        auto* changes = new RawChanges(c.queues);
        Block b(512);
        std::copy(in.left.begin(), in.left.begin() + 512, b.inL.begin());
        std::copy(in.right.begin(), in.right.begin() + 512, b.inR.begin());
        b.data.inputParameterChanges = changes;
        EXPECT_EQ(rig->processor()->process(b.data), kResultOk) << c.what;
        changes->release();
        rig.run(&in.left[512], &in.right[512], &l[512], &r[512], 512);
        std::copy(b.outL.begin(), b.outL.end(), l.begin());
        std::copy(b.outR.begin(), b.outR.end(), r.begin());
        for (const Careful& p : c.careful)
            twin->queueChange(p.id, p.value, p.offset);
        twin.run(in.left.data(), in.right.data(), tl.data(), tr.data(), 512);
        twin.run(&in.left[512], &in.right[512], &tl[512], &tr[512], 512);
        EXPECT_EQ(firstDifference(l, tl), -1) << c.what;
        EXPECT_EQ(firstDifference(r, tr), -1) << c.what;
        EXPECT_EQ(rig->state(), twin->state()) << c.what;
    }
}

// Non-finite input sounds as it does through the VST 2 module, and finite input after it
// comes out as numbers again.
TEST(Vst3Misuse, NonFiniteInputSoundsAsTheVstModule) {
    VstTwin vst;
    ASSERT_TRUE(vst.ok());
    Vst3Rig rig;
    ASSERT_TRUE(rig.ok());
    StereoSignal in(4096);
    in.left[10] = std::numeric_limits<float>::quiet_NaN();
    in.right[20] = std::numeric_limits<float>::infinity();
    in.left[30] = -std::numeric_limits<float>::infinity();
    std::vector<float> vl(4096), vr(4096), l(4096), r(4096);
    for (int32_t at = 0; at < 4096; at += 512) {
        vst.run(&in.left[at], &in.right[at], &vl[at], &vr[at], 512);
        rig.run(&in.left[at], &in.right[at], &l[at], &r[at], 512);
    }
    EXPECT_EQ(firstDifference(l, vl), -1);
    EXPECT_EQ(firstDifference(r, vr), -1);
    EXPECT_TRUE(std::isfinite(l.back()) && std::isfinite(r.back()));
}

} // namespace
