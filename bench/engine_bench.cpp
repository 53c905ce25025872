// Frames per second of the sweep engine against the plain per-sample form of its formulas, of
// the engine on each instruction set it has, of long silence against loud input, and of the
// whole plug-in as a host drives it through its AEffect record.
//
//   taskset -c 3 build/release/bench/swirlgate_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
//
// items_per_second is stereo frames per second.
#include "BenchSignal.h"
#include "LiteralEngine.h"
#include "Vst2ModuleRun.h"
#include "VstHost.h"
#include "dsp/SweepEngine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace bench;

void countFrames(benchmark::State& state, int block) {
    state.SetItemsProcessed(state.iterations() * block);
}

// The engine: args stages, block size; the instruction set as the template argument.
template <SweepIsa kIsa> void Engine(benchmark::State& state) {
    const int block = static_cast<int>(state.range(1));
    LiveValues values{};
    for (int i = 0; i < kNumParams; ++i)
        values[i] = kProgram[i];
    values[kNumFilter] = numFilterFor(state.range(0));
    auto engine = std::make_unique<SweepEngine>();
    if (!engine->useIsa(kIsa)) {
        state.SkipWithError("the processor lacks this instruction set");
        return;
    }
    std::vector<float> outL(block), outR(block);
    float* out[2] = {outL.data(), outR.data()};
    for (Cursor c{block}; auto _ : state) {
        const float* in[2] = {c.left(), c.right()};
        engine->process(values, in, out, block, true);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        c.next();
    }
    countFrames(state, block);
}

// The engine with a host's dense automation: args stages, block size and what the block
// carries: 0 no change; 1 a point every 64 frames on each of the 14 parameters (Num Filter at
// its value, so the same stages run), in one call; 2 the same points with the block split at
// each, as a VST 2 host does; 3 a value every 16 frames on Max-Freq, in one call; 4 the same
// split. 1 and 3 against 0 are what the changes cost, 2 and 4 against 0 what a split costs.
void EngineChanges(benchmark::State& state) {
    const int block = static_cast<int>(state.range(1));
    const int pattern = static_cast<int>(state.range(2));
    LiveValues values{};
    for (int i = 0; i < kNumParams; ++i)
        values[i] = kProgram[i];
    values[kNumFilter] = numFilterFor(state.range(0));
    std::vector<SweepChange> changes;
    if (pattern == 1 || pattern == 2)
        for (int f = 0; f < block; f += 64)
            for (int i = 0; i < kNumParams; ++i) {
                // A small move either way, as a curve makes; Filter 1..4 hold the sweeps' own
                // positions, which a host sends back when it plays their automation.
                const float wiggle = (f / 64) % 2 ? 0.01f : -0.01f;
                changes.push_back(
                    {f, i, i == kNumFilter ? values[i].load() : kProgram[i] + wiggle});
            }
    if (pattern == 3 || pattern == 4)
        for (int f = 0; f < block; f += 16)
            changes.push_back({f, kMaxFreq, (f / 16) % 2 ? 0.9f : 0.89f});
    const bool split = pattern == 2 || pattern == 4;
    auto engine = std::make_unique<SweepEngine>();
    std::vector<float> outL(block), outR(block);
    for (Cursor c{block}; auto _ : state) {
        if (!split) {
            const float* in[2] = {c.left(), c.right()};
            float* out[2] = {outL.data(), outR.data()};
            engine->process(values, in, out, block, true, changes.data(),
                            static_cast<int32_t>(changes.size()));
        } else {
            int done = 0;
            for (std::size_t k = 0; k <= changes.size(); ++k) {
                const int at = k < changes.size() ? changes[k].frame : block;
                if (at > done) {
                    const float* in[2] = {c.left() + done, c.right() + done};
                    float* out[2] = {outL.data() + done, outR.data() + done};
                    engine->process(values, in, out, at - done, true);
                    done = at;
                }
                if (k < changes.size()) values[changes[k].index] = changes[k].value;
            }
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        c.next();
    }
    countFrames(state, block);
}

// The plain form of the same formulas, one sample at a time: the speed being improved on.
void Literal(benchmark::State& state) {
    const int block = static_cast<int>(state.range(1));
    LiteralEngine literal;
    for (int i = 0; i < kNumParams; ++i)
        literal.v[i] = kProgram[i];
    literal.v[kNumFilter] = numFilterFor(state.range(0));
    std::vector<float> outL(block), outR(block);
    for (Cursor c{block}; auto _ : state) {
        literal.block(c.left(), c.right(), outL.data(), outR.data(), block, true);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        c.next();
    }
    countFrames(state, block);
}

// Four resonant stages, 512-frame blocks, after a second of loud input: the same loud input
// (0), digital silence (1), and the input that cancels the anti-denormal offset exactly (2),
// which lets every section decay towards zero through the denormal range.
enum Quiet { kLoud, kSilence, kCancelled };

std::vector<float> quietInput(int kind, int block) {
    return std::vector<float>(block, kind == kSilence ? 0.0f : -1e-8f);
}

void EngineAfterLoudInput(benchmark::State& state) {
    constexpr int block = 512;
    LiveValues values{};
    for (int i = 0; i < kNumParams; ++i)
        values[i] = kProgram[i];
    values[kResonance] = 0.8f;
    auto engine = std::make_unique<SweepEngine>();
    std::vector<float> outL(block), outR(block);
    float* out[2] = {outL.data(), outR.data()};
    Cursor c{block};
    for (int i = 0; i < 44100 / block; ++i, c.next()) {
        const float* in[2] = {c.left(), c.right()};
        engine->process(values, in, out, block, true);
    }
    const std::vector<float> quiet = quietInput(static_cast<int>(state.range(0)), block);
    for (auto _ : state) {
        const bool loud = state.range(0) == kLoud;
        const float* in[2] = {loud ? c.left() : quiet.data(), loud ? c.right() : quiet.data()};
        engine->process(values, in, out, block, true);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        if (loud) c.next();
    }
    countFrames(state, block);
}

void LiteralAfterLoudInput(benchmark::State& state) {
    constexpr int block = 512;
    LiteralEngine literal;
    for (int i = 0; i < kNumParams; ++i)
        literal.v[i] = kProgram[i];
    literal.v[kResonance] = 0.8f;
    std::vector<float> outL(block), outR(block);
    Cursor c{block};
    for (int i = 0; i < 44100 / block; ++i, c.next())
        literal.block(c.left(), c.right(), outL.data(), outR.data(), block, true);
    const std::vector<float> quiet = quietInput(static_cast<int>(state.range(0)), block);
    for (auto _ : state) {
        const bool loud = state.range(0) == kLoud;
        literal.block(loud ? c.left() : quiet.data(), loud ? c.right() : quiet.data(), outL.data(),
                      outR.data(), block, true);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        if (loud) c.next();
    }
    countFrames(state, block);
}

// The built module, loaded and driven only through its AEffect record, as a host does:
// processReplacing with the program's values set through setParameter.
void Plugin(benchmark::State& state) {
#if defined(SWIRLGATE_BUILD_REGISTRY)
    setenv("SWIRLGATE_REGISTRY_DIR", SWIRLGATE_BUILD_REGISTRY, 0); // finds the default bank
#endif
    runVst2Module(state);
}

void stagesAndBlocks(benchmark::internal::Benchmark* b) {
    b->ArgNames({"stages", "block"})->ArgsProduct({{1, 4}, {64, 512}});
}

} // namespace

BENCHMARK(Literal)->Apply(stagesAndBlocks);
BENCHMARK(Engine<SweepIsa::sse2>)->Name("Engine/sse2")->Apply(stagesAndBlocks);
BENCHMARK(Engine<SweepIsa::avx>)->Name("Engine/avx")->Apply(stagesAndBlocks);
BENCHMARK(EngineChanges)
    ->ArgNames({"stages", "block", "pattern"})
    ->ArgsProduct({{1, 4}, {64, 512}, {0, 1, 2, 3, 4}});
BENCHMARK(LiteralAfterLoudInput)->ArgName("loud0_silence1_cancelled2")->DenseRange(0, 2);
BENCHMARK(EngineAfterLoudInput)->ArgName("loud0_silence1_cancelled2")->DenseRange(0, 2);
BENCHMARK(Plugin)->Apply(stagesAndBlocks);

BENCHMARK_MAIN();
