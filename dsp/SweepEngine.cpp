#include "SweepEngine.h"

#include <algorithm>
#include <bit>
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

namespace {

// dir * a * Lfo-Freq * 0.0004 in the plain per-sample form; a direction is exactly +1 or -1, so
// taking it out of the product changes no bit.
void sweepSteps(float lfoFreq, const float* lfoAdd, float* step) {
    step[0] = lfoFreq * kSweepStep;
    for (int s = 1; s < kNumStages; ++s)
        step[s] = (lfoAdd[s - 1] + 0.5f) * lfoFreq * kSweepStep;
}

void store(LiveValues& values, const SweepChange& change) {
    if (isParameterIndex(change.index)) values[change.index].store(change.value, relaxed);
}

// No float of the filter memory is a NaN or an infinity. Those are the floats whose exponent
// bits are all set, the only ones where adding one to the exponent carries into the sign bit;
// done in integers, the compiler takes the memory a vector at a time.
bool allFinite(const std::array<SweepStage, kNumStages>& stages) {
    uint32_t bits[kNumStages * 8];
    static_assert(sizeof bits == sizeof stages);
    std::memcpy(bits, stages.data(), sizeof bits);
    uint32_t any = 0;
    for (uint32_t b : bits)
        any |= (b & 0x7f800000u) + 0x00800000u;
    return (any & 0x80000000u) == 0;
}

constexpr uint32_t bitOf(int index) {
    return 1u << index;
}

} // namespace

template <float (*F)(float)> float SweepEngine::Memo::of(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (!known || bits != argument) {
        known = true;
        argument = bits;
        result = F(v);
    }
    return result;
}

struct SweepEngine::ChangeList {
    const SweepChange* changes;
    int32_t count;
    int32_t next = 0; // the first change not yet taken
};

void SweepEngine::process(LiveValues& values, const float* const* inputs, float* const* outputs,
                          int32_t sampleFrames, bool replace, const SweepChange* changes,
                          int32_t count) {
    ChangeList list{changes, changes && count > 0 ? count : 0};
    int32_t from = 0;
    do
        from = runPiece(values, inputs, outputs, from, sampleFrames, replace, list);
    while (from < sampleFrames);
    // What applies after the block waits for the next one to read it.
    for (; list.next < list.count; ++list.next)
        store(values, changes[list.next]);
}

int32_t SweepEngine::runPiece(LiveValues& values, const float* const* inputs, float* const* outputs,
                              int32_t from, int32_t frames, bool replace, ChangeList& list) {
    const SweepChange* const changes = list.changes;
    const int32_t count = list.count;
    int32_t next = list.next;
    // What a host sets between two blocks is there when the second reads its values. A piece
    // ends where a change lies, so every change left lies beyond the piece before, and those
    // due now are the ones up to the first change of a later frame.
    if (from < frames)
        for (; next < count && changes[next].frame <= from; ++next)
            store(values, changes[next]);

    SweepBlock block;
    // The sweeps are read before anything is written, so once a block has floored Lfo-Add,
    // whatever another thread changes is news to it.
    const bool turnedUp = sweepsTurnedUp_.exchange(false, std::memory_order_acquire);
    float now[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
        now[i] = values[i].load(relaxed);
    float seenPos[kNumStages];
    for (int s = 0; s < kNumStages; ++s) {
        seenPos[s] = now[kFilter1 + s];
        block.pos[s] = seenPos[s];
        block.dir[s] = turnedUp ? 1.0f : sweepDir[s].load(relaxed);
    }
    for (int a = 0; a < 3; ++a) {
        float seen = now[kLfoAdd1 + a];
        const float floored = lfoAddMemo_[a].of<floorToHundredth>(seen);
        // A value set by another thread since it was read wins; the next block floors it.
        if (floored != seen) values[kLfoAdd1 + a].compare_exchange_strong(seen, floored, relaxed);
        now[kLfoAdd1 + a] = floored;
    }
    const float stageCount = numFilterMemo_.of<stageCountOf>(now[kNumFilter]);
    float offset = stereoPhazMemo_.of<stereoOffsetOf>(now[kStereoPhaz]);
    if (from >= frames) { // a host may pass no buffers with an empty block
        list.next = next;
        return from;
    }

    block.inL = inputs[0] + from;
    block.inR = inputs[1] + from;
    block.outL = outputs[0] + from;
    block.outR = outputs[1] + from;
    block.replace = replace;
    block.stageCount = stagesToRun(stageCount);
    block.resonance = now[kResonance];
    block.minFreq = now[kMinFreq];
    block.maxFreq = now[kMaxFreq];
    block.stereoOffset = offset;
    block.mix = now[kMix];
    sweepSteps(now[kLfoFreq], now + kLfoAdd1, block.step);
    static_assert(sizeof block.memory == sizeof stages);
    std::memcpy(block.memory, stages.data(), sizeof block.memory);

    // The changes within the piece, as spans of the values each frame that one starts at sees.
    // A change only stores its value, by index, and marks it fresh; the span takes the values
    // as it closes, deriving only what fresh values feed. A split block reads Num Filter only
    // as it starts, so a span that changes the stage count is no span but the next piece.
    float step[kNumStages];
    std::memcpy(step, block.step, sizeof step);
    constexpr uint32_t kLfoAdds = bitOf(kLfoAdd1) | bitOf(kLfoAdd2) | bitOf(kLfoAdd3);
    constexpr uint32_t kSpeeds = bitOf(kLfoFreq) | kLfoAdds;
    constexpr uint32_t kPositions =
        bitOf(kFilter1) | bitOf(kFilter2) | bitOf(kFilter3) | bitOf(kFilter4);
    constexpr uint32_t kDerived = kSpeeds | kPositions | bitOf(kNumFilter) | bitOf(kStereoPhaz);
    // Which values changed: in the spans closed, for the write-back, and in the open one.
    uint32_t touched = 0, fresh = 0;
    int32_t end = frames, spanCount = 0, spanAt = from, spanFirstChange = next;
    SweepSpan* span = nullptr; // the open one
    const auto close = [&]() {
        span->posSet = 0;
        if (fresh & kDerived) {
            if ((fresh & bitOf(kNumFilter)) &&
                stagesToRun(numFilterMemo_.of<stageCountOf>(now[kNumFilter])) != block.stageCount)
                return false;
            for (int a = 0; a < 3; ++a)
                if (fresh & bitOf(kLfoAdd1 + a))
                    now[kLfoAdd1 + a] = floorToHundredth(now[kLfoAdd1 + a]);
            if (fresh & kSpeeds) sweepSteps(now[kLfoFreq], now + kLfoAdd1, step);
            if (fresh & bitOf(kStereoPhaz)) offset = stereoOffsetOf(now[kStereoPhaz]);
            span->posSet = static_cast<int32_t>((fresh & kPositions) >> kFilter1);
            std::memcpy(span->pos, now + kFilter1, sizeof span->pos);
        }
        span->resonance = now[kResonance];
        span->minFreq = now[kMinFreq];
        span->maxFreq = now[kMaxFreq];
        span->stereoOffset = offset;
        span->mix = now[kMix];
        std::memcpy(span->step, step, sizeof span->step);
        touched |= fresh;
        fresh = 0;
        return true;
    };
    // The changes of the open span belong to the next piece, which reads them as it starts.
    const auto endAtOpenSpan = [&] {
        end = spanAt;
        --spanCount;
        next = spanFirstChange;
        fresh = 0;
    };
    bool ended = false;
    for (; next < count; ++next) {
        const SweepChange& c = changes[next];
        // One before the open span's frame applies where that one does.
        if (c.frame > spanAt) {
            if (c.frame >= frames) break;
            if (spanCount > 0 && !close()) {
                endAtOpenSpan();
                ended = true;
                break;
            }
            if (spanCount == kMaxSpans) {
                end = c.frame;
                ended = true;
                break;
            }
            span = spans_ + spanCount++;
            span->start = c.frame - from;
            spanAt = c.frame;
            spanFirstChange = next;
        }
        if (!isParameterIndex(c.index)) continue; // no parameter: still a new piece
        now[c.index] = c.value;
        fresh |= bitOf(c.index);
    }
    if (!ended && spanCount > 0 && !close()) endAtOpenSpan();
    list.next = next;

    block.frames = end - from;
    block.spans = spans_;
    block.spanCount = spanCount;
    block.spansMoveMix = (touched & bitOf(kMix)) != 0;
    kernel_(block, scratch_);

    std::memcpy(stages.data(), block.memory, sizeof block.memory);
    // The values as the split block's last piece leaves them: each change stored, the Lfo-Add
    // values floored, the sweeps moved on from the last position set.
    for (uint32_t left = touched; left; left &= left - 1) {
        const int i = std::countr_zero(left);
        values[i].store(now[i], relaxed);
    }
    for (int s = 0; s < kNumStages; ++s)
        if (touched & bitOf(kFilter1 + s)) seenPos[s] = now[kFilter1 + s];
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
    if (!allFinite(stages)) clearMemory();
    return end;
}
