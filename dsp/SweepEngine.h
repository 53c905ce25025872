// The swept multi-filter phaser: per-sample sweeps, four resonant low-pass sections per stage,
// a soft shaping curve and the dry/wet mix. No allocation, no lock, no platform call.
#pragma once

#include "ParameterIndex.h"
#include "SweepKernel.h"

#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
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

// The library's rounding of a float to a whole number in the current rounding mode, without a
// call: a magnitude of 2^23 or more is whole already (as are the infinities, and a NaN stays
// itself), and adding 2^23 to a smaller one, with its own sign, rounds its fraction away exactly
// as nearbyint would. The result keeps the argument's sign, zero included, as nearbyint's does.
inline float nearestWhole(float x) {
    constexpr float kWhole = 8388608.0f; // 2^23
    const float shift = std::copysign(kWhole, x);
    const float r = std::copysign((x + shift) - shift, x);
    return std::fabs(x) < kWhole ? r : x;
}

// As floor: the nearest whole number in any rounding mode lies next to x, one above it at most.
inline float wholeBelow(float x, float nearest) {
    return nearest > x ? nearest - 1.0f : nearest;
}
inline float wholeBelow(float x) {
    return wholeBelow(x, nearestWhole(x));
}

inline float floorToHundredth(float v) {
    const float hundredths = v * 100.0f;
    const float nearest = nearestWhole(hundredths);
    // A value that is a hundredth but for single-precision error stays that hundredth,
    // so 0.29 does not become 0.28 and nothing creeps down from block to block.
    const float magnitude = std::fabs(hundredths);
    // As fmax, a NaN counts as 1.
    const float tolerance = 4.0f * FLT_EPSILON * (magnitude > 1.0f ? magnitude : 1.0f);
    const float whole =
        std::fabs(hundredths - nearest) <= tolerance ? nearest : wholeBelow(hundredths, nearest);
    return whole * 0.01f;
}

inline float stageCountOf(float numFilterValue) {
    return wholeBelow(3.0f * numFilterValue + 1.0f);
}

inline float stereoOffsetOf(float stereoPhazValue) {
    return wholeBelow((stereoPhazValue - 0.5f) * 100.0f) * 0.02f;
}

// A value a host timed within a block: from `frame` on, parameter `index` is `value`.
struct SweepChange {
    int32_t frame;
    int32_t index;
    float value;
};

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
                 int32_t sampleFrames, bool replace) {
        process(values, inputs, outputs, sampleFrames, replace, nullptr, 0);
    }
    // One host block with its changes, in one pass: the samples, the values and the memory
    // come out bit for bit as from the same block split at every change, each change stored
    // between two pieces. Changes apply in the order given; one whose frame lies before the
    // previous change's applies where that one did, one at or beyond the block's end after the
    // block, where the next block reads it. An index outside 0..13 changes nothing but still
    // splits. Any number of changes: where they start more than kMaxSpans frames, or change the
    // stage count, the block runs as successive passes, each a piece the split has too.
    void process(LiveValues& values, const float* const* inputs, float* const* outputs,
                 int32_t sampleFrames, bool replace, const SweepChange* changes, int32_t count);

    static bool processorSupports(SweepIsa isa);
    // False, and nothing changes, when the processor lacks it.
    bool useIsa(SweepIsa isa);
    SweepIsa isa() const { return isa_; }

    // Spans one pass takes; a block with more changes of distinct frames runs as more passes.
    static constexpr int kMaxSpans = 64;

private:
    struct ChangeList;
    // Frames [from, end) of the block as one pass of the kernel, taking the changes due from
    // `from` on for as long as the stage count holds and the spans have room; returns end.
    int32_t runPiece(LiveValues& values, const float* const* inputs, float* const* outputs,
                     int32_t from, int32_t frames, bool replace, ChangeList& changes);

    SweepIsa isa_;
    SweepKernel kernel_;
    std::atomic<bool> sweepsTurnedUp_{false};
    SweepScratch scratch_{};
    SweepSpan spans_[kMaxSpans];
    // The last argument of a conversion a block starts with, bit for bit, and its result: a block
    // mostly sees the values the one before did, and comparing costs less than converting.
    struct Memo {
        bool known = false;
        uint32_t argument = 0;
        float result = 0.0f;
        template <float (*F)(float)> float of(float v);
    };
    Memo lfoAddMemo_[3], numFilterMemo_, stereoPhazMemo_;
};
