#include "SweepEngine.h"

#include <algorithm>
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
    const float magnitude = std::fabs(hundredths);
    // As fmax, a NaN counts as 1, without a call into the library at every change.
    const float tolerance = 4.0f * FLT_EPSILON * (magnitude > 1.0f ? magnitude : 1.0f);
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
    int32_t next = 0;   // the first change not yet taken
    int32_t lastAt = 0; // the frame the last change taken applied at
    // A change never applies before one that came ahead of it in the list.
    int32_t frameOf(int32_t i) const { return std::max(changes[i].frame, lastAt); }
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
    // What a host sets between two blocks is there when the second reads its values.
    if (from < frames) {
        int32_t next = list.next, lastAt = list.lastAt;
        for (; next < list.count && std::max(list.changes[next].frame, lastAt) <= from; ++next) {
            lastAt = std::max(list.changes[next].frame, lastAt);
            store(values, list.changes[next]);
        }
        list.next = next;
        list.lastAt = lastAt;
    }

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
        lfoAdd[a] = lfoAddMemo_[a].of<floorToHundredth>(seen);
        // A value set by another thread since it was read wins; the next block floors it.
        if (lfoAdd[a] != seen) value.compare_exchange_strong(seen, lfoAdd[a], relaxed);
    }
    const float stageCount = numFilterMemo_.of<stageCountOf>(values[kNumFilter].load(relaxed));
    const float stereoOffset =
        stereoPhazMemo_.of<stereoOffsetOf>(values[kStereoPhaz].load(relaxed));
    if (from >= frames) return from; // a host may pass no buffers with an empty block

    block.inL = inputs[0] + from;
    block.inR = inputs[1] + from;
    block.outL = outputs[0] + from;
    block.outR = outputs[1] + from;
    block.replace = replace;
    block.stageCount = stagesToRun(stageCount);
    block.resonance = values[kResonance].load(relaxed);
    block.minFreq = values[kMinFreq].load(relaxed);
    block.maxFreq = values[kMaxFreq].load(relaxed);
    block.stereoOffset = stereoOffset;
    block.mix = values[kMix].load(relaxed);
    const float lfoFreq = values[kLfoFreq].load(relaxed);
    sweepSteps(lfoFreq, lfoAdd, block.step);
    static_assert(sizeof block.memory == sizeof stages);
    std::memcpy(block.memory, stages.data(), sizeof block.memory);

    // The changes within the piece, as spans of the values each frame that one starts at sees.
    // A split block reads Num Filter only as it starts, so a new stage count ends the list. A
    // change only stores its value, by index; a span's fields come from the values as the next
    // span opens, and what is derived from them only when they changed. Copying one span into
    // the next instead would read back what was stored a moment before, which stalls.
    float now[kNumParams];
    now[kResonance] = block.resonance;
    now[kMinFreq] = block.minFreq;
    now[kMaxFreq] = block.maxFreq;
    now[kMix] = block.mix;
    now[kLfoFreq] = lfoFreq;
    for (int a = 0; a < 3; ++a)
        now[kLfoAdd1 + a] = lfoAdd[a];
    float offset = block.stereoOffset;
    float step[kNumStages];
    std::memcpy(step, block.step, sizeof step);
    constexpr uint32_t kSpeeds = 1u << kLfoFreq | 1u << kLfoAdd1 | 1u << kLfoAdd2 | 1u << kLfoAdd3;
    // Which values changed: in the piece, for the write-back, and since the last span closed.
    uint32_t touched = 0, touchedBefore = 0, fresh = 0;
    const auto close = [&](SweepSpan& span) {
        if (fresh & kSpeeds) sweepSteps(now[kLfoFreq], now + kLfoAdd1, step);
        if (fresh & 1u << kStereoPhaz)
            offset = stereoPhazMemo_.of<stereoOffsetOf>(now[kStereoPhaz]);
        fresh = 0;
        span.resonance = now[kResonance];
        span.minFreq = now[kMinFreq];
        span.maxFreq = now[kMaxFreq];
        span.stereoOffset = offset;
        span.mix = now[kMix];
        for (int s = 0; s < kNumStages; ++s)
            span.step[s] = step[s];
    };
    int32_t end = frames, spanCount = 0, spanFirstChange = list.next, spanStart = 0;
    // The list's place in registers while the changes are taken, back into it after.
    int32_t next = list.next, lastAt = list.lastAt;
    for (; next < list.count; ++next) {
        const SweepChange& c = list.changes[next];
        const int32_t at = std::max(c.frame, lastAt);
        if (at >= frames) break;
        if (c.index == kNumFilter &&
            stagesToRun(numFilterMemo_.of<stageCountOf>(c.value)) != block.stageCount) {
            end = at;
            break;
        }
        if (spanCount == 0 || spanStart != at - from) {
            if (spanCount == kMaxSpans) {
                end = at;
                break;
            }
            if (spanCount > 0) close(spans_[spanCount - 1]);
            spanStart = at - from;
            spans_[spanCount].start = spanStart;
            spans_[spanCount].posSet = 0;
            ++spanCount;
            spanFirstChange = next;
            touchedBefore = touched;
        }
        lastAt = at;
        if (!isParameterIndex(c.index)) continue; // no parameter: still a new piece
        const int32_t index = c.index;
        float v = c.value;
        if (index >= kLfoAdd1 && index <= kLfoAdd3)
            v = lfoAddMemo_[index - kLfoAdd1].of<floorToHundredth>(v);
        now[index] = v;
        touched |= 1u << index;
        fresh |= 1u << index;
        if (index >= kFilter1 && index <= kFilter4) {
            spans_[spanCount - 1].posSet |= 1 << (index - kFilter1);
            spans_[spanCount - 1].pos[index - kFilter1] = v;
        }
    }
    list.next = next;
    list.lastAt = lastAt;
    if (end < frames && spanCount > 0 && spanStart == end - from) {
        // Changes at the frame the piece ends at belong to the next piece, which reads them.
        --spanCount;
        list.next = spanFirstChange;
        touched = touchedBefore;
    } else if (spanCount > 0) {
        close(spans_[spanCount - 1]);
    }

    block.frames = end - from;
    block.spans = spans_;
    block.spanCount = spanCount;
    kernel_(block, scratch_);

    std::memcpy(stages.data(), block.memory, sizeof block.memory);
    // The values as the split block's last piece leaves them: each change stored, the Lfo-Add
    // values floored, the sweeps moved on from the last position set.
    for (int i = 0; touched; ++i, touched >>= 1)
        if (touched & 1) {
            values[i].store(now[i], relaxed);
            if (i >= kFilter1 && i <= kFilter4) seenPos[i - kFilter1] = now[i];
        }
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
    return end;
}
