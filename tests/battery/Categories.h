// The battery's categories, in the order they run. Each drives the module only through its
// binary interface and records what it did and what went wrong in its tally.
#pragma once

#include "Battery.h"

namespace battery {

void runOpen(Context& ctx, Tally& t);
void runMatrix(Context& ctx, Tally& t);
void runFuzz(Context& ctx, Tally& t);
void runNonFinite(Context& ctx, Tally& t);
void runResonance(Context& ctx, Tally& t);
void runEditor(Context& ctx, Tally& t);
void runPrograms(Context& ctx, Tally& t);
void runRequests(Context& ctx, Tally& t);
void runRealtime(Context& ctx, Tally& t);

struct Category {
    const char* name;
    void (*run)(Context&, Tally&);
};

inline constexpr Category kCategories[] = {
    {"open", runOpen},           {"matrix", runMatrix},       {"fuzz", runFuzz},
    {"nonfinite", runNonFinite}, {"resonance", runResonance}, {"editor", runEditor},
    {"programs", runPrograms},   {"requests", runRequests},   {"realtime", runRealtime},
};

} // namespace battery
