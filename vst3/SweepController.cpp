/*
 * Answers the host's questions about values, texts and programs from a core of its own, plus a
 * sweep position for each filter stage and a bypass flag that the core doesn't hold. Host calls
 * change the core, and the core calls back as its listener to refresh the open view. A program
 * change also leaves restart flags in pendingRestart. Those go out through the run loop's timer,
 * the editor's timer or, with neither, a TellOnReturn in a later call. All three ways end in tell,
 * which needs the component handler to be set.
 */
#include "SweepController.h"

#include "Vst3Parameters.h"
#include "plugin/ParameterTable.h"
#include "plugin/SweepState.h"

#if SWIRLGATE_WITH_EDITOR
#include "ui/SweepView.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace swirlvst3 {

using namespace vst3;

namespace {

// ParamID is unsigned, so this one comparison is the whole range check, and an id that passes is
// also the core's parameter index.
bool isEffectParameter(ParamID id) {
    return id < static_cast<ParamID>(kNumParams);
}

// How soon the host's run loop brings a restart; a host's controls follow within a frame or two.
constexpr TimerInterval kDeliveryMs = 20;

bool isSweep(ParamID id) {
    return id >= kFirstSweepId && id < kFirstSweepId + static_cast<ParamID>(kNumStages);
}

} // namespace

// The shipped programs are loaded before the listener is set, so programChanged can't fill the
// sweeps here and they are copied by hand.
SweepController::SweepController() {
    plugin.loadShippedPrograms();
    for (int s = 0; s < kNumStages; ++s)
        sweeps[static_cast<std::size_t>(s)] = plugin.storedValue(kFilter1 + s);
    plugin.setListener(this);
}

SweepController::~SweepController() {
    unwatchRunLoop(); // a host that never terminated us may still serve our timer
    plugin.setListener(nullptr);
}

tresult SweepController::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // Several bases lead to FUnknown, so the path through IEditController is named: a host
    // comparing FUnknown pointers must get the same one each time.
    if (answer<FUnknown, IEditController>(iid, obj) ||
        answer<IPluginBase, IEditController>(iid, obj) || answer<IEditController>(iid, obj) ||
        answer<IUnitInfo>(iid, obj) || answer<IConnectionPoint, ConnectionPoint>(iid, obj) ||
        answer<ITimerHandler>(iid, obj))
        return kResultOk;
    return kNoInterface;
}

tresult SweepController::initialize(FUnknown* context) {
    hostContext = Ptr<FUnknown>::shared(context);
    return kResultOk;
}

tresult SweepController::terminate() {
    // The timer goes first, while the loop is still held; clearing the flags at the end keeps a
    // restart from this session out of the next one.
    unwatchRunLoop();
    componentHandler.reset();
    hostContext.reset();
    dropPeer();
    pendingRestart.store(0);
    return kResultOk;
}

// The handler is asked before the context. runLoop is kept only if the timer was registered, so a
// non-null runLoop means that a timer is running: TellOnReturn relies on this, and unwatchRunLoop
// removes only what was added.
void SweepController::watchRunLoop() {
    if (runLoop || !componentHandler) return;
    Ptr<IRunLoop> loop = query<IRunLoop>(componentHandler.get());
    if (!loop) loop = query<IRunLoop>(hostContext.get());
    if (loop && loop->registerTimer(this, kDeliveryMs) == kResultOk) runLoop = loop;
}

void SweepController::unwatchRunLoop() {
    if (runLoop) runLoop->unregisterTimer(this);
    runLoop.reset();
}

void SweepController::deliverPending() {
    // Returning before the exchange leaves the flags waiting. The exchange takes them in one step,
    // so a flag set just afterwards stays for the next delivery.
    if (telling) return;
    tell(pendingRestart.exchange(0));
}

void SweepController::tell(int32 flags) {
    if (!flags || !componentHandler) return;
    telling = true;
    componentHandler->restartComponent(flags);
    telling = false;
}

SweepController::TellOnReturn::TellOnReturn(SweepController& controller) : c(controller) {
    // Flags are taken on entry but told in the destructor, after the return value has been worked
    // out. In getParamNormalized the host therefore gets its number even if the restart makes it
    // call back in.
    if (!c.telling && !c.runLoop && !(c.view && c.view->delivers()))
        flags = c.pendingRestart.exchange(0);
}

SweepController::TellOnReturn::~TellOnReturn() {
    c.tell(flags);
}

tresult SweepController::setComponentState(IBStream* state) {
    const TellOnReturn earlier(*this);
    const tresult result = loadComponentState(plugin, bypass, state);
    // A state that fails to load leaves the sweep positions and the view as they were.
    if (result != kResultOk) return result;
    for (int s = 0; s < kNumStages; ++s)
        sweeps[static_cast<std::size_t>(s)] = plugin.storedValue(kFilter1 + s);
    if (view) view->allChanged();
    return kResultOk;
}

// Everything the controller knows is in the component's state.
tresult SweepController::setState(IBStream* state) {
    return state ? kResultOk : kInvalidArgument;
}

tresult SweepController::getState(IBStream* state) {
    const TellOnReturn earlier(*this);
    return state ? kResultOk : kInvalidArgument;
}

int32 SweepController::getParameterCount() {
    return kParameterCount;
}

tresult SweepController::getParameterInfo(int32 paramIndex, vst3::ParameterInfo& info) {
    ParamDescription d;
    if (!describeParameter(paramIndex, d)) return kInvalidArgument;
    // Cleared first, so that fields not set below, such as the units text, are empty rather than
    // whatever the host had there.
    info = vst3::ParameterInfo{};
    info.id = d.id;
    copyToUtf16(d.title, info.title, 128);
    copyToUtf16(d.title, info.shortTitle, 128);
    info.stepCount = d.stepCount;
    info.defaultNormalizedValue = d.defaultValue;
    info.unitId = kRootUnitId;
    info.flags = d.flags;
    return kResultOk;
}

tresult SweepController::getParamStringByValue(ParamID id, ParamValue value, String128 string) {
    if (!string || !isKnownParameter(id)) return kInvalidArgument;
    // Must come before the clamp, which would let a NaN through. Infinity also becomes 0 here, not
    // 1.
    if (!std::isfinite(value)) value = 0.0;
    value = std::clamp(value, 0.0, 1.0);
    char text[kProgramNameSize] = {};
    if (isEffectParameter(id)) {
        const auto index = static_cast<int32_t>(id);
        // Goes through reportedValue, as getParamNormalized does, so the text fits the value the
        // host reads back.
        SweepPlugin::displayText(index, reportedValue(index, static_cast<float>(value)), text);
    } else if (id == kProgramId) {
        plugin.programName(normalizedToProgram(value), text);
    } else if (id == kBypassId) {
        std::strcpy(text, value >= 0.5 ? "On" : "Off");
    } else {
        SweepPlugin::displayText(kFilter1 + static_cast<int32_t>(id - kFirstSweepId),
                                 static_cast<float>(value), text);
    }
    copyToUtf16(text, string, 128);
    return kResultOk;
}

tresult SweepController::getParamValueByString(ParamID id, TChar* string, ParamValue& value) {
    char text[64];
    if (!isKnownParameter(id) || !copyFromUtf16(string, text, sizeof text)) return kResultFalse;
    if (id == kBypassId) {
        if (std::strcmp(text, "On") == 0 || std::strcmp(text, "Off") == 0) {
            // The second letter tells the two words apart: "On" has an n there, "Off" an f.
            value = text[1] == 'n' ? 1.0 : 0.0;
            return kResultOk;
        }
        return kResultFalse;
    }
    if (id == kProgramId) {
        // Names must match exactly; if two programs share a name, the lower number wins.
        for (int32 p = 0; p < kNumPrograms; ++p) {
            char name[kProgramNameSize];
            plugin.programName(p, name);
            if (std::strcmp(name, text) == 0) {
                value = programToNormalized(p);
                return kResultOk;
            }
        }
        return kResultFalse;
    }
    // A read-out is what the value shows, not the value: find the value that shows this text.
    const int32_t index = isSweep(id) ? kFilter1 + static_cast<int32_t>(id - kFirstSweepId)
                                      : static_cast<int32_t>(id);
    // Tries 0, 0.0001, 0.0002 and so on up to 1, and the first match wins: where a run of values
    // shows the same text, the lowest is returned. Leading spaces are skipped on both sides, but
    // other differences count. A text that nothing shows costs all 10001 tries.
    constexpr int kSteps = 10000;
    for (int i = 0; i <= kSteps; ++i) {
        const float v = static_cast<float>(i) / kSteps;
        char shown[kDisplayChars + 1] = {};
        SweepPlugin::displayText(index, reportedValue(index, v), shown);
        const char* a = shown;
        while (*a == ' ')
            ++a;
        const char* b = text;
        while (*b == ' ')
            ++b;
        if (std::strcmp(a, b) == 0) {
            value = v;
            return kResultOk;
        }
    }
    return kResultFalse;
}

ParamValue SweepController::normalizedParamToPlain(ParamID id, ParamValue value) {
    if (id == kProgramId) return normalizedToProgram(value);
    // Four steps, 0 to 3: 0.5 gives 1.5 and so 1, and only 1.0 itself reaches 3. The way back
    // divides by 3, and 1/3 times 3 rounds to exactly 1 in doubles, so a step survives the round
    // trip.
    if (id == kNumFilter) return std::floor(std::clamp(value, 0.0, 1.0) * 3.0);
    return value;
}

ParamValue SweepController::plainParamToNormalized(ParamID id, ParamValue plain) {
    if (id == kProgramId) return std::clamp(plain, 0.0, 31.0) / 31.0;
    if (id == kNumFilter) return std::clamp(plain, 0.0, 3.0) / 3.0;
    return plain;
}

ParamValue SweepController::getParamNormalized(ParamID id) {
    const TellOnReturn earlier(*this);
    if (isEffectParameter(id)) {
        const auto index = static_cast<int32_t>(id);
        return reportedValue(index, plugin.storedValue(index));
    }
    if (id == kProgramId) return programToNormalized(plugin.currentProgram());
    if (id == kBypassId) return bypass ? 1.0 : 0.0;
    if (isSweep(id)) return sweeps[id - kFirstSweepId];
    return 0.0;
}

tresult SweepController::setParamNormalized(ParamID id, ParamValue value) {
    if (!isKnownParameter(id)) return kInvalidArgument;
    if (!std::isfinite(value)) return kInvalidArgument;
    value = std::clamp(value, 0.0, 1.0);
    if (isEffectParameter(id)) {
        // A Filter value sets its sweep's position, as the processor does when it gets it.
        const auto index = static_cast<int32_t>(id);
        // Set before the core is told, so that a view refreshed through parameterChanged already
        // finds the new position in shownValue.
        if (index >= kFilter1 && index < kFilter1 + kNumStages)
            sweeps[static_cast<std::size_t>(index - kFilter1)] = static_cast<float>(value);
        plugin.setParameter(index, static_cast<float>(value));
    } else if (id == kProgramId) {
        const int32 program = normalizedToProgram(value);
        // Selecting the current program again would put the sweeps back to their stored values and
        // ask for a needless restart through programChanged.
        if (program != plugin.currentProgram()) plugin.selectProgram(program);
    } else if (id == kBypassId) {
        bypass = value >= 0.5;
    } else {
        sweeps[id - kFirstSweepId] = static_cast<float>(value);
        // The core isn't touched here, so no parameterChanged follows and the view is told
        // directly. A sweep has no row of its own: the third sweep refreshes the row of the third
        // Filter.
        if (view) view->rowChanged(kFilter1 + static_cast<int32_t>(id - kFirstSweepId));
    }
    return kResultOk;
}

tresult SweepController::setComponentHandler(IComponentHandler* handler) {
    // The old loop may have come from the old handler, so its timer is removed before that handler
    // is let go. With a null handler no new timer starts.
    unwatchRunLoop();
    componentHandler = Ptr<IComponentHandler>::shared(handler);
    watchRunLoop();
    return kResultOk;
}

IPlugView* SweepController::createView(FIDString name) {
#if SWIRLGATE_WITH_EDITOR
    if (!name || std::strcmp(name, kEditorViewName) != 0) return nullptr;
    try {
        return new SweepView(*this);
    } catch (...) {
        return nullptr;
    }
#else
    (void)name;
    return nullptr;
#endif
}

float SweepController::shownValue(int32_t index) {
    if (index >= kFilter1 && index < kFilter1 + kNumStages)
        return sweeps[static_cast<std::size_t>(index - kFilter1)];
    // A negative index turns into a huge id, fails the check and shows 0.
    return isEffectParameter(static_cast<ParamID>(index))
               ? static_cast<float>(getParamNormalized(static_cast<ParamID>(index)))
               : 0.0f;
}

tresult SweepController::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex != 0) return kInvalidArgument;
    info = UnitInfo{};
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    copyToUtf16("Root", info.name, 128);
    // Ties the program list to the root unit; it must be the same id that getProgramListInfo gives
    // and getProgramName accepts.
    info.programListId = kProgramListId;
    return kResultOk;
}

tresult SweepController::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex != 0) return kInvalidArgument;
    info = ProgramListInfo{};
    info.id = kProgramListId;
    copyToUtf16("Programs", info.name, 128);
    info.programCount = kNumPrograms;
    return kResultOk;
}

tresult SweepController::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    if (listId != kProgramListId || programIndex < 0 || programIndex >= kNumPrograms || !name)
        return kInvalidArgument;
    char text[kProgramNameSize];
    plugin.programName(programIndex, text);
    copyToUtf16(text, name, 128);
    return kResultOk;
}

tresult SweepController::getProgramInfo(ProgramListID, int32, CString, String128) {
    return kResultFalse;
}

tresult SweepController::selectUnit(UnitID unitId) {
    return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

void SweepController::parameterChanged(int32_t index, float) {
    // The view has rows for the core's parameters only, so an index outside them is dropped.
    if (view && index >= 0 && index < kNumParams) view->rowChanged(index);
}

// A program change moves every parameter; hosts read them all again once they hear of it. Our
// own values are the program's at once, so a host that reads them meanwhile reads those.
void SweepController::programChanged(int32_t) {
    for (int s = 0; s < kNumStages; ++s)
        sweeps[static_cast<std::size_t>(s)] = plugin.storedValue(kFilter1 + s);
    if (view) view->allChanged();
    // Or-ing keeps flags that already wait, so two program changes before a delivery end in one
    // restart.
    pendingRestart.fetch_or(kParamValuesChanged);
}

} // namespace swirlvst3
