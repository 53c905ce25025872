/*
 * Bridges the C record that a VST 2 host holds and the C++ effect behind it. The constructor fills
 * the record with plain functions and a pointer to the effect; those functions recover the effect
 * and make a virtual call on it. Requests reach AudioEffectX::dispatcher first, which passes what
 * it does not handle down to AudioEffect::dispatcher. In the other direction the effect calls
 * audioMaster with its own record, and only when a host callback was given. The effect's life ends
 * inside the effClose request, which deletes it.
 */
#include "audioeffect.h"

namespace {

// The constructor stores an AudioEffect* in the untyped field, so the cast must name that same
// type; casting straight to a derived class could give a wrong address.
AudioEffect* objectOf(AEffect* e) {
    return static_cast<AudioEffect*>(e->object);
}

// No exception may reach the host through a C entry point.
intptr_t VSTCALLBACK dispatchEffectClass(AEffect* e, int32_t opcode, int32_t index, intptr_t value,
                                         void* ptr, float opt) {
    try {
        // After effClose both the effect and e, which is a member of it, are gone, so nothing may
        // read e once this call returns.
        return objectOf(e)->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void VSTCALLBACK processClass(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames) {
    objectOf(e)->process(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processReplacingClass(AEffect* e, float** inputs, float** outputs,
                                       int32_t sampleFrames) {
    objectOf(e)->processReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK setParameterClass(AEffect* e, int32_t index, float value) {
    objectOf(e)->setParameter(index, value);
}

float VSTCALLBACK getParameterClass(AEffect* e, int32_t index) {
    return objectOf(e)->getParameter(index);
}

} // namespace

AudioEffect::AudioEffect(audioMasterCallback host, int32_t programCount, int32_t paramCount)
    : audioMaster(host), numPrograms(programCount), numParams(paramCount) {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffectClass;
    cEffect.process = processClass;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    // The host reads these copies, while dispatcher checks against the members; a change to one
    // must be made to the other.
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    // Starts empty; setFlag later adds or clears single bits, for example when an editor is set.
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode("NoEf");
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingClass;
    cEffect.processDoubleReplacing = nullptr;
}

AudioEffect::~AudioEffect() {
    // The derived part of the effect is already destroyed here, so an editor's destructor that
    // calls back into the effect reaches only AudioEffect's own versions of the virtual methods.
    delete editor;
}

// Hands the editor over to the effect, whose destructor deletes it, so it must come from new. The
// flag follows the pointer: null clears it.
void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    setFlag(effFlagsHasEditor, editor != nullptr);
}

void AudioEffect::setParameterAutomated(int32_t index, float value) {
    // Set before the host is told, so a host that reads the parameter back from within the
    // callback finds the change made.
    setParameter(index, value);
    if (audioMaster) audioMaster(&cEffect, audioMasterAutomate, index, 0, nullptr, value);
}

bool AudioEffect::beginEdit(int32_t index) {
    return audioMaster && audioMaster(&cEffect, audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffect::endEdit(int32_t index) {
    return audioMaster && audioMaster(&cEffect, audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::sizeWindow(int32_t width, int32_t height) {
    return audioMaster &&
           audioMaster(&cEffect, audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0;
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    // Careless hosts send null buffers; a text request without one has nothing to fill.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        // Runs while the object is still whole, so an override can use its members.
        close();
        // Frees the record along with the effect, so the effect must have been created with new,
        // and no member may be touched after this line.
        delete this;
        return 1;
    case effSetProgram:
        // Checked at full width: narrowing first would turn a value with stray upper bits into
        // a valid program number.
        if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text) setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text) getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text) getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text) getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text) getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effMainsChanged:
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case effEditGetRect:
        // The default getRect writes through its argument without a check, so ptr is tested here
        // as well as the editor.
        if (editor && ptr) return editor->getRect(static_cast<ERect**>(ptr));
        return 0;
    case effEditOpen:
        if (editor) return editor->open(ptr);
        return 0;
    case effEditClose:
        if (editor) editor->close();
        return 0;
    case effEditIdle:
        if (editor) editor->idle();
        return 0;
    case effIdentify:
        return kEffectIdentify;
    default:
        return 0;
    }
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetNumProgramCategories:
        return 1;
    case effConnectInput:
    case effConnectOutput:
        return 1;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBlockSizeAndSampleRate:
        // Goes through the same two setters as the separate requests, so overrides need no extra
        // case; the block size arrives first.
        setBlockSize(static_cast<int32_t>(value));
        setSampleRate(opt);
        return 1;
    case effGetEffectName:
        // Answers 1 only if there is a buffer and the effect says it filled it; the getter is not
        // called without a buffer.
        return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        // Here the text is the host's question, not a buffer to fill, and the effect's answer is
        // passed on unchanged.
        return text ? canDo(text) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effKeysRequired:
        return 1; // keys are not required
    case effGetVstVersion:
        return getVstVersion();
    default:
        if (opcode > effGetVstVersion) return 0; // later interface versions: not ours
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}
