// The effect's edit half in VST 3: the parameter list and texts, the program list, and the
// editor. It owns a core of its own, kept in step with the processor's by what the host passes
// to both: parameter changes and the component's state.
#pragma once

#include "Connection.h"
#include "platform/vst3/Unknown.h"
#include "platform/vst3/View.h"
#include "platform/vst3/Vst.h"
#include "plugin/SweepPlugin.h"

#include <array>
#include <atomic>

namespace swirlvst3 {

// What the controller tells its open editor; on the host's UI thread, where it calls us.
class ControllerView {
public:
    virtual ~ControllerView() = default;
    // Row index (0..13) shows something new.
    virtual void rowChanged(int32_t index) = 0;
    // Every row at once, after a program change or a state.
    virtual void allChanged() = 0;
    // Whether its timer runs on the host's UI thread and calls deliverPending.
    virtual bool delivers() const = 0;
};

// What the controller has to tell the host never goes out from inside one of the host's calls:
// hosts may hold a lock around them that the answer would need. It waits for the host's UI
// thread to come to us outside such a call (see deliverPending).
class SweepController final : public vst3::Object<vst3::IEditController, vst3::IUnitInfo,
                                                  ConnectionPoint, vst3::ITimerHandler>,
                              private SweepListener {
public:
    SweepController();
    ~SweepController() override;

    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override;

    vst3::tresult VST3_API initialize(vst3::FUnknown* context) override;
    vst3::tresult VST3_API terminate() override;

    vst3::tresult VST3_API setComponentState(vst3::IBStream* state) override;
    vst3::tresult VST3_API setState(vst3::IBStream* state) override;
    vst3::tresult VST3_API getState(vst3::IBStream* state) override;
    vst3::int32 VST3_API getParameterCount() override;
    vst3::tresult VST3_API getParameterInfo(vst3::int32 paramIndex,
                                            vst3::ParameterInfo& info) override;
    vst3::tresult VST3_API getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                                 vst3::String128 string) override;
    vst3::tresult VST3_API getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                                 vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue VST3_API normalizedParamToPlain(vst3::ParamID id,
                                                     vst3::ParamValue valueNormalized) override;
    vst3::ParamValue VST3_API plainParamToNormalized(vst3::ParamID id,
                                                     vst3::ParamValue plainValue) override;
    vst3::ParamValue VST3_API getParamNormalized(vst3::ParamID id) override;
    vst3::tresult VST3_API setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult VST3_API setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* VST3_API createView(vst3::FIDString name) override;

    vst3::int32 VST3_API getUnitCount() override { return 1; }
    vst3::tresult VST3_API getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) override;
    vst3::int32 VST3_API getProgramListCount() override { return 1; }
    vst3::tresult VST3_API getProgramListInfo(vst3::int32 listIndex,
                                              vst3::ProgramListInfo& info) override;
    vst3::tresult VST3_API getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                          vst3::String128 name) override;
    vst3::tresult VST3_API getProgramInfo(vst3::ProgramListID listId, vst3::int32 programIndex,
                                          vst3::CString attributeId,
                                          vst3::String128 attributeValue) override;
    vst3::tresult VST3_API hasProgramPitchNames(vst3::ProgramListID, vst3::int32) override {
        return vst3::kResultFalse;
    }
    vst3::tresult VST3_API getProgramPitchName(vst3::ProgramListID, vst3::int32, vst3::int16,
                                               vst3::String128) override {
        return vst3::kResultFalse;
    }
    vst3::UnitID VST3_API getSelectedUnit() override { return vst3::kRootUnitId; }
    vst3::tresult VST3_API selectUnit(vst3::UnitID unitId) override;
    vst3::tresult VST3_API getUnitByBus(vst3::MediaType, vst3::BusDirection, vst3::int32,
                                        vst3::int32, vst3::UnitID&) override {
        return vst3::kResultFalse;
    }
    vst3::tresult VST3_API setUnitProgramData(vst3::int32, vst3::int32, vst3::IBStream*) override {
        return vst3::kNotImplemented;
    }

    // The host's run loop calls us here, on its UI thread and outside its other calls.
    void VST3_API onTimer() override { deliverPending(); }
    // Tells the host what waits for it (a restart after a program change). Only from the
    // host's UI thread when no call of the host's is under way: its run loop, the editor's
    // timer.
    void deliverPending();

    SweepPlugin& core() { return plugin; }
    // The sweep positions as the processor last reported them, for the editor's Filter rows.
    float sweepPosition(int stage) const { return sweeps[static_cast<std::size_t>(stage)]; }
    vst3::IComponentHandler* handler() const { return componentHandler.get(); }
    // The editor that is open, or null; one at a time.
    void setView(ControllerView* newView) { view = newView; }
    // What row index shows: the stored value, but where the sweeps are for Filter 1..4, as the
    // engine moves them.
    float shownValue(int32_t index);

private:
    void parameterChanged(int32_t index, float value) override;
    void programChanged(int32_t program) override;
    // Where the host offers a run loop (through its handler or its context), a timer of ours in
    // it delivers what waits.
    void watchRunLoop();
    void unwatchRunLoop();
    // The host's restart with these flags, never from inside its own.
    void tell(vst3::int32 flags);
    // A host with no run loop and no open editor has no moment of its own for us: what waited
    // goes out as the host next reads from the controller or hands it a state, once that call
    // has done its work; what the call itself leaves waits for the next. Never as the host sets
    // a value: it may be sending several, and re-reading them all then would lose those still
    // on their way.
    class TellOnReturn {
    public:
        explicit TellOnReturn(SweepController& controller);
        ~TellOnReturn();
        TellOnReturn(const TellOnReturn&) = delete;
        TellOnReturn& operator=(const TellOnReturn&) = delete;

    private:
        SweepController& c;
        vst3::int32 flags = 0;
    };

    SweepPlugin plugin;
    vst3::Ptr<vst3::FUnknown> hostContext;
    vst3::Ptr<vst3::IRunLoop> runLoop;
    // Restart flags the host has not been told yet.
    std::atomic<vst3::int32> pendingRestart{0};
    // While the host is being told: a host that reads values back from inside its restart
    // must not be told again from inside that.
    bool telling = false;
    std::array<float, kNumStages> sweeps{};
    bool bypass = false;
    vst3::Ptr<vst3::IComponentHandler> componentHandler;
    ControllerView* view = nullptr;
};

} // namespace swirlvst3
