// The CLAP edition against the VST 2 module, both loaded from their files and driven as hosts
// drive them, on the same program and signal; and the CLAP edition with dense parameter events
// (a value every 16 frames, each splitting the block) against none.
//
//   taskset -c 3 build/release/bench/swirlgate_clap_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
//
// Read the ratios of the means within one run: Clap/Vst2 at the same arguments, and
// ClapDenseEvents/Clap. items_per_second is stereo frames per second.
#include "BenchSignal.h"
#include "ClapHost.h"
#include "Vst2ModuleRun.h"
#include "VstHost.h"
#include "dsp/ParameterIndex.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace bench;

constexpr const char kClapId[] = "com.brindlemark.ksw-swirlgate";

void Vst2(benchmark::State& state) {
    runVst2Module(state);
}

// events: a value event every this many frames, 0 for none; everyParameter: at each such point
// a value for every parameter rather than for one of three.
void clapRun(benchmark::State& state, int eventEvery, bool everyParameter = false) {
    const int block = static_cast<int>(state.range(1));
    std::string error;
    const auto module = claphost::Module::open(SWIRLGATE_CLAP_PATH, error);
    claphost::Host host;
    const auto plugin =
        module ? claphost::Instance::create(*module, host, kClapId, error) : nullptr;
    if (!plugin || !plugin->activate(44100, 1, static_cast<uint32_t>(block)) ||
        !plugin->startProcessing()) {
        state.SkipWithError(error.empty() ? "the plug-in does not activate" : error.c_str());
        return;
    }
    claphost::InputEventList setup;
    for (int i = 0; i < kNumParams; ++i)
        setup.addValue(0, static_cast<clap::Id>(i),
                       i == kNumFilter ? double(state.range(0)) : double(kProgram[i]));
    plugin->flush(&setup, nullptr);
    // Automation that changes the sound: resonance, range and mix moving through the block.
    claphost::InputEventList events;
    const clap::Id moving[] = {kResonance, kMinFreq, kMix};
    for (int at = 0, n = 0; eventEvery > 0 && at < block; at += eventEvery, ++n) {
        const double ramp = 0.3 + 0.4 * static_cast<double>(at) / block;
        if (!everyParameter) {
            events.addValue(static_cast<uint32_t>(at), moving[n % 3], ramp);
            continue;
        }
        for (int i = 0; i < kNumParams; ++i)
            events.addValue(static_cast<uint32_t>(at), static_cast<clap::Id>(i),
                            i == kNumFilter                                 ? double(state.range(0))
                            : i == kResonance || i == kMinFreq || i == kMix ? ramp
                                                                            : double(kProgram[i]));
    }
    claphost::OutputEventList out(64);
    std::vector<float> outL(block), outR(block);
    float* outs[2] = {outL.data(), outR.data()};
    for (Cursor c{block}; auto _ : state) {
        const float* in[2] = {c.left(), c.right()};
        out.clear();
        plugin->process(in, outs, static_cast<uint32_t>(block), &events, &out);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        c.next();
    }
    state.SetItemsProcessed(state.iterations() * block);
}

void Clap(benchmark::State& state) {
    clapRun(state, 0);
}
void ClapDenseEvents(benchmark::State& state) {
    clapRun(state, 16);
}
// The VST 3 edition's measure of dense automation: a point every 64 frames on every parameter.
void ClapEveryParameterEvery64(benchmark::State& state) {
    clapRun(state, 64, true);
}

void stagesAndBlocks(benchmark::internal::Benchmark* b) {
    b->ArgNames({"stages", "block"})->ArgsProduct({{1, 4}, {64, 512}});
}

} // namespace

BENCHMARK(Vst2)->Apply(stagesAndBlocks);
BENCHMARK(Clap)->Apply(stagesAndBlocks);
BENCHMARK(ClapDenseEvents)->Apply(stagesAndBlocks);
BENCHMARK(ClapEveryParameterEvery64)->Apply(stagesAndBlocks);

BENCHMARK_MAIN();
