// A VST 3 module with the two faults strict hosts refuse, as effects had them before those
// hosts were met: its processor and controller cannot be connected, and its controller tells
// the host of a program change from inside the host's own call. Only the parts a host needs to
// load it and pick a program are there.
#include "platform/vst3/Unknown.h"
#include "platform/vst3/Vst.h"

#include <cstring>

namespace {

using namespace vst3;

// A host reaches both classes through these ids: the factory lists them, createInstance matches
// against them, and the processor names the second as its controller. All three places must use
// the same constants, or a host that asks the processor for its controller class would be sent to
// one the factory cannot make.
constexpr Uid kPlantedProcessor = makeUid(0x5EED0001, 0x11112222, 0x33334444, 0x55556666);
constexpr Uid kPlantedController = makeUid(0x5EED0002, 0x11112222, 0x33334444, 0x55556666);
constexpr ParamID kProgram = 0;
// The list's step count is one less than this: 4 programs give 3 steps, so by the VST 3 rule the
// normalized values 0, 1/3, 2/3 and 1 stand for programs 0 to 3.
constexpr int32 kPrograms = 4;

// The effect half, without buses, sound or state of its own. Calls in a host's start-up sequence
// succeed without effect, so loading gets as far as the controller.
class Processor final : public Object<IComponent, IAudioProcessor> {
public:
    tresult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        // The first match ends the chain. FUnknown is answered by way of IComponent because both
        // bases bring one, and a host that compares FUnknown pointers must get the same one each
        // time.
        return answer<FUnknown, IComponent>(iid, obj) ||
                       answer<IPluginBase, IComponent>(iid, obj) || answer<IComponent>(iid, obj) ||
                       answer<IAudioProcessor>(iid, obj)
                   ? kResultOk
                   : kNoInterface;
    }
    tresult VST3_API initialize(FUnknown*) override { return kResultOk; }
    tresult VST3_API terminate() override { return kResultOk; }
    tresult VST3_API getControllerClassId(TUID classId) override {
        // The size is taken from the type TUID: an array parameter is really a pointer, so sizeof
        // classId would give the size of a pointer.
        std::memcpy(classId, kPlantedController.bytes, sizeof(TUID));
        return kResultOk;
    }
    tresult VST3_API setIoMode(IoMode) override { return kNotImplemented; }
    int32 VST3_API getBusCount(MediaType, BusDirection) override { return 0; }
    // With a bus count of 0 no index can be valid, so these bus queries refuse whatever they are
    // asked.
    tresult VST3_API getBusInfo(MediaType, BusDirection, int32, BusInfo&) override {
        return kInvalidArgument;
    }
    tresult VST3_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult VST3_API activateBus(MediaType, BusDirection, int32, TBool) override {
        return kInvalidArgument;
    }
    tresult VST3_API setActive(TBool) override { return kResultOk; }
    tresult VST3_API setState(IBStream*) override { return kResultOk; }
    tresult VST3_API getState(IBStream*) override { return kResultOk; }
    tresult VST3_API setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*,
                                        int32) override {
        return kResultOk;
    }
    tresult VST3_API getBusArrangement(BusDirection, int32, SpeakerArrangement&) override {
        return kInvalidArgument;
    }
    tresult VST3_API canProcessSampleSize(int32 size) override {
        return size == kSample32 ? kResultOk : kResultFalse;
    }
    uint32 VST3_API getLatencySamples() override { return 0; }
    tresult VST3_API setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult VST3_API setProcessing(TBool) override { return kResultOk; }
    // Nothing in the data is read or written, so the output buffers keep what the host left in
    // them.
    tresult VST3_API process(ProcessData&) override { return kResultOk; }
    uint32 VST3_API getTailSamples() override { return 0; }
};

// The controller half, with one parameter: the program. It keeps the value the host last set and a
// reference to the host's handler.
class Controller final : public Object<IEditController> {
public:
    tresult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        return answer<FUnknown, IEditController>(iid, obj) ||
                       answer<IPluginBase, IEditController>(iid, obj) ||
                       answer<IEditController>(iid, obj)
                   ? kResultOk
                   : kNoInterface;
    }
    tresult VST3_API initialize(FUnknown*) override { return kResultOk; }
    // Clearing the handler gives back its reference. A second terminate finds a null handler and
    // releases nothing.
    tresult VST3_API terminate() override {
        setComponentHandler(nullptr);
        return kResultOk;
    }
    tresult VST3_API setComponentState(IBStream*) override { return kResultOk; }
    tresult VST3_API setState(IBStream*) override { return kResultOk; }
    tresult VST3_API getState(IBStream*) override { return kResultOk; }
    int32 VST3_API getParameterCount() override { return 1; }
    tresult VST3_API getParameterInfo(int32 index, ParameterInfo& info) override {
        if (index != 0) return kInvalidArgument;
        // Starting from an empty struct keeps the fields not set below from carrying over whatever
        // the host's memory held.
        info = ParameterInfo{};
        info.id = kProgram;
        info.stepCount = kPrograms - 1;
        // The first flag is how a host tells this parameter from an ordinary list and offers it as
        // its program choice.
        info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        return kResultOk;
    }
    tresult VST3_API getParamStringByValue(ParamID, ParamValue, String128) override {
        return kResultFalse;
    }
    tresult VST3_API getParamValueByString(ParamID, TChar*, ParamValue&) override {
        return kResultFalse;
    }
    // Plain and normalized values share one scale here, so both conversions hand the value back
    // and stay each other's inverse.
    ParamValue VST3_API normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue VST3_API plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    ParamValue VST3_API getParamNormalized(ParamID id) override {
        // The return type has no room for an error code, so an unknown id reads as 0.
        return id == kProgram ? program_ : 0.0;
    }
    // The fault: the host hears of the new program while its own call is still under way.
    tresult VST3_API setParamNormalized(ParamID id, ParamValue value) override {
        if (id != kProgram) return kInvalidArgument;
        // The value is stored before the handler is called, so a host that reads it back from
        // within restartComponent gets the new one. It is kept as given, without a clamp or
        // rounding to a step.
        program_ = value;
        if (handler_) handler_->restartComponent(kParamValuesChanged);
        return kResultOk;
    }
    tresult VST3_API setComponentHandler(IComponentHandler* handler) override {
        // The new handler gains its reference before the old one loses its own. If the host passes
        // the same handler twice, its count goes up and then down, and cannot touch zero in
        // between.
        if (handler) handler->addRef();
        if (handler_) handler_->release();
        handler_ = handler;
        return kResultOk;
    }
    IPlugView* VST3_API createView(FIDString) override { return nullptr; }

private:
    // Null until the host sets one; while set, it holds one reference of this controller's.
    IComponentHandler* handler_ = nullptr;
    ParamValue program_ = 0.0;
};

class Factory final : public IPluginFactory {
public:
    tresult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!sameUid(iid, FUnknown::iid) && !sameUid(iid, IPluginFactory::iid)) return kNoInterface;
        *obj = this;
        return kResultOk;
    }
    // The one factory is a static object, so its count is fixed and release must not delete it.
    // That is also why queryInterface hands out this without adding a reference.
    uint32 VST3_API addRef() override { return 1; }
    uint32 VST3_API release() override { return 1; }
    tresult VST3_API getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        // Zeroing first leaves the text fields not filled in below as empty, terminated strings.
        std::memset(info, 0, sizeof *info);
        std::strcpy(info->vendor, "Planted");
        return kResultOk;
    }
    int32 VST3_API countClasses() override { return 2; }
    tresult VST3_API getClassInfo(int32 index, PClassInfo* info) override {
        // The range has to agree with countClasses: index 0 is the processor and 1 the controller.
        if (!info || index < 0 || index > 1) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, index == 0 ? kPlantedProcessor.bytes : kPlantedController.bytes,
                    sizeof(TUID));
        info->cardinality = PClassInfo::kManyInstances;
        // Hosts pick out effects by this category, so the controller is listed under another and
        // does not appear as an effect.
        std::strcpy(info->category,
                    index == 0 ? kVstAudioEffectClass : kVstComponentControllerClass);
        std::strcpy(info->name, index == 0 ? "Planted Effect" : "Planted Controller");
        return kResultOk;
    }
    tresult VST3_API createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        FUnknown* made = nullptr;
        // The id arrives as raw bytes in spite of its string type, so it is compared with sameUid
        // and not as text. The casts below choose the interface through which the object becomes
        // an FUnknown.
        if (sameUid(cid, kPlantedProcessor))
            made = static_cast<IComponent*>(new Processor);
        else if (sameUid(cid, kPlantedController))
            made = static_cast<IEditController*>(new Controller);
        else
            return kNoInterface;
        const tresult r = made->queryInterface(iid, obj);
        // A successful query has taken a reference for the caller, so the one held here is given
        // up. After a failed query this is the last one, and the new object goes with it.
        made->release();
        return r;
    }
};

} // namespace

// A host on Linux looks up these entry points by name, so they need C linkage and default
// visibility even when the rest of the module is built hidden.
extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*) {
    return true;
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit() {
    return true;
}

extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
    // Built on the first call; later calls return the same object, which the host does not own.
    static Factory factory;
    return &factory;
}
