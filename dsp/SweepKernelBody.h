// The kernel's code. SweepKernelSse2.cpp and SweepKernelAvx.cpp on x86, SweepKernelNeon.cpp on
// ARM, each include it once, built with their own instruction-set flags, after naming the
// function it defines in SWEEP_KERNEL_NAME.
// Everything else here has internal linkage, so nothing compiled for a wider instruction set
// can be merged into the baseline kernel by the linker.
//
// A chunk goes through four passes:
//   1. the sweeps, sequential and exact: the host sees the positions as parameter values;
//   2. the section coefficients of every stage and sample, many at a time, divisions included;
//   3. the filter stages, four sections of a stage per 128-bit vector, with the stages working
//      on different samples at once (stage s on sample t - 3 s), so that their recurrences
//      overlap instead of waiting for each other;
//   4. the shaping curve and the dry/wet mix, many samples at a time.
// Each lane of every vector goes through the same operations in the same order whatever the
// width or the instruction set, so the SSE2, AVX and NEON builds agree bit for bit. Only the
// vector layer below knows the instruction set; everything after it is written in its terms.
// A block's spans change what passes 1, 2 and 4 use from their frames on; pass 3 runs through
// them, and stops at one only to clear the memory there, in a chunk that has made it
// non-finite.
#include "SweepKernel.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#else
#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif
#endif

#ifndef SWEEP_KERNEL_NAME
#error "define SWEEP_KERNEL_NAME before including SweepKernelBody.h"
#endif

namespace {

constexpr float kAntiDenormal = 1e-8f;
constexpr float kSmallestNormal = 1.17549435e-38f;
constexpr int32_t kMagnitudeBits = 0x7fffffff;
constexpr int32_t kSignBit = static_cast<int32_t>(0x80000000u);
// Stage s works on sample t - kStageLag * s while stage 0 works on sample t. A stage's output
// is ready some twenty cycles after its input; with the next stage that many samples behind,
// it is long there when needed, and the stages' recurrences overlap fully.
constexpr int kStageLag = 3;

// Four lanes: the sections of one stage (left upper, left lower, right upper, right lower), or
// the sweeps of the four stages.
#if defined(__ARM_NEON)
// AArch64 division is the correctly rounded one, and nothing below uses an estimate or a fused
// multiply-add, so every lane rounds as it does on x86.
struct F4 {
    float32x4_t v;
    static constexpr int kLanes = 4;
    static F4 all(float x) { return {vdupq_n_f32(x)}; }
    static F4 bits(int32_t b) { return {vreinterpretq_f32_s32(vdupq_n_s32(b))}; }
    static F4 lanes(float a, float b, float c, float d) {
        const float l[4] = {a, b, c, d};
        return {vld1q_f32(l)};
    }
    // All bits set in the lanes that are true.
    static F4 masks(bool a, bool b, bool c, bool d) {
        const int32_t l[4] = {-int32_t{a}, -int32_t{b}, -int32_t{c}, -int32_t{d}};
        return {vreinterpretq_f32_s32(vld1q_s32(l))};
    }
    // [l, l, r, r]
    static F4 pairs(float l, float r) { return {vcombine_f32(vdup_n_f32(l), vdup_n_f32(r))}; }
    static F4 load(const float* p) { return {vld1q_f32(p)}; }
    void store(float* p) const { vst1q_f32(p, v); }
    template <int k> void storeLane(float* p) const { vst1q_lane_f32(p, v, k); }
};
inline uint32x4_t asBits(F4 a) {
    return vreinterpretq_u32_f32(a.v);
}
inline F4 fromBits(uint32x4_t a) {
    return {vreinterpretq_f32_u32(a)};
}
inline F4 operator+(F4 a, F4 b) {
    return {vaddq_f32(a.v, b.v)};
}
inline F4 operator-(F4 a, F4 b) {
    return {vsubq_f32(a.v, b.v)};
}
inline F4 operator*(F4 a, F4 b) {
    return {vmulq_f32(a.v, b.v)};
}
inline F4 operator/(F4 a, F4 b) {
    return {vdivq_f32(a.v, b.v)};
}
inline F4 operator&(F4 a, F4 b) {
    return fromBits(vandq_u32(asBits(a), asBits(b)));
}
inline F4 operator|(F4 a, F4 b) {
    return fromBits(vorrq_u32(asBits(a), asBits(b)));
}
inline F4 operator^(F4 a, F4 b) {
    return fromBits(veorq_u32(asBits(a), asBits(b)));
}
// ~a & b, as on x86.
inline F4 andNot(F4 a, F4 b) {
    return fromBits(vbicq_u32(asBits(b), asBits(a)));
}
inline F4 select(F4 mask, F4 a, F4 b) {
    return fromBits(vbslq_u32(asBits(mask), asBits(a), asBits(b)));
}
inline F4 greater(F4 a, F4 b) {
    return fromBits(vcgtq_f32(a.v, b.v));
}
inline F4 less(F4 a, F4 b) {
    return fromBits(vcltq_f32(a.v, b.v));
}
// The negated ordered comparisons: true for NaN, as x86's not-less and not-at-most are.
inline F4 notLess(F4 a, F4 b) {
    return fromBits(vmvnq_u32(vcltq_f32(a.v, b.v)));
}
inline F4 notAtMost(F4 a, F4 b) {
    return fromBits(vmvnq_u32(vcleq_f32(a.v, b.v)));
}
// The sign bits, lane k as bit k.
inline int signs(F4 a) {
    const int32x4_t place = {0, 1, 2, 3};
    return static_cast<int>(vaddvq_u32(vshlq_u32(vshrq_n_u32(asBits(a), 31), place)));
}
// [a0, a1, b0, b1] and [a2, a3, b2, b3].
inline F4 lowHalves(F4 a, F4 b) {
    return {vcombine_f32(vget_low_f32(a.v), vget_low_f32(b.v))};
}
inline F4 highHalves(F4 a, F4 b) {
    return {vcombine_f32(vget_high_f32(a.v), vget_high_f32(b.v))};
}
// Lanes [a0, a0, a2, a2] and [a1, a1, a3, a3].
inline F4 evenLanes(F4 a) {
    return {vtrn1q_f32(a.v, a.v)};
}
inline F4 oddLanes(F4 a) {
    return {vtrn2q_f32(a.v, a.v)};
}
// [q_k, p_k, p_k, q_k] for k = 0..3.
inline void mirroredPairs(F4 q, F4 p, F4 out[4]) {
    const float32x4_t lo = vzip1q_f32(q.v, p.v), hi = vzip2q_f32(q.v, p.v);
    const auto mirrored = [](float32x2_t qp) { return F4{vcombine_f32(qp, vrev64_f32(qp))}; };
    out[0] = mirrored(vget_low_f32(lo));
    out[1] = mirrored(vget_high_f32(lo));
    out[2] = mirrored(vget_low_f32(hi));
    out[3] = mirrored(vget_high_f32(hi));
}
// The passes switch flush-to-zero with x86's names; here they stand for the control register
// FPCR (whose upper half is reserved as zero) and its FZ bit. FZ also reads denormal operands as
// zero, which x86's flag alone does not; but every value inside the stage pass is made there
// with flushing on, so the only denormal operands it could meet are coefficients made from
// parameter values within a few powers of ten of the smallest normal float.
constexpr unsigned _MM_FLUSH_ZERO_ON = 1u << 24;
inline unsigned _mm_getcsr() {
    uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr)::"memory");
    return static_cast<unsigned>(fpcr);
}
inline void _mm_setcsr(unsigned mode) {
    asm volatile("msr fpcr, %0" ::"r"(uint64_t{mode}) : "memory");
}
using Wide = F4;
#else
struct F4 {
    __m128 v;
    static constexpr int kLanes = 4;
    static F4 all(float x) { return {_mm_set1_ps(x)}; }
    static F4 bits(int32_t b) { return {_mm_castsi128_ps(_mm_set1_epi32(b))}; }
    static F4 lanes(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
    // All bits set in the lanes that are true.
    static F4 masks(bool a, bool b, bool c, bool d) {
        return {_mm_castsi128_ps(_mm_setr_epi32(-int{a}, -int{b}, -int{c}, -int{d}))};
    }
    // [l, l, r, r]
    static F4 pairs(float l, float r) {
        const __m128 lr = _mm_unpacklo_ps(_mm_load_ss(&l), _mm_load_ss(&r));
        return {_mm_shuffle_ps(lr, lr, _MM_SHUFFLE(1, 1, 0, 0))};
    }
    static F4 load(const float* p) { return {_mm_loadu_ps(p)}; }
    void store(float* p) const { _mm_storeu_ps(p, v); }
    template <int k> void storeLane(float* p) const {
        static_assert(k == 0 || k == 2);
        _mm_store_ss(p, k == 0 ? v : _mm_movehl_ps(v, v));
    }
};
// The arithmetic both vector widths share: their intrinsics differ only in the prefix.
#define SWEEP_VECTOR_OPERATORS(V, P)                                                               \
    inline V operator+(V a, V b) {                                                                 \
        return {P##_add_ps(a.v, b.v)};                                                             \
    }                                                                                              \
    inline V operator-(V a, V b) {                                                                 \
        return {P##_sub_ps(a.v, b.v)};                                                             \
    }                                                                                              \
    inline V operator*(V a, V b) {                                                                 \
        return {P##_mul_ps(a.v, b.v)};                                                             \
    }                                                                                              \
    inline V operator/(V a, V b) {                                                                 \
        return {P##_div_ps(a.v, b.v)};                                                             \
    }                                                                                              \
    inline V operator&(V a, V b) {                                                                 \
        return {P##_and_ps(a.v, b.v)};                                                             \
    }                                                                                              \
    inline V operator|(V a, V b) {                                                                 \
        return {P##_or_ps(a.v, b.v)};                                                              \
    }                                                                                              \
    inline V operator^(V a, V b) {                                                                 \
        return {P##_xor_ps(a.v, b.v)};                                                             \
    }                                                                                              \
    inline V andNot(V a, V b) {                                                                    \
        return {P##_andnot_ps(a.v, b.v)};                                                          \
    }                                                                                              \
    /* Bitwise rather than blendv, which some compilers split into a branch per lane. */           \
    inline V select(V mask, V a, V b) {                                                            \
        return (mask & a) | andNot(mask, b);                                                       \
    }
SWEEP_VECTOR_OPERATORS(F4, _mm)
inline F4 greater(F4 a, F4 b) {
    return {_mm_cmpgt_ps(a.v, b.v)};
}
inline F4 less(F4 a, F4 b) {
    return {_mm_cmplt_ps(a.v, b.v)};
}
inline F4 notLess(F4 a, F4 b) {
    return {_mm_cmpnlt_ps(a.v, b.v)};
}
// True for NaN too, so a position that a NaN speed has spoilt is brought back to the bound.
inline F4 notAtMost(F4 a, F4 b) {
    return {_mm_cmpnle_ps(a.v, b.v)};
}
inline int signs(F4 a) {
    return _mm_movemask_ps(a.v);
}
// [a0, a1, b0, b1] and [a2, a3, b2, b3].
inline F4 lowHalves(F4 a, F4 b) {
    return {_mm_movelh_ps(a.v, b.v)};
}
inline F4 highHalves(F4 a, F4 b) {
    return {_mm_movehl_ps(b.v, a.v)};
}
// [q_k, p_k, p_k, q_k] for k = 0..3.
inline void mirroredPairs(F4 q, F4 p, F4 out[4]) {
    const __m128 lo = _mm_unpacklo_ps(q.v, p.v); // q0 p0 q1 p1
    const __m128 hi = _mm_unpackhi_ps(q.v, p.v); // q2 p2 q3 p3
    out[0] = F4{_mm_shuffle_ps(lo, lo, _MM_SHUFFLE(0, 1, 1, 0))};
    out[1] = F4{_mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 3, 3, 2))};
    out[2] = F4{_mm_shuffle_ps(hi, hi, _MM_SHUFFLE(0, 1, 1, 0))};
    out[3] = F4{_mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 3, 3, 2))};
}

#if defined(__AVX__)
struct F8 {
    __m256 v;
    static constexpr int kLanes = 8;
    static F8 all(float x) { return {_mm256_set1_ps(x)}; }
    static F8 bits(int32_t b) { return {_mm256_castsi256_ps(_mm256_set1_epi32(b))}; }
    static F8 lanes(float a, float b, float c, float d) {
        return {_mm256_setr_ps(a, b, c, d, a, b, c, d)};
    }
    static F8 load(const float* p) { return {_mm256_loadu_ps(p)}; }
    void store(float* p) const { _mm256_storeu_ps(p, v); }
};
SWEEP_VECTOR_OPERATORS(F8, _mm256)
inline F8 greater(F8 a, F8 b) {
    return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)};
}
using Wide = F8;
#else
using Wide = F4;
#endif
#undef SWEEP_VECTOR_OPERATORS

// Lanes [a0, a0, a2, a2] and [a1, a1, a3, a3] of each group of four.
inline F4 evenLanes(F4 a) {
    return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 2, 0, 0))};
}
inline F4 oddLanes(F4 a) {
    return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 3, 1, 1))};
}
#if defined(__AVX__)
inline F8 evenLanes(F8 a) {
    return {_mm256_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 2, 0, 0))};
}
inline F8 oddLanes(F8 a) {
    return {_mm256_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 3, 1, 1))};
}
#endif
#endif // the vector layer

// Zero and denormal values become +0.0.
template <class V> V flushTiny(V x) {
    return notLess(x & V::bits(kMagnitudeBits), V::all(kSmallestNormal)) & x;
}

template <class V> V foldPosition(V x) {
    const V one = V::all(1.0f);
    x = x & V::bits(kMagnitudeBits);
    return select(greater(x, one), one - (x - one), x);
}

template <class V> V shapeCurve(V y) {
    const V x = y & V::bits(kMagnitudeBits);
    const V x2 = x * x;
    const V curve = x * (V::all(0.23882297f) +
                         V::all(2.4452055f) / ((x2 + V::all(3.9435298f)) -
                                               V::all(1.3147472f) / (x2 + V::all(1.7982496f))));
    // Negated unless y > 0.
    return curve ^ andNot(greater(y, V::all(0.0f)), V::bits(kSignBit));
}

// Pass 1. One lane per stage; a lane only moves if its stage runs. The positions of the
// stages that run are written sample after sample, `stages` floats per sample.
struct Sweeps {
    F4 pos, dir, step, lower, upper, running;
    int runningBits;

    void advance(float* out, int frames, int stages) {
        F4 move = dir * step;
        for (int i = 0; i < frames; ++i) {
            pos = pos + move;
            // Turning is rare; the usual sample pays one test.
            if (signs(notAtMost(pos, upper) | less(pos, lower)) & runningBits) turn(move);
            pos.store(out + i * stages);
        }
        // The coefficient pass reads up to a whole vector past the last position.
        for (int k = frames * stages; k < frames * stages + 8; ++k)
            out[k] = 0.0f;
    }

    // The upper bound is tested first and the lower one sees its result, so crossed bounds
    // leave a sweep resting at the lower one, heading up. A position that is not a number counts
    // as above the upper bound: nothing else would ever bring it back.
    void turn(F4& move) {
        const F4 over = notAtMost(pos, upper) & running;
        pos = select(over, upper, pos);
        dir = select(over, F4::all(-1.0f), dir);
        const F4 under = less(pos, lower) & running;
        pos = select(under, lower, pos);
        dir = select(under, F4::all(1.0f), dir);
        move = dir * step;
    }

    // The values of a span from its first frame on; advance picks up the new step.
    void take(const SweepSpan& span) {
        lower = F4::all(span.minFreq);
        upper = F4::all(span.maxFreq);
        step = F4::load(span.step) & running;
        if (span.posSet & runningBits) {
            // A mask made in registers: writing lanes of the positions through memory and
            // loading them whole at once would stall.
            const auto bit = [&](int s) { return static_cast<float>((span.posSet >> s) & 1); };
            const F4 set = greater(F4::lanes(bit(0), bit(1), bit(2), bit(3)), F4::all(0.5f));
            pos = select(set, F4::load(span.pos), pos);
        }
    }
};

// Pass 2 for one lane group [q, p, p, q]: the upper sections take (1 - x) * 0.08 + x * 0.5,
// the lower ones x * 0.2; the feedback is k = r + r / (1 - f). Stores f and f k.
template <class V> void sectionCoefficients(V x, V resonance, SectionCoefficients& out, int j) {
    const V one = V::all(1.0f);
    const V coef =
        (one - x) * V::lanes(0.08f, 0.0f, 0.08f, 0.0f) + x * V::lanes(0.5f, 0.2f, 0.5f, 0.2f);
    const V rest = one - coef;
    const V k = resonance + resonance / rest;
    const V feedback = coef * k;
    coef.store(out.f + 4 * j);
    feedback.store(out.fk + 4 * j);
}

// Pass 2 over the stage positions p from entry `first` (a multiple of 8) up to `end`, rounded
// up to a whole number of vectors (the scratch has room for the excess). Each entry gives four
// sections: the left upper and right lower follow q = foldPosition(p - stereoOffset), the left
// lower and right upper follow p.
// The offset and resonance come in every lane, made where they change rather than at each call.
[[gnu::always_inline]] inline void coefficients(const float* pos, int first, int end, Wide offset,
                                                Wide r, SectionCoefficients& out) {
#if defined(__AVX__)
    const __m256i spread = _mm256_setr_epi32(0, 1, 1, 0, 2, 3, 3, 2);
    for (int j = first; j < end; j += 8) {
        const F8 p = F8::load(pos + j);
        const F8 q = foldPosition(p - offset);
        const __m256 lo = _mm256_unpacklo_ps(q.v, p.v); // q0 p0 q1 p1 | q4 p4 q5 p5
        const __m256 hi = _mm256_unpackhi_ps(q.v, p.v); // q2 p2 q3 p3 | q6 p6 q7 p7
        const auto pair = [&](__m256 qp, int half) {
            const __m256 both =
                half ? _mm256_permute2f128_ps(qp, qp, 0x11) : _mm256_permute2f128_ps(qp, qp, 0x00);
            return F8{_mm256_permutevar_ps(both, spread)};
        };
        sectionCoefficients(pair(lo, 0), r, out, j);
        sectionCoefficients(pair(hi, 0), r, out, j + 2);
        sectionCoefficients(pair(lo, 1), r, out, j + 4);
        sectionCoefficients(pair(hi, 1), r, out, j + 6);
    }
#else
    for (int j = first; j < end; j += 4) {
        const F4 p = F4::load(pos + j);
        const F4 q = foldPosition(p - offset);
        F4 groups[4];
        mirroredPairs(q, p, groups);
        for (int k = 0; k < 4; ++k)
            sectionCoefficients(groups[k], r, out, j + k);
    }
#endif
}

// Pass 3. A section's update,
//   buf0' = buf0 + f * ((x - buf0) + k * (buf0 - buf1)),  buf1' = buf1 + f * (buf0' - buf1),
// is linear in (buf0, buf1, x). With u = x - buf0 and d = buf0 - buf1, as in that form,
//   buf0' = (buf0 + f u) + fk d,  buf1' = (buf1 + f f u) + (f + f fk) d:
// both new values come straight from the old ones, so a sample waits four operations for the
// one before instead of nine, which is what bounds the speed of a single stage, and no large
// products cancel where buf0 and buf1 are close, which keeps the precision of the plain form
// at high resonance. The pass runs with flush-to-zero on, so no value in it is ever denormal;
// buf1 leaves it with zeros made +0.0, as flushing each section output would.
// One step of the four sections of a stage (or of two stages side by side); returns the
// stage's output, y' = (y - upper buf1) + lower buf1 for each channel, in lanes 0 and 2.
template <class V> V update(V& buf0, V& buf1, V x, V c, V ck) {
    const V b0 = buf0, b1 = buf1;
    const V toInput = x - b0, spread = b0 - b1;
    buf0 = (b0 + c * toInput) + ck * spread;
    buf1 = (b1 + (c * c) * toInput) + (c + c * ck) * spread;
    return evenLanes(x - buf1) + oddLanes(buf1);
}

template <int S> struct Stages {
    F4 buf0[S], buf1[S];

    void load(const float* memory) {
        for (int s = 0; s < S; ++s) {
            const F4 left = F4::load(memory + 8 * s), right = F4::load(memory + 8 * s + 4);
            buf0[s] = lowHalves(left, right);
            buf1[s] = highHalves(left, right);
        }
    }
    void save(float* memory) const {
        for (int s = 0; s < S; ++s) {
            lowHalves(buf0[s], buf1[s]).store(memory + 8 * s);
            highHalves(buf0[s], buf1[s]).store(memory + 8 * s + 4);
        }
    }

    // As the engine tests its memory after a block: buf1 as it leaves the pass.
    bool finite() const {
        F4 sum = F4::all(0.0f);
        for (int s = 0; s < S; ++s)
            sum = sum + (buf0[s] - buf0[s]) + (buf1[s] - buf1[s]);
        // x - x is 0 for a number and NaN otherwise, and NaN is not less than anything.
        return signs(less(sum, F4::all(1.0f))) == 0xF;
    }
    void clear() {
        for (int s = 0; s < S; ++s)
            buf0[s] = buf1[s] = F4::all(0.0f);
    }

    // Frames of a chunk. It works on a local copy, which the compiler can keep in registers:
    // the members could, as far as it knows, share memory with the outputs it stores.
    void run(const float* inL, const float* inR, const float* f, const float* fk, float* links,
             float* wetL, float* wetR, int frames) {
        Pipe pipe{{}, {}, inL, inR, f, fk, links, wetL, wetR, frames};
        for (int s = 0; s < S; ++s) {
            pipe.buf0[s] = buf0[s];
            pipe.buf1[s] = buf1[s];
        }
        pipe.run();
        for (int s = 0; s < S; ++s) {
            buf0[s] = pipe.buf0[s];
            buf1[s] = flushTiny(pipe.buf1[s]);
        }
    }

    struct Pipe {
        F4 buf0[S], buf1[S];
        const float* inL;
        const float* inR;
        // Per sample and stage, four lanes of the section coefficients f and of f k.
        const float* f;
        const float* fk;
        // What each stage hands to the next, [yL, yL, yR, yR] per sample.
        float* links;
        float* wetL;
        float* wetR;
        int frames;

        template <int s, bool kAll> void stage(int t) {
            if constexpr (s < S) {
                const int i = t - kStageLag * s;
                if (!kAll && (i < 0 || i >= frames)) return;
                const F4 x = s == 0 ? stageInput(i) : F4::load(link(s - 1, i));
                const int j = 4 * (i * S + s);
                hand<s>(i, update(buf0[s], buf1[s], x, F4::load(f + j), F4::load(fk + j)));
            }
        }

        // Passes stage s's output for sample i on: to the next stage, or out.
        template <int s> void hand(int i, F4 y) {
            if constexpr (s == S - 1) {
                y.template storeLane<0>(wetL + i);
                y.template storeLane<2>(wetR + i);
            } else {
                y.store(links + 4 * (s * kSweepChunk + i));
            }
        }

#if defined(__AVX__)
        // Stages s and s + 1 at once in the middle of a chunk, where both have a sample: three
        // samples apart, neither waits for the other within a step.
        template <int s> void stagePair(int t, F8& b0, F8& b1) {
            const int i = t - kStageLag * s, k = i - kStageLag;
            const __m128 first = s == 0 ? stageInput(i).v : _mm_loadu_ps(link(s - 1, i));
            const F8 x{
                _mm256_insertf128_ps(_mm256_castps128_ps256(first), _mm_loadu_ps(link(s, k)), 1)};
            const auto both = [&](const float* table) {
                const __m128 lo = _mm_loadu_ps(table + 4 * (i * S + s));
                return F8{_mm256_insertf128_ps(_mm256_castps128_ps256(lo),
                                               _mm_loadu_ps(table + 4 * (k * S + s + 1)), 1)};
            };
            const F8 y = update(b0, b1, x, both(f), both(fk));
            hand<s>(i, F4{_mm256_castps256_ps128(y.v)});
            hand<s + 1>(k, F4{_mm256_extractf128_ps(y.v, 1)});
        }
        static F8 joined(F4 a, F4 b) {
            return {_mm256_insertf128_ps(_mm256_castps128_ps256(a.v), b.v, 1)};
        }
        static void split(F8 ab, F4& a, F4& b) {
            a = F4{_mm256_castps256_ps128(ab.v)};
            b = F4{_mm256_extractf128_ps(ab.v, 1)};
        }

        // The steps where every stage has a sample, two stages to a 256-bit vector.
        void runMiddle(int& t) {
            F8 b0a = joined(buf0[0], buf0[S > 1 ? 1 : 0]),
               b1a = joined(buf1[0], buf1[S > 1 ? 1 : 0]);
            F8 b0b = joined(buf0[S > 3 ? 2 : 0], buf0[S > 3 ? 3 : 0]);
            F8 b1b = joined(buf1[S > 3 ? 2 : 0], buf1[S > 3 ? 3 : 0]);
            for (; t < frames; ++t) {
                stagePair<0>(t, b0a, b1a);
                if constexpr (S == 3) stage<2, true>(t);
                if constexpr (S == 4) stagePair<2>(t, b0b, b1b);
            }
            split(b0a, buf0[0], buf0[S > 1 ? 1 : 0]);
            split(b1a, buf1[0], buf1[S > 1 ? 1 : 0]);
            if constexpr (S == 4) {
                split(b0b, buf0[2], buf0[3]);
                split(b1b, buf1[2], buf1[3]);
            }
        }
#endif
        const float* link(int s, int i) const {
            return links + 4 * (s * kSweepChunk + i);
        }
        // [l, l, r, r] of the input, with the anti-denormal offset.
        F4 stageInput(int i) const {
            return F4::pairs(inL[i], inR[i]) + F4::all(kAntiDenormal);
        }

        template <bool kAll> void step(int t) {
            stage<0, kAll>(t);
            stage<1, kAll>(t);
            stage<2, kAll>(t);
            stage<3, kAll>(t);
        }

        // Inlined where the chunk runs, or the stages' memory would live in memory rather than
        // in registers: the compiler stops inlining it once it has several callers.
        [[gnu::always_inline]] void run() {
            constexpr int kFill = kStageLag * (S - 1);
            int t = 0;
            for (; t < kFill && t < frames + kFill; ++t)
                step<false>(t);
#if defined(__AVX__)
            if constexpr (S > 1) runMiddle(t);
#endif
            for (; t < frames; ++t)
                step<true>(t);
            // The pipeline drains in at most kFill steps; a count the compiler can see keeps it
            // from guessing at longer trips.
            for (int k = 0; k < kFill && t < frames + kFill; ++k, ++t)
                step<false>(t);
        }
    };
};

// Pass 4 for one vector of frames. Both dry inputs are read before anything is written and
// the left output is written before the right one is read, as the plain per-sample form does,
// so a host that hands over the same buffer twice gets the same result.
template <class V> struct Mixer {
    bool replace;

    void channel(V dry, const float* wet, float* out, V dryGain, V wetGain) const {
        V o = dryGain * dry + wetGain * shapeCurve(V::load(wet));
        if (!replace) o = o + V::load(out);
        o.store(out);
    }
    void frames(const float* inL, const float* inR, const float* wetL, const float* wetR,
                float* outL, float* outR, V dryGain, V wetGain) const {
        const V dryL = V::load(inL), dryR = V::load(inR);
        channel(dryL, wetL, outL, dryGain, wetGain);
        channel(dryR, wetR, outR, dryGain, wetGain);
    }
    // Fewer frames than a vector: the same operations on padded copies.
    void tail(const float* inL, const float* inR, const float* wetL, const float* wetR, float* outL,
              float* outR, int n, V dryGain, V wetGain) const {
        float dryL[V::kLanes] = {}, dryR[V::kLanes] = {}, out[V::kLanes] = {};
        for (int i = 0; i < n; ++i) {
            dryL[i] = inL[i];
            dryR[i] = inR[i];
        }
        for (int i = 0; !replace && i < n; ++i)
            out[i] = outL[i];
        channel(V::load(dryL), wetL, out, dryGain, wetGain);
        for (int i = 0; i < n; ++i)
            outL[i] = out[i];
        for (int i = 0; !replace && i < n; ++i)
            out[i] = outR[i];
        channel(V::load(dryR), wetR, out, dryGain, wetGain);
        for (int i = 0; i < n; ++i)
            outR[i] = out[i];
    }
};

// A block that split there would have cleared all filter memory, the stages that rest too.
template <int S> void clearIfNotFinite(Stages<S>& stages, float* memory) {
    if (stages.finite()) return;
    stages.clear();
    for (int k = 8 * S; k < 4 * 8; ++k)
        memory[k] = 0.0f;
}

// Frames [done, done + n) of the block's chunk through the stages piece by piece, the memory
// cleared at the start of each span within it where it is no longer finite. Seldom run, and
// kept out of line so that the usual chunk's stages stay in registers.
template <int S>
[[gnu::noinline]] void runClearing(Stages<S>& stages, SweepBlock& b, SweepScratch& scratch,
                                   int done, int n, const SweepSpan* first, const SweepSpan* last) {
    const float* const f = scratch.coefficients.f;
    const float* const fk = scratch.coefficients.fk;
    const auto runStages = [&](int from, int to) {
        stages.run(b.inL + done + from, b.inR + done + from, f + 4 * from * S, fk + 4 * from * S,
                   scratch.links, scratch.wetL + from, scratch.wetR + from, to - from);
    };
    int from = 0;
    for (const SweepSpan* k = first; k != last; ++k) {
        if (k->start - done <= from) continue;
        runStages(from, k->start - done);
        clearIfNotFinite(stages, b.memory);
        from = k->start - done;
    }
    runStages(from, n);
}

// kSpans false: a block without spans, which pays nothing for them.
template <int S, bool kSpans> void runBlock(SweepBlock& b, SweepScratch& scratch) {
    Stages<S> stages;
    stages.load(b.memory);

    Sweeps sweeps;
    const F4 start = F4::load(b.pos);
    sweeps.running = F4::masks(true, S > 1, S > 2, S > 3);
    sweeps.runningBits = (1 << S) - 1;
    sweeps.pos = start;
    sweeps.dir = F4::load(b.dir);
    sweeps.step = F4::load(b.step) & sweeps.running;
    sweeps.lower = F4::all(b.minFreq);
    sweeps.upper = F4::all(b.maxFreq);

    const Mixer<Wide> mixer{b.replace};
    // Spans that leave Mix alone cost the mixing pass nothing.
    const bool mixMoves = kSpans && b.spansMoveMix;
    float mix = b.mix;
    Wide resonance = Wide::all(b.resonance), stereoOffset = Wide::all(b.stereoOffset);
    Wide dryGain = Wide::all(1.0f - mix), wetGain = Wide::all(mix);
    const SweepSpan* span = b.spans;
    const SweepSpan* const spansEnd = b.spans + b.spanCount;

    for (int done = 0, n = 0; done < b.frames; done += n) {
        n = b.frames - done < kSweepChunk ? b.frames - done : kSweepChunk;
        const SweepSpan* const first = span;
        // Passes 1 and 2 in groups that no span starts within. The sweeps run a group ahead of
        // the coefficients, so that the one's chain of additions and the other's arithmetic
        // overlap.
        constexpr int kGroup = 8;
        int pendingFrom = 0, pendingTo = 0;
        Wide pendingOffset = stereoOffset, pendingResonance = resonance;
        // Where the next span starts within the chunk, n for none.
        const auto nextStart = [&] {
            return span != spansEnd && span->start - done < n ? span->start - done : n;
        };
        int next = kSpans ? nextStart() : n;
        for (int at = 0;;) {
            // The groups up to the next span's start run as in a block without spans.
            while (at < next) {
                const int to = at + kGroup < next ? at + kGroup : next;
                sweeps.advance(scratch.pos + at * S, to - at, S);
                if (pendingTo > pendingFrom)
                    coefficients(scratch.pos, pendingFrom * S, pendingTo * S, pendingOffset,
                                 pendingResonance, scratch.coefficients);
                pendingFrom = at;
                pendingTo = to;
                pendingOffset = stereoOffset;
                pendingResonance = resonance;
                at = to;
            }
            if (!kSpans || at >= n) break;
            for (; span != spansEnd && span->start <= done + at; ++span) {
                sweeps.take(*span);
                resonance = Wide::all(span->resonance);
                stereoOffset = Wide::all(span->stereoOffset);
            }
            next = nextStart();
        }
        coefficients(scratch.pos, pendingFrom * S, pendingTo * S, pendingOffset, pendingResonance,
                     scratch.coefficients);
        const SweepSpan* const last = span;

        // Flush to zero while the stages run, so that no value in them reaches the denormal
        // range, where arithmetic is many times slower and where a decaying section could
        // otherwise hover. Not for the sweeps, which must match the plain form bit for bit,
        // nor while mixing, which passes the host's samples on.
        const unsigned hostMode = _mm_getcsr();
        _mm_setcsr(hostMode | _MM_FLUSH_ZERO_ON);
        const float* const f = scratch.coefficients.f;
        const float* const fk = scratch.coefficients.fk;
        Stages<S> before;
        if constexpr (kSpans) {
            if (first != last && first->start == done) clearIfNotFinite(stages, b.memory);
            before = stages;
        }
        stages.run(b.inL + done, b.inR + done, f, fk, scratch.links, scratch.wetL, scratch.wetR, n);
        // Memory that is not finite at the end was not finite from some sample on, since a NaN
        // or an infinity spreads to both values of its section at once and stays. Only then
        // does the chunk run again, to clear it where the split block would.
        if constexpr (kSpans)
            if (first != last && (last - 1)->start > done && !stages.finite()) {
                stages = before;
                runClearing(stages, b, scratch, done, n, first, last);
            }
        _mm_setcsr(hostMode);

        // Pass 4. A vector that Mix changes within takes each frame's gains lane by lane.
        const SweepSpan* m = first;
        const auto takeMixUpTo = [&](int frame) {
            for (; kSpans && m != last && m->start - done <= frame; ++m)
                if (m->mix != mix) {
                    mix = m->mix;
                    dryGain = Wide::all(1.0f - mix);
                    wetGain = Wide::all(mix);
                }
        };
        // The frame from which the gains in hand no longer hold, n for none in the chunk.
        const auto mixHolds = [&] {
            for (const SweepSpan* k = m; k != last; ++k)
                if (k->mix != mix) return k->start - done;
            return n;
        };
        const auto mixFrames = [&](int i, int width, Wide dry, Wide wet) {
            const float* inL = b.inL + done + i;
            const float* inR = b.inR + done + i;
            if (width == Wide::kLanes)
                mixer.frames(inL, inR, scratch.wetL + i, scratch.wetR + i, b.outL + done + i,
                             b.outR + done + i, dry, wet);
            else
                mixer.tail(inL, inR, scratch.wetL + i, scratch.wetR + i, b.outL + done + i,
                           b.outR + done + i, width, dry, wet);
        };
        constexpr int kLanes = Wide::kLanes;
        for (int i = 0; i < n;) {
            // The whole vectors before the gains change run as in a block without spans.
            const int holds = mixMoves ? mixHolds() : n;
            const int steady = holds >= n ? n : i + (holds - i) / kLanes * kLanes;
            for (; i < steady; i += kLanes)
                mixFrames(i, n - i < kLanes ? n - i : kLanes, dryGain, wetGain);
            if (!mixMoves || i >= n) break;
            if (holds == i) { // the gains change with the vector's first frame
                takeMixUpTo(i);
                continue;
            }
            const int width = n - i < kLanes ? n - i : kLanes;
            float d[kLanes], w[kLanes], lane = mix;
            const SweepSpan* k = m;
            for (int j = 0; j < kLanes; ++j) {
                for (; k != last && k->start - done <= i + j; ++k)
                    lane = k->mix;
                d[j] = 1.0f - lane;
                w[j] = lane;
            }
            mixFrames(i, width, Wide::load(d), Wide::load(w));
            takeMixUpTo(i + width - 1);
            i += width;
        }
    }

    stages.save(b.memory);
    select(sweeps.running, sweeps.pos, start).store(b.pos);
    sweeps.dir.store(b.dir);
}

template <bool kSpans> void runBlockOf(SweepBlock& block, SweepScratch& scratch) {
    switch (block.stageCount) {
    case 1:
        runBlock<1, kSpans>(block, scratch);
        break;
    case 2:
        runBlock<2, kSpans>(block, scratch);
        break;
    case 3:
        runBlock<3, kSpans>(block, scratch);
        break;
    default:
        runBlock<4, kSpans>(block, scratch);
        break;
    }
}

} // namespace

void SWEEP_KERNEL_NAME(SweepBlock& block, SweepScratch& scratch) {
    if (block.spanCount > 0)
        runBlockOf<true>(block, scratch);
    else
        runBlockOf<false>(block, scratch);
}
