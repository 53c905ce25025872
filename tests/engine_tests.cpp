#include "LiteralEngine.h"
#include "dsp/SweepEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// The engine with its parameter store, started as a fresh instance starts.
struct Rig {
    LiveValues values{};
    SweepEngine engine;
    Rig() {
        const float fresh[kNumParams] = {0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f,
                                         1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f};
        for (int i = 0; i < kNumParams; ++i)
            values[i] = fresh[i];
    }
    void set(int index, float v) { values[index] = v; }
    float get(int index) const { return values[index].load(); }
    void run(std::vector<float>& l, std::vector<float>& r, std::vector<float>& outL,
             std::vector<float>& outR, bool replace = true) {
        const float* in[2] = {l.data(), r.data()};
        float* out[2] = {outL.data(), outR.data()};
        engine.process(values, in, out, static_cast<int32_t>(l.size()), replace);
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

std::vector<float> noise(std::size_t n, unsigned seed, float amp = 0.5f) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(g);
    return v;
}

} // namespace

TEST(ShapeCurve, MatchesItsDefiningValues) {
    struct Case {
        float x, expected;
    };
    for (Case c : {Case{0.5f, 0.463647f}, {1.0f, 0.785398f}, {2.0f, 1.111383f}, {10.0f, 2.623503f}})
        EXPECT_NEAR(shapeCurve(c.x), c.expected, 2e-6f) << c.x;
    EXPECT_NEAR(shapeCurve(1e-4f) / 1e-4f, 1.0f, 1e-6f); // slope 1 at 0
    for (float x = -1.0f; x <= 1.0f; x += 0.01f)
        EXPECT_NEAR(x >= 0 ? shapeCurve(x) : -shapeCurve(-x), std::atan(x), 3e-7f) << x;
}

TEST(Engine, ConstantInputSettlesAtTheCurveOfItself) {
    for (float resonance : {0.0f, 0.5f, 0.7f}) {
        Rig rig;
        rig.set(kResonance, resonance);
        rig.set(kLfoFreq, 0.0f); // standing sweeps: the settled value does not depend on them
        auto [l, r] = rig.runConstant(0.5f, 20000);
        EXPECT_NEAR(l, 0.463647f, 2e-5f) << resonance;
        EXPECT_NEAR(r, 0.463647f, 2e-5f) << resonance;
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
    for (Case c : {Case{0.0f, 1}, {0.3333334f, 2}, {0.6666667f, 3}, {0.9999999f, 3}, {1.0f, 4},
                   {-0.5f, 1}}) { // stage 1 runs even below the range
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
    for (Case c : {Case{0.374f, 0.37f}, {0.29f, 0.29f}, {0.58f, 0.58f}, {0.0f, 0.0f}, {0.5f, 0.5f},
                   {1.0f, 1.0f}, {0.999f, 0.99f}, {0.005f, 0.0f}}) {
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

TEST(Engine, RecoversFromNonFiniteInputWithinOneBlock) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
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

TEST(Engine, FlushesTinySectionOutputsInEveryStage) {
    Rig rig;
    rig.set(kLfoFreq, 0.0f);
    rig.runConstant(1.0f, 2000);
    // Exact silence without the anti-denormal offset would decay through the denormal range.
    for (int i = 0; i < 50; ++i)
        rig.runConstant(-1e-8f, 4096);
    for (const SweepStage& st : rig.engine.stages)
        for (float b : {st.leftUpperBuf1, st.leftLowerBuf1, st.rightUpperBuf1, st.rightLowerBuf1})
            EXPECT_NE(std::fpclassify(b), FP_SUBNORMAL);
}

// The engine agrees with the formulas written out plainly, over several settings and random
// block sizes, and its sweep positions are exactly the same.
TEST(Engine, AgreesWithTheLiteralFormulas) {
    struct Setting {
        float v[14];
    };
    const Setting settings[] = {
        {{0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f}},
        {{0.8f, 0.1f, 0.9f, 0.9f, 0.2f, 0.374f, 0.81f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f, 0.0f, 0.7f}},
        {{0.5f, 0.3f, 0.6f, 0.2f, 0.7f, 0.3f, 0.5f, 0.4f, 0.45f, 0.5f, 0.55f, 0.5f, 1.0f, 1.0f}},
        {{0.95f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.2f, 0.8f, 1.0f, 0.7f, 0.73f, 0.5f}},
        {{0.3f, 0.7f, 0.2f, 0.6f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.25f, 1.0f}},
    };
    std::mt19937 g(42);
    for (const Setting& s : settings) {
        Rig rig;
        LiteralEngine lit;
        for (int i = 0; i < 14; ++i) {
            rig.set(i, s.v[i]);
            lit.v[i] = s.v[i];
        }
        const auto l = noise(6000, 11, 0.9f), r = noise(6000, 12, 0.9f);
        std::size_t pos = 0;
        while (pos < l.size()) {
            const std::size_t n = std::min<std::size_t>(1 + g() % 700, l.size() - pos);
            std::vector<float> bl(l.begin() + pos, l.begin() + pos + n);
            std::vector<float> br(r.begin() + pos, r.begin() + pos + n);
            std::vector<float> ol(n), orr(n), xl(n), xr(n);
            rig.run(bl, br, ol, orr);
            lit.block(bl.data(), br.data(), xl.data(), xr.data(), static_cast<int>(n), true);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_NEAR(ol[i], xl[i], 1e-5f) << pos + i;
                ASSERT_NEAR(orr[i], xr[i], 1e-5f) << pos + i;
            }
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(rig.get(kFilter1 + k), lit.v[7 + k]) << pos;
            for (int k = 4; k < 7; ++k)
                ASSERT_EQ(rig.get(k), lit.v[k]);
            pos += n;
        }
    }
}
