#include "EngineFixture.h"
#include "LiteralEngine.h"
#include "dsp/SweepEngine.h"

#if defined(SWIRLGATE_PRESET_LIST)
#include "tools/bank/BankFile.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The engine with its parameter store, started as a fresh instance starts.
struct Rig {
    LiveValues values{};
    SweepEngine engine;
    Rig() {
        for (int i = 0; i < kNumParams; ++i)
            values[i] = kFresh[i];
    }
    void set(int index, float v) { values[index] = v; }
    float get(int index) const { return values[index].load(); }
    void run(const float* l, const float* r, float* outL, float* outR, int n, bool replace) {
        const float* in[2] = {l, r};
        float* out[2] = {outL, outR};
        engine.process(values, in, out, n, replace);
    }
    void run(std::vector<float>& l, std::vector<float>& r, std::vector<float>& outL,
             std::vector<float>& outR, bool replace = true) {
        run(l.data(), r.data(), outL.data(), outR.data(), static_cast<int>(l.size()), replace);
    }
    // Runs n samples of a constant input through; returns the last output pair.
    std::pair<float, float> runConstant(float x, int n) {
        std::vector<float> l(n, x), r(n, x), ol(n), orr(n);
        run(l, r, ol, orr);
        return {ol.back(), orr.back()};
    }
    int movedStages(float numFilter) {
        set(kNumFilter, numFilter);
        float before[4];
        for (int s = 0; s < 4; ++s)
            before[s] = get(kFilter1 + s);
        runConstant(0.1f, 64);
        int moved = 0;
        for (int s = 0; s < 4; ++s)
            moved += get(kFilter1 + s) != before[s];
        return moved;
    }
};

// The engine and the plain per-sample form side by side, fed the same blocks. The samples
// agree within kTolerance times the block's loudest sample (at least 1): the engine groups the
// same arithmetic differently, and at resonance a filter lets rounding differences grow as it
// lets the signal grow. The sweep positions, directions and floored Lfo-Add values, which the
// host sees, agree exactly.
struct Twin {
    static constexpr float kTolerance = 2e-5f;
    // Bit for bit, where a NaN set by the host counts as itself.
    static bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
    Rig rig;
    LiteralEngine lit;

    explicit Twin(const float* values = kFresh) {
        for (int i = 0; i < kNumParams; ++i)
            set(i, values[i]);
    }
    void set(int index, float v) {
        rig.set(index, v);
        lit.v[index] = v;
    }
    void turnSweepsUp() {
        rig.engine.turnSweepsUp();
        std::fill(std::begin(lit.dir), std::end(lit.dir), 1.0f);
    }
    // One block; false (with a failure reported) where the two disagree.
    bool block(const float* l, const float* r, int n, bool replace, const std::string& where) {
        std::vector<float> ol(n, 0.25f), orr(n, -0.25f), xl(ol), xr(orr);
        rig.run(l, r, ol.data(), orr.data(), n, replace);
        lit.block(l, r, xl.data(), xr.data(), n, replace);
        float peak = 1.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max({peak, std::fabs(xl[i]), std::fabs(xr[i])});
        for (int i = 0; i < n; ++i)
            if (!(std::fabs(ol[i] - xl[i]) <= kTolerance * peak &&
                  std::fabs(orr[i] - xr[i]) <= kTolerance * peak)) {
                ADD_FAILURE() << where << ", sample " << i << " of " << n << ": " << ol[i] << " "
                              << orr[i] << " against " << xl[i] << " " << xr[i];
                return false;
            }
        for (int k = 0; k < 4; ++k) {
            if (!same(rig.get(kFilter1 + k), lit.v[kFilter1 + k]) ||
                rig.engine.sweepDir[k] != lit.dir[k]) {
                ADD_FAILURE() << where << ": sweep " << k + 1 << " at " << rig.get(kFilter1 + k)
                              << " heading " << rig.engine.sweepDir[k].load() << ", plainly at "
                              << lit.v[kFilter1 + k] << " heading " << lit.dir[k];
                return false;
            }
        }
        for (int a = kLfoAdd1; a <= kLfoAdd3; ++a)
            if (!same(rig.get(a), lit.v[a])) {
                ADD_FAILURE() << where << ": Lfo-Add " << a - kLfoAdd1 + 1 << " reads "
                              << rig.get(a) << ", plainly " << lit.v[a];
                return false;
            }
        return true;
    }
    // `frames` of noise in blocks of random sizes 1..maxBlock.
    bool run(int frames, int maxBlock, unsigned seed, const std::string& where) {
        std::mt19937 g(seed);
        const auto l = noise(frames, seed + 1, 0.9f), r = noise(frames, seed + 2, 0.9f);
        for (int pos = 0; pos < frames;) {
            const int n = std::min(1 + static_cast<int>(g() % maxBlock), frames - pos);
            if (!block(l.data() + pos, r.data() + pos, n, true, where)) return false;
            pos += n;
        }
        return true;
    }
};

} // namespace

// The plain form's curve is the one defined for the engine; the engine is held against it.
TEST(ShapeCurve, OfThePlainFormMatchesItsDefiningValues) {
    struct Case {
        float x, expected;
    };
    for (Case c : {Case{0.5f, 0.463647f}, {1.0f, 0.785398f}, {2.0f, 1.111383f}, {10.0f, 2.623503f}})
        EXPECT_NEAR(LiteralEngine::curve(c.x), c.expected, 2e-6f) << c.x;
    EXPECT_NEAR(LiteralEngine::curve(1e-4f) / 1e-4f, 1.0f, 1e-6f); // slope 1 at 0
    for (float x = -1.0f; x <= 1.0f; x += 0.01f)
        EXPECT_NEAR(x >= 0 ? LiteralEngine::curve(x) : -LiteralEngine::curve(-x), std::atan(x),
                    3e-7f)
            << x;
}

// Each section has unity gain at zero frequency, so a constant input leaves the stages as it
// came and the output is the shaping curve of it, negated for negative input.
TEST(Engine, ConstantInputSettlesAtTheCurveOfItself) {
    struct Case {
        float x, expected;
    };
    for (float resonance : {0.0f, 0.5f, 0.7f})
        for (Case c : {Case{0.5f, 0.463647f},
                       {1.0f, 0.785398f},
                       {2.0f, 1.111383f},
                       {10.0f, 2.623503f},
                       {-0.5f, -0.463647f}}) {
            Rig rig;
            rig.set(kResonance, resonance);
            rig.set(kLfoFreq, 0.0f); // standing sweeps: the settled value does not depend on them
            auto [l, r] = rig.runConstant(c.x, 20000);
            EXPECT_NEAR(l, c.expected, 2e-5f) << c.x << " at resonance " << resonance;
            EXPECT_NEAR(r, c.expected, 2e-5f) << c.x << " at resonance " << resonance;
        }
}

TEST(Engine, MixZeroPassesTheInputExactly) {
    Rig rig;
    rig.set(kMix, 0.0f);
    rig.set(kResonance, 0.8f);
    auto l = noise(4096, 1), r = noise(4096, 2);
    std::vector<float> ol(4096, 99.0f), orr(4096, 99.0f);
    rig.run(l, r, ol, orr, true);
    EXPECT_EQ(ol, l);
    EXPECT_EQ(orr, r);
}

TEST(Engine, NumFilterChoosesTheActiveStages) {
    struct Case {
        float value;
        int stages;
    };
    for (Case c : {Case{0.0f, 1},
                   {0.3333334f, 2},
                   {0.6666667f, 3},
                   {0.9999999f, 3},
                   {1.0f, 4},
                   {-0.5f, 1}, // stage 1 runs even below the range
                   {std::numeric_limits<float>::quiet_NaN(), 1}}) {
        Rig rig;
        rig.set(kMaxFreq, 1.0f);
        for (int s = 0; s < 4; ++s)
            rig.set(kFilter1 + s, 0.5f);
        EXPECT_EQ(rig.movedStages(c.value), c.stages) << c.value;
    }
}

TEST(Engine, StereoPhazMiddleKeepsChannelsAlikeAndTheEndsDoNot) {
    for (float phaz : {0.0f, 0.5f, 0.505f, 1.0f}) {
        Rig rig;
        rig.set(kStereoPhaz, phaz);
        rig.set(kResonance, 0.6f);
        rig.set(kMinFreq, 0.2f);
        rig.set(kMaxFreq, 0.8f);
        auto in = noise(3000, 7);
        auto in2 = in;
        std::vector<float> ol(in.size()), orr(in.size());
        rig.run(in, in2, ol, orr);
        const bool middle = phaz >= 0.5f && phaz < 0.51f;
        EXPECT_EQ(ol == orr, middle) << phaz;
    }
    EXPECT_EQ(stereoOffsetOf(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(stereoOffsetOf(0.0f), -1.0f);
    EXPECT_FLOAT_EQ(stereoOffsetOf(1.0f), 1.0f);
}

// The conversions a block makes of Lfo-Add, Num Filter and StereoPhaz, held against their
// forms with the C library's rounding: the same bits for every float, signed zeros, NaNs,
// infinities and huge values included.
TEST(Engine, ConversionsGiveTheLibrarysBitsForEveryFloat) {
    struct Conversion {
        const char* name;
        float (*ours)(float);
        float (*library)(float);
    };
    const Conversion conversions[] = {
        {"floorToHundredth", floorToHundredth,
         [](float v) {
             const float t = v * 100.0f, r = std::nearbyint(t);
             const bool near =
                 std::fabs(t - r) <= 4.0f * FLT_EPSILON * std::fmax(1.0f, std::fabs(t));
             return (near ? r : std::floor(t)) * 0.01f;
         }},
        {"stageCountOf", stageCountOf, [](float v) { return std::floor(3.0f * v + 1.0f); }},
        {"stereoOffsetOf", stereoOffsetOf,
         [](float v) { return std::floor((v - 0.5f) * 100.0f) * 0.02f; }},
        {"nearestWhole", nearestWhole, [](float v) { return std::nearbyint(v); }},
        {"wholeBelow", [](float v) { return wholeBelow(v); },
         [](float v) { return std::floor(v); }},
    };
    const auto bitsOf = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const auto floatOf = [](uint32_t b) {
        float v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    };
    std::vector<float> table = {0.0f,
                                -0.0f,
                                0.5f,
                                -0.5f,
                                1.5f,
                                -1.5f,
                                2.5f,
                                -2.5f,
                                0.29f,
                                0.374f,
                                0.99999994f,
                                1.0f,
                                -1.0f,
                                0.005f,
                                0.495f,
                                0.505f,
                                0.51f,
                                1e-45f,
                                -1e-45f,
                                FLT_MIN,
                                -FLT_MIN,
                                FLT_MAX,
                                -FLT_MAX,
                                8388607.5f,
                                -8388607.5f,
                                8388608.0f,
                                -8388608.0f,
                                16777215.0f,
                                83886.08f,
                                -83886.08f,
                                1e30f,
                                -1e30f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(),
                                -std::numeric_limits<float>::quiet_NaN(),
                                floatOf(0x7fc12345u)};
    // Each side of every hundredth and of every whole number the three parameters reach.
    for (int k = -300; k <= 300; ++k)
        for (float centre : {k * 0.01f, k / 3.0f, static_cast<float>(k)}) {
            float below = centre, above = centre;
            for (int step = 0; step < 8; ++step) {
                table.push_back(below = std::nextafter(below, -1e9f));
                table.push_back(above = std::nextafter(above, 1e9f));
            }
        }
    // One value through every conversion; false, with the failure reported, where one parts.
    const auto same = [&](float v) {
        for (const Conversion& c : conversions) {
            // nearbyint and floor quiet a signalling NaN; nothing the engine rounds is one, as
            // it rounds what its own arithmetic made.
            const bool signalling = std::isnan(v) && !(bitsOf(v) & 0x00400000u);
            if (signalling && (&c == &conversions[3] || &c == &conversions[4])) continue;
            const float ours = c.ours(v), library = c.library(v);
            if (bitsOf(ours) != bitsOf(library)) {
                ADD_FAILURE() << c.name << "(" << v << ", bits " << std::hex << bitsOf(v)
                              << std::dec << "): " << ours << " against the library's " << library;
                return false;
            }
        }
        return true;
    };
    // The rounding mode hosts leave set, which the library's floor as compiled assumes too.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    for (std::size_t k = 0; k < table.size(); ++k)
        if (!same(table[k])) return;
    // A sample of every sign, exponent and fraction: a prime stride over all 2^32 patterns.
    for (uint64_t b = 0; b < (uint64_t{1} << 32); b += 127)
        if (!same(floatOf(static_cast<uint32_t>(b)))) return;
}

TEST(Engine, SweepBoundsHoldThePositions) {
    struct Case {
        float minF, maxF, rest;
    };
    // Equal bounds pin every sweep; crossed bounds leave them resting at Min-Freq.
    for (Case c : {Case{0.4f, 0.4f, 0.4f}, {0.7f, 0.3f, 0.7f}}) {
        Rig rig;
        rig.set(kMinFreq, c.minF);
        rig.set(kMaxFreq, c.maxF);
        rig.set(kLfoFreq, 1.0f);
        for (int i = 0; i < 10; ++i) {
            rig.runConstant(0.2f, 100);
            for (int s = 0; s < 4; ++s)
                ASSERT_EQ(rig.get(kFilter1 + s), c.rest);
        }
        EXPECT_EQ(rig.engine.sweepDir[0], 1.0f);
    }
}

TEST(Engine, StandingSweepStillObeysTheBounds) {
    Rig rig;
    rig.set(kLfoFreq, 0.0f);
    rig.set(kMinFreq, 0.2f);
    rig.set(kMaxFreq, 0.6f);
    rig.set(kFilter1, 0.9f);
    rig.set(kFilter2, 0.1f);
    rig.set(kFilter3, 0.3f);
    rig.runConstant(0.1f, 1);
    EXPECT_EQ(rig.get(kFilter1), 0.6f);
    EXPECT_EQ(rig.get(kFilter2), 0.2f);
    EXPECT_EQ(rig.get(kFilter3), 0.3f);
    rig.runConstant(0.1f, 500);
    EXPECT_EQ(rig.get(kFilter3), 0.3f);
}

TEST(Engine, IdleStagesResumeWhereTheyStopped) {
    Rig rig;
    rig.set(kResonance, 0.5f);
    rig.set(kLfoFreq, 0.9f);
    rig.runConstant(0.3f, 700); // all four running
    const SweepStage kept = rig.engine.stages[3];
    const float pos = rig.get(kFilter4), dir = rig.engine.sweepDir[3];
    rig.set(kNumFilter, 0.0f);
    rig.runConstant(-0.2f, 900);
    EXPECT_EQ(rig.get(kFilter4), pos);
    EXPECT_EQ(rig.engine.sweepDir[3], dir);
    EXPECT_EQ(std::memcmp(&kept, &rig.engine.stages[3], sizeof kept), 0);
    rig.set(kNumFilter, 1.0f);
    rig.runConstant(0.3f, 1);
    EXPECT_FLOAT_EQ(rig.get(kFilter4), pos + dir * (rig.get(kLfoAdd3) + 0.5f) * 0.9f * 0.0004f);
}

TEST(Engine, LfoAddIsFlooredToHundredthsWithoutDrift) {
    struct Case {
        float in, out;
    };
    for (Case c : {Case{0.374f, 0.37f},
                   {0.29f, 0.29f},
                   {0.58f, 0.58f},
                   {0.0f, 0.0f},
                   {0.5f, 0.5f},
                   {1.0f, 1.0f},
                   {0.999f, 0.99f},
                   {0.005f, 0.0f}}) {
        Rig rig;
        rig.set(kLfoAdd2, c.in);
        for (int b = 0; b < 50; ++b)
            rig.runConstant(0.0f, 8);
        EXPECT_FLOAT_EQ(rig.get(kLfoAdd2), c.out) << c.in;
    }
}

TEST(Engine, EmptyBlocksTouchNoSample) {
    for (int32_t frames : {0, -1, -4096}) {
        Rig rig;
        float l = 0.25f, r = 0.5f, ol = 7.0f, orr = 8.0f;
        const float* in[2] = {&l, &r};
        float* out[2] = {&ol, &orr};
        const float pos = rig.get(kFilter1);
        rig.engine.process(rig.values, in, out, frames, true);
        EXPECT_EQ(ol, 7.0f);
        EXPECT_EQ(orr, 8.0f);
        EXPECT_EQ(rig.get(kFilter1), pos);
    }
}

TEST(Engine, AccumulatesWhenNotReplacing) {
    Rig a, b;
    auto l = noise(512, 3), r = noise(512, 4);
    std::vector<float> ol(512), orr(512), al(512, 0.25f), ar(512, -0.5f);
    a.run(l, r, ol, orr, true);
    b.run(l, r, al, ar, false);
    for (int i = 0; i < 512; ++i) {
        EXPECT_FLOAT_EQ(al[i], ol[i] + 0.25f);
        EXPECT_FLOAT_EQ(ar[i], orr[i] - 0.5f);
    }
}

// Hosts often hand the input buffers over as the output buffers.
TEST(Engine, ProcessesInPlaceAsFromSeparateBuffers) {
    for (bool replace : {true, false}) {
        Rig apart, inPlace;
        apart.set(kResonance, 0.6f);
        inPlace.set(kResonance, 0.6f);
        auto l = noise(3001, 21), r = noise(3001, 22);
        std::vector<float> ol(l), orr(r); // accumulating adds to what the buffers hold
        apart.run(l, r, ol, orr, replace);
        inPlace.run(l.data(), r.data(), l.data(), r.data(), 3001, replace);
        EXPECT_EQ(l, ol) << replace;
        EXPECT_EQ(r, orr) << replace;
    }
}

TEST(Engine, RecoversFromNonFiniteInputWithinOneBlock) {
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Rig rig;
        rig.set(kResonance, 0.7f);
        auto l = noise(256, 5), r = noise(256, 6);
        l[100] = bad;
        r[17] = -bad;
        std::vector<float> ol(256), orr(256);
        rig.run(l, r, ol, orr);
        auto l2 = noise(256, 8), r2 = noise(256, 9);
        rig.run(l2, r2, ol, orr);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(ol[i]) && std::isfinite(orr[i])) << i;
    }
}

// A NaN speed once left every sweep position NaN for good: NaN is neither above nor below a
// bound. It now comes back to Max-Freq, and the sound comes back once the speed is a number.
TEST(Engine, RecoversFromANaNSpeed) {
    for (int speed : {kLfoFreq, kLfoAdd1, kLfoAdd3}) {
        Twin twin;
        twin.set(kMaxFreq, 0.8f);
        ASSERT_TRUE(twin.run(300, 300, 3, "before"));
        twin.set(speed, std::numeric_limits<float>::quiet_NaN());
        ASSERT_TRUE(twin.run(300, 300, 4, "NaN speed"));
        twin.set(speed, 0.3f);
        ASSERT_TRUE(twin.run(300, 300, 5, "after"));
        for (int s = 0; s < 4; ++s) {
            const float p = twin.rig.get(kFilter1 + s);
            EXPECT_TRUE(p >= 0.0f && p <= 0.8f) << speed << " " << s << " " << p;
        }
    }
}

TEST(Engine, KeepsItsMemoryOutOfTheDenormalRange) {
    Rig rig;
    rig.set(kLfoFreq, 0.0f);
    rig.runConstant(1.0f, 2000);
    // Exact silence without the anti-denormal offset would decay through the denormal range.
    for (int i = 0; i < 50; ++i)
        rig.runConstant(-1e-8f, 4096);
    for (const SweepStage& st : rig.engine.stages)
        for (float b : {st.leftUpperBuf0, st.leftLowerBuf0, st.rightUpperBuf0, st.rightLowerBuf0,
                        st.leftUpperBuf1, st.leftLowerBuf1, st.rightUpperBuf1, st.rightLowerBuf1})
            EXPECT_NE(std::fpclassify(b), FP_SUBNORMAL);
}

// Every program of the shipped bank with each number of stages, StereoPhaz at both ends and in
// the middle, and Mix at both ends, in blocks of random sizes.
TEST(EngineAgainstPlainForm, EveryShippedProgramInEveryLayout) {
#if defined(SWIRLGATE_PRESET_LIST)
    bankfile::Bank bank;
    std::string error;
    ASSERT_TRUE(bankfile::readPresetList(SWIRLGATE_PRESET_LIST, bank, error)) << error;
    ASSERT_EQ(bank.programs.size(), 32u);
    unsigned seed = 1;
    for (const bankfile::BankProgram& program : bank.programs)
        for (float numFilter : {-1.0f, 0.0f, 0.34f, 0.67f, 1.0f}) // -1: as the program has it
            for (float phaz : {0.0f, 0.5f, 1.0f})
                for (float mix : {0.0f, 1.0f}) {
                    float values[kNumParams];
                    std::copy(program.values.begin(), program.values.end(), values);
                    values[kMix] = mix;
                    if (numFilter >= 0.0f) {
                        values[kNumFilter] = numFilter;
                        values[kStereoPhaz] = phaz;
                    } else if (phaz != 0.5f || mix != 1.0f) {
                        continue;
                    }
                    Twin twin(values);
                    const std::string where = program.name + ", Num Filter " +
                                              std::to_string(values[kNumFilter]) + ", StereoPhaz " +
                                              std::to_string(values[kStereoPhaz]) + ", Mix " +
                                              std::to_string(mix);
                    ASSERT_TRUE(twin.run(numFilter < 0.0f ? 30000 : 1500, 700, seed++, where));
                }
#else
    GTEST_SKIP() << "the bank tool is not built, so the preset list cannot be read";
#endif
}

// What a host does while audio runs: any value changes between blocks of 1 to 4096 frames,
// positions jump, programs change, outputs replace or accumulate.
TEST(EngineAgainstPlainForm, RandomChangesBetweenRandomBlocks) {
    std::mt19937 g(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Twin twin;
    const auto l = noise(1 << 16, 31, 0.9f), r = noise(1 << 16, 32, 0.9f);
    for (int b = 0; b < 400; ++b) {
        for (int changes = g() % 4; changes > 0; --changes) {
            const int index = static_cast<int>(g() % kNumParams);
            // Up to the edge of self-oscillation, where single precision of either form
            // stops meaning much.
            twin.set(index, index == kResonance ? 0.95f * unit(g) : unit(g));
        }
        if (g() % 20 == 0) twin.turnSweepsUp();
        const int n = 1 + static_cast<int>(g() % 4096);
        const int at = static_cast<int>(g() % (l.size() - n));
        ASSERT_TRUE(twin.block(l.data() + at, r.data() + at, n, g() % 3 != 0,
                               "block " + std::to_string(b)));
    }
}

// Only the kernels of the machine's own architecture are there, and a request for another one
// changes nothing.
TEST(Engine, RunsTheKernelsOfItsArchitectureOnly) {
#if defined(__aarch64__)
    const SweepIsa own = SweepIsa::neon;
    const std::vector<SweepIsa> foreign{SweepIsa::sse2, SweepIsa::avx};
#else
    const SweepIsa own =
        SweepEngine::processorSupports(SweepIsa::avx) ? SweepIsa::avx : SweepIsa::sse2;
    const std::vector<SweepIsa> foreign{SweepIsa::neon};
#endif
    Rig rig;
    EXPECT_EQ(rig.engine.isa(), own);
    EXPECT_TRUE(SweepEngine::processorSupports(own));
    for (SweepIsa isa : foreign) {
        EXPECT_FALSE(SweepEngine::processorSupports(isa));
        EXPECT_FALSE(rig.engine.useIsa(isa));
        EXPECT_EQ(rig.engine.isa(), own);
    }
    EXPECT_TRUE(rig.engine.useIsa(own));
    EXPECT_NE(rig.runConstant(0.5f, 64).first, 0.0f);
}

// ARM has one kernel, which the ARM build's tests and the x86 build's ARM tests hold to the
// plain formulas and to the x86 kernels.
#if !defined(__aarch64__)
// The SSE2 kernel and any wider one the processor has give the same samples and memory.
TEST(Engine, EveryInstructionSetGivesTheSameResults) {
    if (!SweepEngine::processorSupports(SweepIsa::avx)) GTEST_SKIP() << "no AVX here";
    Rig narrow, wide;
    ASSERT_TRUE(narrow.engine.useIsa(SweepIsa::sse2));
    ASSERT_TRUE(wide.engine.useIsa(SweepIsa::avx));
    std::mt19937 g(99);
    const auto l = noise(1 << 15, 41, 0.9f), r = noise(1 << 15, 42, 0.9f);
    for (int b = 0; b < 200; ++b) {
        const int index = static_cast<int>(g() % kNumParams);
        const float v = std::uniform_real_distribution<float>(0.0f, 1.0f)(g);
        narrow.set(index, v);
        wide.set(index, v);
        const int n = 1 + static_cast<int>(g() % 1500);
        std::vector<float> nl(n), nr(n), wl(n), wr(n);
        narrow.run(l.data() + b * 100, r.data() + b * 100, nl.data(), nr.data(), n, true);
        wide.run(l.data() + b * 100, r.data() + b * 100, wl.data(), wr.data(), n, true);
        ASSERT_EQ(std::memcmp(nl.data(), wl.data(), n * sizeof(float)), 0) << b;
        ASSERT_EQ(std::memcmp(nr.data(), wr.data(), n * sizeof(float)), 0) << b;
        ASSERT_EQ(std::memcmp(narrow.engine.stages.data(), wide.engine.stages.data(),
                              sizeof narrow.engine.stages),
                  0)
            << b;
        for (int s = 0; s < 4; ++s)
            ASSERT_EQ(narrow.get(kFilter1 + s), wide.get(kFilter1 + s)) << b;
    }
}
#endif

// Another thread sets a value while a long block runs; once the block has floored Lfo-Add 1,
// it has read the sweeps.
namespace {
template <class During> void whileABlockRuns(Rig& rig, During during) {
    rig.set(kLfoAdd1, 0.374f);
    std::vector<float> l(1 << 20, 0.1f), r(l), ol(l.size()), orr(l.size());
    std::thread audio([&] { rig.run(l, r, ol, orr); });
    while (rig.get(kLfoAdd1) == 0.374f)
        std::this_thread::yield();
    during();
    audio.join();
}
} // namespace

TEST(Engine, PositionSetDuringABlockIsKeptAndMovesOnFromTheNext) {
    Rig rig;
    rig.set(kLfoFreq, 0.5f);
    rig.set(kMaxFreq, 0.9f);
    whileABlockRuns(rig, [&] { rig.set(kFilter1, 0.123f); });
    EXPECT_EQ(rig.get(kFilter1), 0.123f);
    const float dir = rig.engine.sweepDir[0];
    rig.runConstant(0.1f, 1);
    EXPECT_EQ(rig.get(kFilter1), 0.123f + dir * (0.5f * 0.0004f));
}

TEST(Engine, SweepsTurnedUpDuringABlockStartTheNextHeadingUp) {
    Rig rig;
    rig.set(kLfoFreq, 1.0f);
    rig.set(kMaxFreq, 0.5f); // positions start at 1.0: every sweep turns down at once
    whileABlockRuns(rig, [&] { rig.engine.turnSweepsUp(); });
    for (const auto& d : rig.engine.sweepDir)
        EXPECT_EQ(d.load(), 1.0f);
    rig.set(kFilter1, 0.2f);
    rig.runConstant(0.1f, 1);
    EXPECT_GT(rig.get(kFilter1), 0.2f);
}
