// The link hosts make between the processor and the controller. Neither half sends anything
// through it (they keep in step through the host's parameter changes and the component's
// state), but hosts built on the format's own hosting code refuse a pair that cannot be linked,
// and messages from newer hosts or tools must be taken without harm.
#pragma once

#include "platform/vst3/Unknown.h"
#include "platform/vst3/Vst.h"

namespace swirlvst3 {

// One of the interfaces of an object (vst3::Object<..., ConnectionPoint>), which answers for
// its references.
class ConnectionPoint : public vst3::IConnectionPoint {
public:
    vst3::tresult VST3_API connect(vst3::IConnectionPoint* other) override {
        if (!other) return vst3::kInvalidArgument;
        if (peer_) return vst3::kResultFalse; // one peer at a time
        peer_ = vst3::Ptr<vst3::IConnectionPoint>::shared(other);
        return vst3::kResultOk;
    }
    vst3::tresult VST3_API disconnect(vst3::IConnectionPoint* other) override {
        if (!other || other != peer_.get()) return vst3::kInvalidArgument;
        peer_.reset();
        return vst3::kResultOk;
    }
    // Nothing is ever sent to us that we act on; whatever comes is taken and left alone.
    vst3::tresult VST3_API notify(vst3::IMessage* message) override {
        return message ? vst3::kResultOk : vst3::kInvalidArgument;
    }

protected:
    ~ConnectionPoint() = default;
    // A host that terminates without disconnecting must not leave the halves holding each other.
    void dropPeer() { peer_.reset(); }

private:
    vst3::Ptr<vst3::IConnectionPoint> peer_;
};

} // namespace swirlvst3
