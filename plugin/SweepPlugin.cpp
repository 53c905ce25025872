#include "SweepPlugin.h"

#include "ParameterTable.h"
#include "ValueText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
static_assert(std::atomic_ref<float>::is_always_lock_free);
} // namespace

SweepPlugin::SweepPlugin() {
    for (int32_t i = 0; i < kNumParams; ++i)
        values_[i].store(kParameterTable[i].freshValue, relaxed);
    engine_.clearMemory();
}

// A host may set a parameter on its automation thread while its window thread selects a
// program; both reach the current program's fields, so those are read and written whole.
void SweepPlugin::setParameter(int32_t index, float value) {
    if (isParameterIndex(index)) {
        storeField(index, value);
        values_[index].store(value, relaxed);
    }
    if (listener) listener->parameterChanged(index, value);
}

float SweepPlugin::storedValueOf(int32_t program, int32_t index) const {
    // atomic_ref needs a mutable object; it only loads here.
    auto& field = const_cast<SweepProgram&>(programs[program]).value(index);
    return std::atomic_ref<float>(field).load(relaxed);
}

float SweepPlugin::parameter(int32_t index) const {
    if (!isParameterIndex(index)) return 0.0f;
    return reportedValue(index, values_[index].load(relaxed));
}

float SweepPlugin::storedValue(int32_t index) const {
    if (!isParameterIndex(index)) return 0.0f;
    return storedValueOf(curProgram.load(relaxed), index);
}

void SweepPlugin::selectProgram(int32_t program) {
    if (program < 0 || program >= kNumPrograms) return;
    if (listener) listener->programWillChange(program);
    curProgram.store(program, relaxed);
    // Safe while a block runs: the engine keeps the sweeps heading up for its next block.
    engine_.turnSweepsUp();
    for (int32_t index : kProgramApplyOrder)
        setParameter(index, storedValueOf(program, index));
    if (listener) listener->programChanged(program);
}

void SweepPlugin::setProgramName(const char* name) {
    programs[curProgram.load(relaxed)].setName(name);
}

void SweepPlugin::programName(int32_t program, char* text) const {
    const SweepProgram& p = programs[program];
    // A stored bare "Default" is shown with the program's number.
    char shown[kProgramNameSize + 16];
    if (std::memcmp(p.name, "Default", 8) == 0)
        std::snprintf(shown, sizeof shown, "%s %d", p.name, program + 1);
    else
        std::memcpy(shown, p.name, kProgramNameSize);
    shown[kProgramNameSize - 1] = '\0';
    std::memcpy(text, shown, kProgramNameSize);
}

const char* SweepPlugin::parameterName(int32_t index) {
    return isParameterIndex(index) ? kParameterTable[index].name : nullptr;
}

void SweepPlugin::parameterDisplay(int32_t index, char* text) const {
    if (isParameterIndex(index)) displayText(index, values_[index].load(relaxed), text);
}

void SweepPlugin::displayText(int32_t index, float v, char* text) {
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
    formatValue(shown, text);
}

bool SweepPlugin::needsByteSwap() {
    uint32_t native = 0;
    std::memcpy(&native, "CcnK", 4);
    return native != 0x43636E4Bu;
}
