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
BENCHMARK(LiteralAfterLoudInput)->ArgName("loud0_silence1_cancelled2")->DenseRange(0, 2);
BENCHMARK(EngineAfterLoudInput)->ArgName("loud0_silence1_cancelled2")->DenseRange(0, 2);
BENCHMARK(Plugin)->Apply(stagesAndBlocks);

BENCHMARK_MAIN();
