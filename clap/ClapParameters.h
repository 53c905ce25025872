// How the effect's parameters look to a CLAP host: ids, flags, ranges and texts. Ids 0..13 are
// the parameter indices; Num Filter counts its stages (1..4) in whole steps, the others run 0..1
// as they do everywhere else. Ids 14..17 report where the four sweeps are, read-only.
#pragma once

#include "dsp/ParameterIndex.h"
#include "platform/clap/ClapExtensions.h"

#include <cstdint>

namespace clapparams {

constexpr uint32_t kFirstSweepId = kNumParams;
constexpr uint32_t kCount = kNumParams + kNumStages;

constexpr bool isSweepId(clap::Id id) {
    return id >= kFirstSweepId && id < kCount;
}
constexpr bool isKnownId(clap::Id id) {
    return id < kCount;
}
// The parameter index a sweep position's id reports.
constexpr int32_t sweepIndex(clap::Id id) {
    return kFilter1 + static_cast<int32_t>(id - kFirstSweepId);
}

// The parameters a host may modulate: not the sweep rows, which the engine moves itself and
// would undo a modulation of at the next sample, and not the read-only ones.
constexpr bool isModulatable(clap::Id id) {
    return id < static_cast<clap::Id>(kNumParams) && !(id >= kFilter1 && id <= kFilter4);
}

// Fills info for the parameter at index (which is also its id); false beyond the last.
bool describe(uint32_t index, clap::ParamInfo& info);

// The host's plain value and the effect's normalised one. toNormalized clamps to the range,
// rounds Num Filter to a whole stage count and maps anything not finite to the default.
double toPlain(clap::Id id, float normalized);
float toNormalized(clap::Id id, double plain);
double defaultPlain(clap::Id id);

// The read-out a plain value gives, as the effect's own texts have it; false for unknown ids.
bool valueText(clap::Id id, double plain, char* text, uint32_t capacity);
// A read-out or a typed number back to a plain value; a text valueText made gives a value that
// shows that text again. False for an unknown id, an empty text or one that is no number.
bool textValue(clap::Id id, const char* text, double& plain);

} // namespace clapparams
