#include "SweepEngine.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr float kSweepStep = 0.0004f;

#if defined(__aarch64__)
constexpr SweepIsa kBaselineIsa = SweepIsa::neon;
SweepKernel kernelFor(SweepIsa) {
    return sweepKernelNeon;
}
#else
constexpr SweepIsa kBaselineIsa = SweepIsa::sse2;
SweepKernel kernelFor(SweepIsa isa) {
    return isa == SweepIsa::avx ? sweepKernelAvx : sweepKernelSse2;
}
#endif

bool processorHasAvx() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Also true only when the operating system saves the 256-bit registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

// Active stages for the Num Filter count; stage 1 runs even below the range (or for a NaN).
int stagesToRun(float stageCount) {
    if (stageCount > 3.0f) return 4;
    if (stageCount > 2.0f) return 3;
    if (stageCount > 1.0f) return 2;
    return 1;
}

} // namespace

bool SweepStage::isFinite() const {
    const float all[] = {leftUpperBuf0,  leftLowerBuf0,  leftUpperBuf1,  leftLowerBuf1,
                         rightUpperBuf0, rightLowerBuf0, rightUpperBuf1, rightLowerBuf1};
    for (float v : all)
        if (!std::isfinite(v)) return false;
    return true;
}

float floorToHundredth(float v) {
    const float hundredths = v * 100.0f;
    const float nearest = std::nearbyint(hundredths);
    // A value that is a hundredth but for single-precision error stays that hundredth,
    // so 0.29 does not become 0.28 and nothing creeps down from block to block.
    const float tolerance = 4.0f * FLT_EPSILON * std::fmax(1.0f, std::fabs(hundredths));
    const float whole =
        std::fabs(hundredths - nearest) <= tolerance ? nearest : std::floor(hundredths);
    return whole * 0.01f;
}

float stageCountOf(float numFilterValue) {
    return std::floor(3.0f * numFilterValue + 1.0f);
}

float stereoOffsetOf(float stereoPhazValue) {
    return std::floor((stereoPhazValue - 0.5f) * 100.0f) * 0.02f;
}

SweepEngine::SweepEngine()
    : isa_(processorHasAvx() ? SweepIsa::avx : kBaselineIsa), kernel_(kernelFor(isa_)) {}

bool SweepEngine::processorSupports(SweepIsa isa) {
    return isa == kBaselineIsa || (isa == SweepIsa::avx && processorHasAvx());
}

bool SweepEngine::useIsa(SweepIsa isa) {
    if (!processorSupports(isa)) return false;
    isa_ = isa;
    kernel_ = kernelFor(isa);
    return true;
}

void SweepEngine::turnSweepsUp() {
    for (std::atomic<float>& d : sweepDir)
        d.store(1.0f, relaxed);
    sweepsTurnedUp_.store(true, std::memory_order_release);
}

void SweepEngine::process(LiveValues& values, const float* const* inputs, float* const* outputs,
                          int32_t sampleFrames, bool replace) {
    SweepBlock block;
    // The sweeps are read before anything is written, so once a block has floored Lfo-Add,
    // whatever another thread changes is news to it.
    const bool turnedUp = sweepsTurnedUp_.exchange(false, std::memory_order_acquire);
    float seenPos[kNumStages];
    for (int s = 0; s < kNumStages; ++s) {
        seenPos[s] = values[kFilter1 + s].load(relaxed);
        block.pos[s] = seenPos[s];
        block.dir[s] = turnedUp ? 1.0f : sweepDir[s].load(relaxed);
    }

    float lfoAdd[3];
    for (int a = 0; a < 3; ++a) {
        std::atomic<float>& value = values[kLfoAdd1 + a];
        float seen = value.load(relaxed);
        lfoAdd[a] = floorToHundredth(seen);
        // A value set by another thread since it was read wins; the next block floors it.
        if (lfoAdd[a] != seen) value.compare_exchange_strong(seen, lfoAdd[a], relaxed);
    }
    const float stageCount = stageCountOf(values[kNumFilter].load(relaxed));
    const float stereoOffset = stereoOffsetOf(values[kStereoPhaz].load(relaxed));
    if (sampleFrames <= 0) return; // a host may pass no buffers with an empty block

    block.inL = inputs[0];
    block.inR = inputs[1];
    block.outL = outputs[0];
    block.outR = outputs[1];
    block.frames = sampleFrames;
    block.replace = replace;
    block.stageCount = stagesToRun(stageCount);
    block.resonance = values[kResonance].load(relaxed);
    block.minFreq = values[kMinFreq].load(relaxed);
    block.maxFreq = values[kMaxFreq].load(relaxed);
    block.stereoOffset = stereoOffset;
    block.mix = values[kMix].load(relaxed);
    // dir * a * Lfo-Freq * 0.0004 in the plain per-sample form; a direction is exactly +1 or
    // -1, so taking it out of the product changes no bit.
    const float lfoFreq = values[kLfoFreq].load(relaxed);
    block.step[0] = lfoFreq * kSweepStep;
    for (int s = 1; s < kNumStages; ++s)
        block.step[s] = (lfoAdd[s - 1] + 0.5f) * lfoFreq * kSweepStep;
    static_assert(sizeof block.memory == sizeof stages);
    std::memcpy(block.memory, stages.data(), sizeof block.memory);

    kernel_(block, scratch_);

    std::memcpy(stages.data(), block.memory, sizeof block.memory);
    for (int s = 0; s < block.stageCount; ++s) {
        // A position set by another thread during the block is not overwritten.
        if (block.pos[s] != seenPos[s])
            values[kFilter1 + s].compare_exchange_strong(seenPos[s], block.pos[s], relaxed);
        sweepDir[s].store(block.dir[s], relaxed);
    }
    // A program change while the block ran turned the sweeps up after they were read.
    if (sweepsTurnedUp_.exchange(false, std::memory_order_acq_rel))
        for (std::atomic<float>& d : sweepDir)
            d.store(1.0f, relaxed);

    // One NaN or infinity would otherwise stay in the memory for the life of the instance. All
    // stages go together: a stage before the one that overflowed may hold values close to the
    // limit that would overflow the later ones again in the next block.
    bool finite = true;
    for (const SweepStage& st : stages)
        finite = finite && st.isFinite();
    if (!finite) clearMemory();
}
