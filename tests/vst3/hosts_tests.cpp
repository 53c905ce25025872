// The rules of the stricter VST 3 hosts: those built on the format's own hosting code, which
// connect the two halves and refuse a pair that cannot be connected, and those that hold a lock
// around their calls into the controller, where a call back into them from inside waits for
// good. Each rule is shown to catch the module planted with its fault, and ours to pass it.
#include "Vst3Rig.h"
#include "VstTwin.h"
#include "dsp/ParameterIndex.h"
#include "vst3/Vst3Parameters.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace swirlvst3;
using vst3host::EditCall;

constexpr vst3host::HostRules kSdkHost{.requireConnection = true};
constexpr vst3host::HostRules kLockingHost{.requireConnection = true,
                                           .lockController = true,
                                           .offerRunLoop = true,
                                           .rereadOnRestart = true};

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

int restarts(vst3host::Plugin& p) {
    int n = 0;
    for (const EditCall& c : p.editCalls())
        n += c.kind == EditCall::restart && (c.flags & vst3::kParamValuesChanged);
    return n;
}

TEST(Vst3Hosts, SdkHostLoadsOursAndRefusesHalvesThatCannotBeConnected) {
    Vst3Rig ours(true, 8192, kSdkHost);
    ASSERT_TRUE(ours.ok());

    std::string error;
    auto planted = vst3host::Module::open(SWIRLGATE_PLANTED_MODULE, error);
    ASSERT_TRUE(planted) << error;
    EXPECT_FALSE(vst3host::Plugin::create(*planted, nullptr, error, kSdkHost));
    EXPECT_NE(error.find("cannot be connected"), std::string::npos) << error;
    // A host that connects only what it can keeps loading it.
    EXPECT_TRUE(vst3host::Plugin::create(*planted, nullptr, error)) << error;
}

// Both halves take what a host or a newer tool sends; and with the link undone they work on.
TEST(Vst3Hosts, ConnectionTakesAnyMessageAndNothingNeedsIt) {
    Vst3Rig rig;
    ASSERT_TRUE(rig.ok());
    auto processorPoint = vst3::query<vst3::IConnectionPoint>(rig->component());
    auto controllerPoint = vst3::query<vst3::IConnectionPoint>(rig->controller());
    ASSERT_TRUE(processorPoint && controllerPoint);

    void* obj = nullptr;
    ASSERT_EQ(rig->host().createInstance(const_cast<char*>(vst3::IMessage::iid.bytes),
                                         const_cast<char*>(vst3::IMessage::iid.bytes), &obj),
              vst3::kResultOk);
    vst3::Ptr<vst3::IMessage> message(static_cast<vst3::IMessage*>(obj));
    message->setMessageID("SomethingNewer");
    message->getAttributes()->setInt("count", 3);
    for (vst3::IConnectionPoint* point : {processorPoint.get(), controllerPoint.get()}) {
        EXPECT_EQ(point->notify(message.get()), vst3::kResultOk);
        EXPECT_EQ(point->notify(nullptr), vst3::kInvalidArgument);
        EXPECT_EQ(point->connect(nullptr), vst3::kInvalidArgument);
        // The host joined them already; a second peer is turned down, a stranger not let go.
        EXPECT_EQ(point->connect(point), vst3::kResultFalse);
        EXPECT_EQ(point->disconnect(point), vst3::kInvalidArgument);
    }
    EXPECT_EQ(processorPoint->disconnect(controllerPoint.get()), vst3::kResultOk);
    EXPECT_EQ(controllerPoint->disconnect(processorPoint.get()), vst3::kResultOk);

    VstTwin vst;
    ASSERT_TRUE(vst.ok());
    ASSERT_TRUE(rig->selectProgram(9));
    vst.selectProgram(9);
    rig->queueChange(kResonance, 0.3);
    vst.set(kResonance, 0.3f);
    float inL[64], inR[64], l3[64], r3[64], l2[64], r2[64];
    for (int i = 0; i < 64; ++i)
        inL[i] = inR[i] = (i % 16 < 8) ? 0.5f : -0.5f;
    rig.run(inL, inR, l3, r3, 64);
    vst.run(inL, inR, l2, r2, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(l3[i], l2[i]) << i;
    Vst3Rig copy;
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(copy->setState(rig->state()), vst3::kResultOk);
    EXPECT_EQ(copy->normalized(kProgramId), programToNormalized(9));
}

struct HostChange {
    const char* what;
    std::function<void(Vst3Rig&, VstTwin&)> make;
    bool hostHearsOfIt; // whether the host is told afterwards to read the values again
};

// Under a host that holds its lock around every call into the controller: nothing calls back
// while it is held, the controller's values are the new ones as soon as the call returns, and
// what the host must hear of reaches it from its run loop.
TEST(Vst3Hosts, LockingHostHearsOfChangesOnlyOutsideItsCalls) {
    const HostChange changes[] = {
        {"a program from the host's menu",
         [](Vst3Rig& rig, VstTwin& vst) {
             ASSERT_TRUE(rig->selectProgram(12));
             vst.selectProgram(12);
         },
         true},
        {"a state the host loads",
         [](Vst3Rig& rig, VstTwin& vst) {
             Vst3Rig source;
             ASSERT_TRUE(source->selectProgram(21));
             source->queueChange(kLfoFreq, 0.125);
             const float silence[16] = {};
             float out[2][16];
             source.run(silence, silence, out[0], out[1], 16); // the processor takes them
             ASSERT_EQ(rig->setState(source->state()), vst3::kResultOk);
             vst.selectProgram(21);
             vst.set(kLfoFreq, 0.125f);
         },
         true},
        {"a value the host sets",
         [](Vst3Rig& rig, VstTwin& vst) {
             rig->queueChange(kStereoPhaz, 0.625);
             vst.set(kStereoPhaz, 0.625f);
         },
         false},
    };
    for (const HostChange& change : changes) {
        SCOPED_TRACE(change.what);
        Vst3Rig rig(true, 8192, kLockingHost);
        ASSERT_TRUE(rig.ok());
        VstTwin vst;
        ASSERT_TRUE(vst.ok());
        rig->serveRunLoop(50); // what the plug-in's first state left to tell
        rig->clearEditCalls();
        change.make(rig, vst);
        EXPECT_EQ(restarts(rig.plugin()), 0);
        for (int32_t i = 0; i < kNumParams; ++i)
            EXPECT_FLOAT_EQ(static_cast<float>(rig->normalized(static_cast<vst3::ParamID>(i))),
                            vst.get(i))
                << i;
        ASSERT_TRUE(rig->serveRunLoop(100));
        EXPECT_EQ(restarts(rig.plugin()), change.hostHearsOfIt ? 1 : 0);
        EXPECT_EQ(joined(rig->hostFaults()), "");
    }
}

TEST(Vst3Hosts, LockingHostCatchesACallBackFromInsideItsCall) {
    Vst3Rig planted(false, 8192, {.lockController = true}, SWIRLGATE_PLANTED_MODULE);
    ASSERT_TRUE(planted.ok());
    ASSERT_TRUE(planted->selectProgram(2));
    const std::string faults = joined(planted->hostFaults());
    EXPECT_NE(faults.find("restartComponent came from inside a call into the controller"),
              std::string::npos)
        << faults;
    EXPECT_EQ(restarts(planted.plugin()), 0); // refused, as such a host never gets to it
}

// A host with no run loop and no editor open hears of a program change when it next reads
// from the controller: never inside the call that made it, nor inside a later program change or
// a value the host sets (more of its values may be on their way, which a re-read would lose).
TEST(Vst3Hosts, WithoutARunLoopTheHostHearsAtItsNextRead) {
    Vst3Rig rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_FALSE(rig->serveRunLoop(1));
    rig->clearEditCalls();
    ASSERT_TRUE(rig->selectProgram(3));
    ASSERT_TRUE(rig->selectProgram(5));
    rig->queueChange(kResonance, 0.3);
    rig->queueChange(kMix, 0.6);
    EXPECT_EQ(restarts(rig.plugin()), 0);
    EXPECT_EQ(rig->normalized(kProgramId), programToNormalized(5));
    EXPECT_EQ(restarts(rig.plugin()), 1);
    rig->normalized(kProgramId);
    EXPECT_EQ(restarts(rig.plugin()), 1);
}

// A host that reads every value back inside its restart and loads a project: the restart that
// waited goes out as the load returns, and the one the load leaves waits until the host's
// restart is over, as a host like that would otherwise wait for itself there.
TEST(Vst3Hosts, NoRestartFromInsideTheHostsRestart) {
    Vst3Rig source;
    ASSERT_TRUE(source->selectProgram(17));
    const float silence[16] = {};
    float out[2][16];
    source.run(silence, silence, out[0], out[1], 16);

    Vst3Rig rig(true, 8192, {.rereadOnRestart = true});
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig->selectProgram(6));
    rig->clearEditCalls();
    ASSERT_EQ(rig->setState(source->state()), vst3::kResultOk);
    EXPECT_EQ(restarts(rig.plugin()), 1);
    EXPECT_EQ(rig->normalized(kProgramId), programToNormalized(17));
    EXPECT_EQ(restarts(rig.plugin()), 2);
    EXPECT_EQ(joined(rig->hostFaults()), "");
}

} // namespace
