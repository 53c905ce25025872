// The swept multi-filter phaser: per-sample sweeps, four resonant low-pass sections per stage,
// a soft shaping curve and the dry/wet mix. No allocation, no lock, no platform call.
#pragma once

#include "ParameterIndex.h"
#include "SweepKernel.h"

#include <array>
#include <atomic>
#include <cstdint>

// Hosts write parameters from any thread while audio runs; each value is one whole float.
using LiveValues = std::array<std::atomic<float>, kNumParams>;
static_assert(std::atomic<float>::is_always_lock_free);

// Filter memory of one stage. buf1 of a section is its output.
struct SweepStage {
    float leftUpperBuf0, leftLowerBuf0, leftUpperBuf1, leftLowerBuf1;
    float rightUpperBuf0, rightLowerBuf0, rightUpperBuf1, rightLowerBuf1;

    bool isFinite() const;
    void clear() { *this = SweepStage{}; }
};
static_assert(sizeof(SweepStage) == 8 * sizeof(float));

float floorToHundredth(float v);
float stageCountOf(float numFilterValue);
float stereoOffsetOf(float stereoPhazValue);

// Instruction sets the engine has a kernel for. All give the same results.
enum class SweepIsa { sse2, avx, neon }; // neon on 64-bit ARM, the others on x86

class SweepEngine {
public:
    // Runs on the widest instruction set the processor reports.
    SweepEngine();

    std::array<SweepStage, kNumStages> stages{};
    // +1.0 or -1.0 per stage.
    std::array<std::atomic<float>, kNumStages> sweepDir{{1.0f, 1.0f, 1.0f, 1.0f}};

    // Safe from any thread while a block runs: the block's own write-back of the directions
    // does not undo it, and the next block starts with every sweep heading up.
    void turnSweepsUp();
    void clearMemory() { stages = {}; }

    // Runs one host block. The sweep positions are the Filter 1..4 values themselves; the
    // Lfo-Add values are floored to hundredths in place. Values are read once, at the start
    // of the block; a sweep position that another thread sets during the block is kept and
    // the sweep goes on from it in the next block.
    void process(LiveValues& values, const float* const* inputs, float* const* outputs,
                 int32_t sampleFrames, bool replace);

    static bool processorSupports(SweepIsa isa);
    // False, and nothing changes, when the processor lacks it.
    bool useIsa(SweepIsa isa);
    SweepIsa isa() const { return isa_; }

private:
    SweepIsa isa_;
    SweepKernel kernel_;
    std::atomic<bool> sweepsTurnedUp_{false};
    SweepScratch scratch_{};
};
