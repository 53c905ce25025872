/*
 * Adapts the plug-in's core object to the VST 2 interface: host calls for parameters, programs and
 * audio are passed on to it. In the other direction the effect registers itself as the core's
 * listener and forwards the changes it hears of to the editor, when there is one. The listener is
 * set once the editor exists and cleared first thing on destruction.
 */
#include "SweepEffect.h"

#if SWIRLGATE_WITH_EDITOR
#include "ui/SweepEditor.h"
#endif

#include "plugin/ParameterTable.h"

#include <cstring>
#include <new>

SweepEffect::SweepEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
#if SWIRLGATE_WITH_EDITOR
    // Without an editor the effect still works; the host then sees no editor flag.
    try {
        setEditor(new SweepEditor(this));
    } catch (const std::bad_alloc&) {
        setEditor(nullptr);
    }
#endif
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kSweepUniqueId);
    canMono(true);
    canProcessReplacing(true);
    // Registered before the bank is loaded and program 0 selected, so notifications from those two
    // calls already find a listener. The editor has been settled by then, and the handlers test it
    // for null.
    plugin.setListener(this);
    plugin.loadDefaultBank();
    plugin.selectProgram(0);
}

SweepEffect::~SweepEffect() {
    // The core object is a member and outlives this body, so its pointer to the effect is cleared
    // before the effect is taken apart.
    plugin.setListener(nullptr);
}

void SweepEffect::setParameter(int32_t index, float value) {
    plugin.setParameter(index, value);
}

float SweepEffect::getParameter(int32_t index) {
    return plugin.parameter(index);
}

void SweepEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    plugin.process(inputs, outputs, sampleFrames, replaceFlag);
    // Cleared after each block, so a host that next calls process() directly gets the adding
    // behaviour again and not the mode of an earlier processReplacing() call.
    replaceFlag = false;
}

void SweepEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    // Both entry points share one path: the flag tells process() to overwrite the outputs for this
    // one call.
    replaceFlag = true;
    process(inputs, outputs, sampleFrames);
}

void SweepEffect::setProgram(int32_t program) {
    plugin.selectProgram(program);
}

void SweepEffect::setProgramName(char* name) {
    plugin.setProgramName(name);
}

void SweepEffect::getProgramName(char* name) {
    plugin.programName(plugin.currentProgram(), name);
}

void SweepEffect::getParameterLabel(int32_t index, char* label) {
    if (const char* text = SweepPlugin::parameterName(index)) std::strcpy(label, text);
}

void SweepEffect::getParameterName(int32_t index, char* text) {
    const char* name = SweepPlugin::parameterName(index);
    // An index without a name still gives the host a terminated string, so its buffer is not left
    // unset.
    std::strcpy(text, name ? name : "Error");
}

void SweepEffect::getParameterDisplay(int32_t index, char* text) {
    plugin.parameterDisplay(index, text);
}

bool SweepEffect::getVendorString(char* text) {
    std::strcpy(text, "brindlemark");
    return true;
}

void SweepEffect::parameterChanged(int32_t index, float value) {
    // The editor is null in builds without one and when its allocation failed.
    if (editor) editor->setParameter(index, value);
}

void SweepEffect::programWillChange(int32_t /*program*/) {
    editorRefreshed.store(false);
}

// Values are read back from the core with storedValue(), because the notification carries only the
// program number.
void SweepEffect::programChanged(int32_t /*program*/) {
    // Every row again, now that all of them hold the program's values.
    if (editor)
        for (int32_t index : kProgramApplyOrder)
            editor->setParameter(index, plugin.storedValue(index));
}
