// A block with its changes in one call against the same block split at every change, each
// change set between two pieces, as a VST 2 host does: every sample, every bit of the filter
// memory and every value the host reads back must agree, on every kernel the processor runs.
#include "EngineFixture.h"
#include "dsp/SweepEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<SweepIsa> kernels() {
    std::vector<SweepIsa> all;
    for (SweepIsa isa : {SweepIsa::sse2, SweepIsa::avx, SweepIsa::neon})
        if (SweepEngine::processorSupports(isa)) all.push_back(isa);
    return all;
}

const char* nameOf(SweepIsa isa) {
    switch (isa) {
    case SweepIsa::sse2:
        return "SSE2";
    case SweepIsa::avx:
        return "AVX";
    case SweepIsa::neon:
        return "NEON";
    }
    return "?";
}

// Bit for bit, but for NaN: which operand's NaN an addition passes on is the compiler's choice
// of operand order, and a NaN sample is a NaN sample.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

struct Instance {
    LiveValues values{};
    SweepEngine engine;
    explicit Instance(SweepIsa isa, const float* start) {
        EXPECT_TRUE(engine.useIsa(isa));
        for (int i = 0; i < kNumParams; ++i)
            values[i] = start[i];
    }
    void run(const float* l, const float* r, float* ol, float* orr, int n, bool replace,
             const std::vector<SweepChange>& changes = {}) {
        const float* in[2] = {l, r};
        float* out[2] = {ol, orr};
        engine.process(values, in, out, n, replace, changes.data(),
                       static_cast<int32_t>(changes.size()));
    }
    // The same block as a host that splits it: a piece up to each change, the change set.
    void runSplit(const float* l, const float* r, float* ol, float* orr, int n, bool replace,
                  const std::vector<SweepChange>& changes) {
        int done = 0, last = 0;
        std::vector<SweepChange> after;
        for (const SweepChange& c : changes) {
            const int at = std::max(c.frame, last);
            last = at;
            if (at >= n) {
                after.push_back(c);
                continue;
            }
            if (at > done) {
                run(l + done, r + done, ol + done, orr + done, at - done, replace);
                done = at;
            }
            if (isParameterIndex(c.index)) values[c.index] = c.value;
        }
        if (done < n || n <= 0) run(l + done, r + done, ol + done, orr + done, n - done, replace);
        for (const SweepChange& c : after)
            if (isParameterIndex(c.index)) values[c.index] = c.value;
    }
};

// A pair fed the same blocks, one in one call and one split; false where they part.
struct Pair {
    Instance whole, split;
    Pair(SweepIsa isa, const float* start) : whole(isa, start), split(isa, start) {}

    bool block(const float* l, const float* r, int n, bool replace,
               const std::vector<SweepChange>& changes, const std::string& where) {
        const std::size_t size = static_cast<std::size_t>(std::max(n, 1));
        std::vector<float> wl(size, 0.25f), wr(size, -0.25f), sl(wl), sr(wr);
        whole.run(l, r, wl.data(), wr.data(), n, replace, changes);
        split.runSplit(l, r, sl.data(), sr.data(), n, replace, changes);
        for (std::size_t i = 0; i < size; ++i)
            if (!sameBits(wl[i], sl[i]) || !sameBits(wr[i], sr[i])) {
                ADD_FAILURE() << where << ", sample " << i << " of " << n << ": " << wl[i] << " "
                              << wr[i] << " against " << sl[i] << " " << sr[i] << " split";
                return false;
            }
        if (std::memcmp(whole.engine.stages.data(), split.engine.stages.data(),
                        sizeof whole.engine.stages) != 0) {
            ADD_FAILURE() << where << ": the filter memory differs";
            return false;
        }
        for (int i = 0; i < kNumParams; ++i)
            if (!sameBits(whole.values[i], split.values[i])) {
                ADD_FAILURE() << where << ": parameter " << i << " reads " << whole.values[i]
                              << ", split " << split.values[i];
                return false;
            }
        for (int s = 0; s < kNumStages; ++s)
            if (whole.engine.sweepDir[s] != split.engine.sweepDir[s]) {
                ADD_FAILURE() << where << ": sweep " << s + 1 << " heads the other way";
                return false;
            }
        return true;
    }
};

struct Case {
    const char* name;
    int frames;
    std::vector<SweepChange> changes;
    bool replace = true;
};

// Every change of one kind at `every` frames from `first`, cycling through `values`.
std::vector<SweepChange> every(int index, int first, int step, int frames,
                               std::vector<float> values) {
    std::vector<SweepChange> list;
    for (int f = first, k = 0; f < frames; f += step, ++k)
        list.push_back({f, index, values[static_cast<std::size_t>(k) % values.size()]});
    return list;
}

std::vector<SweepChange> joined(std::vector<std::vector<SweepChange>> lists) {
    std::vector<SweepChange> all;
    for (auto& l : lists)
        all.insert(all.end(), l.begin(), l.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const SweepChange& a, const SweepChange& b) { return a.frame < b.frame; });
    return all;
}

// A point every `step` frames on each of the 14 parameters, Num Filter kept where it is.
std::vector<SweepChange> dense(int step, int frames, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<SweepChange> list;
    for (int f = 0; f < frames; f += step)
        for (int i = 0; i < kNumParams; ++i)
            list.push_back({f, i,
                            i == kNumFilter   ? 1.0f
                            : i == kResonance ? 0.9f * unit(g)
                                              : unit(g)});
    return list;
}

std::vector<Case> cases() {
    return {
        {"no change", 700, {}},
        {"at the first frame",
         700,
         {{0, kResonance, 0.8f}, {0, kLfoAdd1, 0.374f}, {0, kMix, 0.3f}}},
        {"at the last frame", 700, {{699, kMix, 0.0f}, {699, kFilter1, 0.2f}}},
        {"several at one frame, one parameter twice",
         700,
         {{130, kMix, 0.1f}, {130, kResonance, 0.6f}, {130, kMix, 0.7f}, {130, kLfoAdd2, 0.291f}}},
        {"every kind of parameter at a frame of its own",
         1000,
         {{3, kResonance, 0.85f},   {61, kMinFreq, 0.3f},
          {128, kMaxFreq, 0.6f},    {129, kLfoFreq, 1.0f},
          {200, kLfoAdd1, 0.374f},  {201, kLfoAdd2, 0.0f},
          {255, kLfoAdd3, 0.999f},  {300, kFilter1, 0.45f},
          {301, kFilter2, 0.99f}, // above Max-Freq: brought back at the next sample
          {333, kFilter3, 0.0f},    {334, kFilter4, 0.5f},
          {400, kStereoPhaz, 0.0f}, {470, kStereoPhaz, 0.73f},
          {517, kMix, 0.45f},       {600, kNumFilter, 0.4f}, // two stages
          {650, kNumFilter, 0.5f},                           // still two
          {651, kFilter4, 0.25f},  // a stage at rest: its value is kept, the sweep stays
          {777, kNumFilter, 1.0f}, // four again, resuming where they were
          {777, kResonance, 0.4f}, // with a change at the same frame
          {900, kMinFreq, 0.7f}}}, // above Max-Freq: every sweep rests at Min-Freq
        {"Num Filter through every count, each with changes beside it",
         900,
         {{10, kNumFilter, 0.0f},
          {10, kMix, 0.6f},
          {140, kResonance, 0.3f},
          {141, kNumFilter, 0.34f},
          {300, kNumFilter, 0.67f},
          {300, kStereoPhaz, 0.9f},
          {301, kLfoAdd1, 0.12f},
          {520, kNumFilter, 1.0f}}},
        {"out of order: an earlier frame applies where the list has got to",
         700,
         {{400, kMix, 0.2f}, {100, kResonance, 0.7f}, {50, kFilter1, 0.1f}, {600, kMix, 0.9f}}},
        {"beyond the block and before it",
         700,
         {{-5, kMinFreq, 0.1f},
          {350, kMix, 0.5f},
          {700, kLfoAdd3, 0.374f}, // stored as it is: the next block floors it
          {5000, kFilter2, 0.3f},
          {20, kResonance, 0.5f}}},
        {"indices that name no parameter still split",
         700,
         {{-1, 0, 0.5f}, {90, kNumParams, 0.5f}}},
        {"adding to the output", 500, {{77, kMix, 0.5f}, {333, kResonance, 0.9f}}, false},
        {"Mix in the last vector of a chunk, held into the next",
         700,
         {{125, kMix, 0.3f}, {300, kMix, 0.9f}, {383, kStereoPhaz, 0.2f}}},
        {"Mix at every third frame, across vectors", 600, every(kMix, 1, 3, 600, {0.2f, 0.8f})},
        {"a position set at every frame", 300, every(kFilter1, 0, 1, 300, {0.3f, 0.31f, 0.6f})},
        {"more spans than one pass has room for", 2000,
         every(kResonance, 7, 5, 2000, {0.1f, 0.5f, 0.9f})},
        {"dense points on all 14 parameters", 512, dense(64, 512, 1)},
        {"denser points on all 14 parameters", 1000, dense(16, 1000, 2)},
        {"a value every 16 frames on one parameter, and Lfo-Freq at odd frames", 1024,
         joined({every(kMaxFreq, 0, 16, 1024, {0.7f, 0.9f, 0.8f}),
                 every(kLfoFreq, 5, 37, 1024, {0.2f, 1.0f})})},
        {"an empty block with changes", 0, {{0, kLfoAdd1, 0.374f}, {3, kMix, 0.2f}}},
        {"Mix at the first frame of vectors, then within the next",
         300,
         {{8, kMix, 0.2f},
          {16, kMix, 0.6f},
          {20, kMix, 0.3f},
          {128, kMix, 0.9f},
          {136, kMix, 0.9f},
          {137, kMix, 0.4f},
          {256, kMix, 0.1f}}},
        {"spans that change what one pass uses alone",
         400,
         {{40, kResonance, 0.3f},
          {77, kFilter2, 0.4f},
          {130, kStereoPhaz, 0.8f},
          {200, kMaxFreq, 0.7f},
          {260, kLfoAdd3, 0.55f},
          {333, kLfoFreq, 0.9f}}},
        {"Num Filter to another count after other changes at its frame, and there and back",
         600,
         {{100, kMix, 0.2f},
          {100, kNumFilter, 0.0f},
          {100, kResonance, 0.5f},
          {300, kNumFilter, 1.0f},
          {300, kNumFilter, 0.0f},
          {300, kFilter1, 0.6f},
          {450, kNumFilter, 0.0f},
          {450, kNumFilter, 1.0f}}},
        {"Lfo-Add twice at one frame and again at the next",
         300,
         {{50, kLfoAdd1, 0.377f},
          {50, kLfoAdd1, 0.291f},
          {51, kLfoAdd1, 0.29f},
          {51, kLfoAdd2, 0.6f}}},
    };
}

} // namespace

TEST(EngineChanges, OneCallEqualsTheBlockSplitAtEveryChange) {
    const auto l = noise(1 << 14, 11, 0.9f), r = noise(1 << 14, 12, 0.9f);
    for (SweepIsa isa : kernels())
        for (const Case& c : cases()) {
            Pair pair(isa, kFresh);
            pair.whole.values[kResonance] = pair.split.values[kResonance] = 0.7f;
            // The same list again over three blocks in a row, from where the last one left off.
            for (int b = 0; b < 3; ++b)
                ASSERT_TRUE(pair.block(
                    l.data() + 1000 * b, r.data() + 3000 * b, c.frames, c.replace, c.changes,
                    std::string(nameOf(isa)) + ", " + c.name + ", block " + std::to_string(b)));
        }
}

// The memory is cleared at the end of a block where a NaN or an infinity has reached it; the
// split clears it at the end of the piece, and so must the one call, then go on from there.
TEST(EngineChanges, NonFiniteMemoryIsClearedWhereTheSplitClearsIt) {
    for (SweepIsa isa : kernels())
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), kInf}) {
            // The bad sample, and the change after it, which may start the next chunk.
            for (auto [at, next] :
                 {std::pair{5, 8}, {127, 130}, {128, 131}, {200, 203}, {60, 128}, {127, 128}}) {
                auto l = noise(800, 21, 0.9f), r = noise(800, 22, 0.9f);
                l[static_cast<std::size_t>(at)] = bad;
                Pair pair(isa, kFresh);
                const std::vector<SweepChange> changes{
                    {next, kMix, 0.5f}, {next + 40, kResonance, 0.2f}, {600, kMix, 1.0f}};
                ASSERT_TRUE(
                    pair.block(l.data(), r.data(), 800, true, changes,
                               std::string(nameOf(isa)) + ", bad sample at " + std::to_string(at)));
                std::vector<float> ol(800), orr(800);
                pair.whole.run(l.data() + 400, r.data() + 400, ol.data(), orr.data(), 400, true);
                for (float v : ol)
                    ASSERT_TRUE(std::isfinite(v));
            }
            // Resonance at the top makes the stages themselves overflow, in the one call too.
            auto l = noise(4000, 23, 1e30f), r = noise(4000, 24, 1e30f);
            Pair pair(isa, kFresh);
            const auto changes = every(kResonance, 0, 50, 4000, {1.0f, 0.99f});
            ASSERT_TRUE(pair.block(l.data(), r.data(), 4000, true, changes,
                                   std::string(nameOf(isa)) + ", overflowing stages"));
        }
}

// Random lists: any parameter, any value a host may send, at any frame, sorted or not.
TEST(EngineChanges, RandomListsEqualTheSplit) {
    std::mt19937 g(77);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto l = noise(1 << 15, 31, 0.9f), r = noise(1 << 15, 32, 0.9f);
    for (SweepIsa isa : kernels()) {
        Pair pair(isa, kFresh);
        for (int b = 0; b < 300; ++b) {
            const int n = static_cast<int>(g() % 1500);
            std::vector<SweepChange> changes(g() % 80);
            const bool sorted = g() % 3 != 0;
            for (SweepChange& c : changes)
                c = {static_cast<int32_t>(g() % static_cast<unsigned>(n + 20)) - 5,
                     static_cast<int32_t>(g() % (kNumParams + 1)), unit(g)};
            if (sorted)
                std::sort(
                    changes.begin(), changes.end(),
                    [](const SweepChange& a, const SweepChange& b) { return a.frame < b.frame; });
            for (SweepChange& c : changes)
                if (c.index == kResonance) c.value *= 0.95f;
            const int at = static_cast<int>(g() % (l.size() - 1500));
            ASSERT_TRUE(pair.block(l.data() + at, r.data() + at, n, g() % 4 != 0, changes,
                                   std::string(nameOf(isa)) + ", block " + std::to_string(b)));
        }
    }
}
