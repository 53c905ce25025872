// A small VST 3 host: loads a bundle or a module, lists and creates its classes, joins a
// processor to its controller through the host as sequencers do, and drives the pair: setup,
// buses, blocks with parameter queues, states, parameters and their texts, the program list.
// It speaks only the interfaces in platform/vst3, so it hosts any VST 3 effect, not just ours.
#pragma once

#include "platform/vst3/Unknown.h"
#include "platform/vst3/View.h"
#include "platform/vst3/Vst.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vst3host {

using vst3::int32;
using vst3::ParamID;
using vst3::ParamValue;
using vst3::tresult;

std::string toUtf8(const vst3::char16* text, std::size_t capacity);

struct ClassInfo {
    vst3::Uid cid{};
    std::string category;
    std::string name;
    std::string subCategories;
    std::string vendor;
    std::string version;
    vst3::uint32 flags = 0;
};

class Module {
public:
    // A bundle folder (its module for this machine inside) or the module file itself. Null with
    // a reason in error when it is neither or exports no factory.
    static std::unique_ptr<Module> open(const std::string& path, std::string& error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    vst3::IPluginFactory* factory() const { return factory_; }
    const std::string& path() const { return path_; }
    std::string vendor() const;
    std::vector<ClassInfo> classes() const;
    // The classes of the audio-effect category, in the factory's order.
    std::vector<ClassInfo> effects() const;

private:
    Module() = default;
    void* handle_ = nullptr;
    vst3::IPluginFactory* factory_ = nullptr;
    std::string path_;
};

// A byte stream in memory, as hosts hand states to plug-ins.
class MemoryStream final : public vst3::Object<vst3::IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    tresult VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult VST3_API seek(vst3::int64 pos, int32 mode, vst3::int64* result) override;
    tresult VST3_API tell(vst3::int64* pos) override;
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Delivers at most this many bytes per read, as some hosts' streams do.
    int32 readLimit = 1 << 30;

private:
    std::vector<uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// The queues of one block. Room is made before processing, so adding points allocates nothing.
class ParamValueQueue final : public vst3::Object<vst3::IParamValueQueue> {
public:
    explicit ParamValueQueue(ParamID id, std::size_t capacity);
    tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    ParamID VST3_API getParameterId() override { return id_; }
    int32 VST3_API getPointCount() override { return static_cast<int32>(count_); }
    tresult VST3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    tresult VST3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override;
    void reset(ParamID id) {
        id_ = id;
        count_ = 0;
    }

private:
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParamID id_;
    std::vector<Point> points_;
    std::size_t count_ = 0;
};

class ParameterChanges final : public vst3::Object<vst3::IParameterChanges> {
public:
    explicit ParameterChanges(std::size_t queues = 64, std::size_t pointsPerQueue = 1024);
    ~ParameterChanges() override;
    tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    int32 VST3_API getParameterCount() override { return static_cast<int32>(used_); }
    vst3::IParamValueQueue* VST3_API getParameterData(int32 index) override;
    vst3::IParamValueQueue* VST3_API addParameterData(const ParamID& id, int32& index) override;
    // Adds a point to id's queue; false when there is no room.
    bool add(ParamID id, int32 offset, ParamValue value);
    void clear() { used_ = 0; }
    // The last value each queue holds, for a host that keeps what the plug-in reported.
    bool lastValue(ParamID id, ParamValue& value);

private:
    std::vector<ParamValueQueue*> queues_;
    std::size_t used_ = 0;
};

// What the controller asked of the host, in order.
struct EditCall {
    enum Kind { begin, perform, end, restart } kind;
    ParamID id;
    ParamValue value;
    int32 flags;
};

class HostFrame;

// The rules of stricter hosts, to show that a plug-in loads and keeps working in them.
struct HostRules {
    // As hosts built on the format's own hosting code: a processor and a separate controller
    // that cannot be connected through IConnectionPoint are refused.
    bool requireConnection = false;
    // As Ardour 7: one non-recursive lock is held around every call into the controller. A call
    // from the plug-in back into the host's handlers while it is held, where such a host would
    // wait for itself for good, is refused and kept as a fault (Plugin::hostFaults).
    bool lockController = false;
    // The host's context and handler offer a run loop, which Plugin::serveRunLoop serves.
    bool offerRunLoop = false;
    // As Ardour 7: restartComponent reads every value back from the controller before it
    // returns, and a restart that comes in meanwhile, where such a host waits for itself, is
    // refused and kept as a fault.
    bool rereadOnRestart = false;
};

// The host as plug-ins see it: the application (which also makes messages), the controller's
// component handler and the unit handler. It records what the controller asks of it.
class HostContext final
    : public vst3::Object<vst3::IHostApplication, vst3::IComponentHandler, vst3::IUnitHandler> {
public:
    HostContext();
    ~HostContext() override;
    tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    tresult VST3_API getName(vst3::String128 name) override;
    tresult VST3_API createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;
    tresult VST3_API beginEdit(ParamID id) override;
    tresult VST3_API performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult VST3_API endEdit(ParamID id) override;
    tresult VST3_API restartComponent(int32 flags) override;
    tresult VST3_API notifyUnitSelection(vst3::UnitID) override;
    tresult VST3_API notifyProgramListChange(vst3::ProgramListID, int32) override;

    std::vector<EditCall> calls() const;
    void clear();

    // Held for one call into the controller, under HostRules::lockController.
    class ControllerCall {
    public:
        explicit ControllerCall(HostContext& host);
        ~ControllerCall();
        ControllerCall(const ControllerCall&) = delete;
        ControllerCall& operator=(const ControllerCall&) = delete;

    private:
        HostContext* locked_ = nullptr;
    };
    bool lockController = false;
    // The controller restartComponent reads back from (HostRules::rereadOnRestart), or null.
    void rereadFrom(vst3::IEditController* controller) { reread_ = controller; }
    std::vector<std::string> faults() const;
    // The run loop offered beside the handler, or null.
    void offerRunLoop(HostFrame* loop);
    HostFrame* runLoop() const { return runLoop_; }

private:
    // Whether a call back now would find the controller lock held by the thread that makes it.
    bool calledBackWhileLocked(const char* what);

    mutable std::mutex mutex_;
    std::vector<EditCall> calls_;
    std::vector<std::string> faults_;
    std::mutex controllerLock_;
    std::atomic<std::thread::id> lockOwner_{};
    HostFrame* runLoop_ = nullptr; // one reference, ours
    vst3::IEditController* reread_ = nullptr;
    bool inRestart_ = false;
};

// The frame a host puts a plug-in view in, with the run loop Linux hosts offer beside it:
// timers and file descriptors that the host's UI thread serves, here in runFor.
class HostFrame final : public vst3::Object<vst3::IPlugFrame, vst3::IRunLoop> {
public:
    tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;
    tresult VST3_API resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;
    tresult VST3_API registerEventHandler(vst3::IEventHandler* handler,
                                          vst3::FileDescriptor fd) override;
    tresult VST3_API unregisterEventHandler(vst3::IEventHandler* handler) override;
    tresult VST3_API registerTimer(vst3::ITimerHandler* handler,
                                   vst3::TimerInterval milliseconds) override;
    tresult VST3_API unregisterTimer(vst3::ITimerHandler* handler) override;

    // Serves the run loop for this long: descriptors that have input, timers that are due.
    void runFor(int milliseconds);
    std::size_t timers() const { return timers_.size(); }
    std::size_t handlers() const { return handlers_.size(); }
    // Whether this run loop is offered at all (a host without one).
    bool offerRunLoop = true;
    int resizeRequests = 0;

private:
    struct Timer {
        vst3::ITimerHandler* handler;
        vst3::TimerInterval interval;
        int64_t due;
    };
    struct Handler {
        vst3::IEventHandler* handler;
        vst3::FileDescriptor fd;
    };
    std::vector<Timer> timers_;
    std::vector<Handler> handlers_;
};

struct ParameterInfoText {
    ParamID id;
    std::string title;
    std::string units;
    int32 stepCount;
    ParamValue defaultValue;
    int32 flags;
    vst3::UnitID unitId;
};

class Plugin {
public:
    // Creates the class (the first effect when cid is null), its controller, initialises both
    // with our host context, joins them and gives the controller the component's state.
    static std::unique_ptr<Plugin> create(const Module& module, const vst3::Uid* cid,
                                          std::string& error, const HostRules& rules = {});
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    vst3::IComponent* component() const { return component_.get(); }
    vst3::IAudioProcessor* processor() const { return processor_.get(); }
    vst3::IEditController* controller() const { return controller_.get(); }

    // Stereo where the plug-in takes it, then the sample size, rate and block, then active and
    // processing. False with a reason when the plug-in refuses.
    bool setup(double sampleRate, int32 maxBlock, std::string& error);
    void stop();
    int32 mainInputChannels() const { return inChannels_; }
    int32 mainOutputChannels() const { return outChannels_; }

    // A parameter change for the next block at offset, and the controller told, as a host does
    // when it plays automation or a user moves a control.
    void queueChange(ParamID id, ParamValue value, int32 offset = 0);
    // One block of the main buses, in and out holding a buffer for each of their channels
    // (mainInputChannels, mainOutputChannels); other buses' inputs get silence, their outputs
    // go nowhere.
    tresult process(const float* const* in, float* const* out, int32 frames);
    // The sweep positions or other values the processor reported in the last block.
    bool outputValue(ParamID id, ParamValue& value) { return outputs_->lastValue(id, value); }

    std::vector<ParameterInfoText> parameters() const;
    // The parameter list index of id, or -1.
    int32 parameterIndex(ParamID id) const;
    std::string text(ParamID id, ParamValue value) const;
    ParamValue normalized(ParamID id) const;

    // Names of the program list the root unit uses; empty without one.
    std::vector<std::string> programNames() const;
    // The program-change parameter's ID, where the plug-in has one.
    bool programParameter(ParamID& id) const;
    // Selects program index through the program-change parameter, as a host's program menu does.
    bool selectProgram(int32 index);

    std::vector<uint8_t> state() const;
    // To the processor, then (when it took it) to the controller, as a host loads a project.
    tresult setState(const std::vector<uint8_t>& bytes, int32 readLimit = 1 << 30);

    std::vector<EditCall> editCalls() const { return host_->calls(); }
    void clearEditCalls() { host_->clear(); }
    HostContext& host() { return *host_.get(); }
    // What the plug-in did against the host's rules (HostRules::lockController).
    std::vector<std::string> hostFaults() const { return host_->faults(); }
    // Serves the run loop offered under HostRules::offerRunLoop, as a host's UI thread does
    // between its calls; false without one.
    bool serveRunLoop(int milliseconds);

private:
    Plugin() = default;
    vst3::Ptr<HostContext> host_;
    vst3::Ptr<vst3::IComponent> component_;
    vst3::Ptr<vst3::IAudioProcessor> processor_;
    vst3::Ptr<vst3::IEditController> controller_;
    vst3::Ptr<vst3::IConnectionPoint> componentPoint_, controllerPoint_;
    bool controllerSeparate_ = false;
    bool active_ = false;
    int32 inBuses_ = 0, outBuses_ = 0;
    int32 inChannels_ = 0, outChannels_ = 0;
    int32 maxBlock_ = 0;
    vst3::Ptr<ParameterChanges> inputs_, outputs_;
    std::vector<std::vector<float>> scratch_;
    std::vector<float*> inPtrs_, outPtrs_;
    std::vector<vst3::AudioBusBuffers> inBufs_, outBufs_;
};

} // namespace vst3host
