#include "SweepEffect.h"

#include "ParameterTable.h"

#if SWIRLGATE_WITH_EDITOR
#include "editor/SweepEditor.h"
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {
constexpr auto relaxed = std::memory_order_relaxed;

// A host may set a parameter on its automation thread while its window thread selects a
// program; both reach the current program's fields, so those are read and written whole.
static_assert(std::atomic_ref<float>::is_always_lock_free);
void storeField(SweepProgram& p, int32_t index, float v) {
    std::atomic_ref<float>(p.value(index)).store(v, relaxed);
}
float loadField(SweepProgram& p, int32_t index) {
    return std::atomic_ref<float>(p.value(index)).load(relaxed);
}
} // namespace

SweepEffect::SweepEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    for (int32_t i = 0; i < kNumParams; ++i)
        values[i].store(kParameterTable[i].freshValue, relaxed);
#if SWIRLGATE_WITH_EDITOR
    // Without an editor the effect still works; the host then sees no editor flag.
    try {
        setEditor(new SweepEditor(this));
    } catch (const std::bad_alloc&) {
        setEditor(nullptr);
    }
#endif
    programs = std::make_unique<SweepProgram[]>(static_cast<std::size_t>(numPrograms));
    engine.clearMemory();
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kSweepUniqueId);
    canMono(true);
    canProcessReplacing(true);
    detectByteOrder();
    loadDefaultBank();
    setProgram(0);
}

SweepEffect::~SweepEffect() = default;

void SweepEffect::setParameter(int32_t index, float value) {
    if (isParameterIndex(index)) {
        storeField(programs[curProgram.load(relaxed)], index, value);
        values[index].store(value, relaxed);
    }
    if (editor) editor->setParameter(index, value);
}

float SweepEffect::getParameter(int32_t index) {
    if (!isParameterIndex(index)) return 0.0f;
    return reportedValue(index, values[index].load(relaxed));
}

void SweepEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    engine.process(values, inputs, outputs, sampleFrames, replaceFlag == 1.0f);
    replaceFlag = 0.0f;
}

void SweepEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    replaceFlag = 1.0f;
    process(inputs, outputs, sampleFrames);
}

void SweepEffect::setProgram(int32_t program) {
    // The dispatcher only stops numbers above the range; a negative one is ignored here.
    if (program < 0 || program >= numPrograms) return;
    editorRefreshed.store(false);
    curProgram = program;
    // Safe while a block runs: the engine keeps the sweeps heading up for its next block.
    engine.turnSweepsUp();
    SweepProgram& p = programs[program];
    for (int32_t index : kProgramApplyOrder)
        setParameter(index, loadField(p, index));
    if (editor)
        for (int32_t index : kProgramApplyOrder)
            editor->setParameter(index, loadField(p, index));
}

void SweepEffect::setProgramName(char* name) {
    programs[curProgram].setName(name);
}

void SweepEffect::getProgramName(char* name) {
    const SweepProgram& p = programs[curProgram];
    // A stored bare "Default" is shown with the program's number.
    char shown[kProgramNameSize + 16];
    if (std::memcmp(p.name, "Default", 8) == 0)
        std::snprintf(shown, sizeof shown, "%s %d", p.name, curProgram + 1);
    else
        std::memcpy(shown, p.name, kProgramNameSize);
    shown[kProgramNameSize - 1] = '\0';
    std::memcpy(name, shown, kProgramNameSize);
}

void SweepEffect::getParameterLabel(int32_t index, char* label) {
    if (isParameterIndex(index)) std::strcpy(label, kParameterTable[index].name);
}

void SweepEffect::getParameterName(int32_t index, char* text) {
    std::strcpy(text, isParameterIndex(index) ? kParameterTable[index].name : "Error");
}

void SweepEffect::getParameterDisplay(int32_t index, char* text) {
    if (isParameterIndex(index)) displayText(index, values[index].load(relaxed), text);
}

void SweepEffect::displayText(int32_t index, float v, char* text) {
    float shown = v;
    switch (index) {
    case kLfoFreq:
        shown = 2.0f * v;
        break;
    case kLfoAdd1:
    case kLfoAdd2:
    case kLfoAdd3:
        shown = std::floor((v - 0.5f) * 200.0f) * 0.01f;
        break;
    case kNumFilter:
        shown = stageCountOf(v);
        break;
    case kStereoPhaz:
        shown = stereoOffsetOf(v);
        break;
    default:
        break;
    }
    float2string(shown, text);
}

bool SweepEffect::getVendorString(char* text) {
    std::strcpy(text, "brindlemark");
    return true;
}

void SweepEffect::detectByteOrder() {
    uint32_t native = 0;
    std::memcpy(&native, "CcnK", 4);
    needsByteSwap = native != 0x43636E4Bu;
}
